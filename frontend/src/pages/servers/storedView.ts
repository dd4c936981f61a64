// The list filter and the selection, kept in the page's local storage across runs.

import { compareServers, type ServerStatusFilter } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';

export const SERVERS_VIEW_KEY = 'quellorin:control-center-ui';

export interface StoredServersView {
  schemaVersion: 1;
  statusFilter: ServerStatusFilter;
  selectedServerId: string | null;
}

export const STATUS_FILTERS: readonly { id: ServerStatusFilter; label: string }[] = [
  { id: 'all', label: '전체 상태' },
  { id: 'running', label: '실행 중' },
  { id: 'stopped', label: '꺼짐' },
  { id: 'transitioning', label: '시작·종료 중' },
  { id: 'error', label: '오류' },
];

const FRESH: StoredServersView = { schemaVersion: 1, statusFilter: 'all', selectedServerId: null };

// The stored text as a view; another schema, a filter outside the list or unreadable text start afresh.
export function parseStoredView(text: string | null): StoredServersView {
  if (!text) return { ...FRESH };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ...FRESH };
  }
  if (!value || typeof value !== 'object') return { ...FRESH };
  const record = value as Record<string, unknown>;
  if (record.schemaVersion !== 1 || !STATUS_FILTERS.some((filter) => filter.id === record.statusFilter)) {
    return { ...FRESH };
  }
  const selected = record.selectedServerId;
  return {
    schemaVersion: 1,
    statusFilter: record.statusFilter as ServerStatusFilter,
    selectedServerId: typeof selected === 'string' ? selected : null,
  };
}

export function readStoredView(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): StoredServersView {
  try {
    return parseStoredView(storage?.getItem(SERVERS_VIEW_KEY) ?? null);
  } catch {
    return { ...FRESH };
  }
}

export function writeStoredView(view: StoredServersView, storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage) {
  try {
    storage?.setItem(SERVERS_VIEW_KEY, JSON.stringify(view));
  } catch {
    // A full or refused store only loses the remembered view.
  }
}

// The chosen id while that server exists, else the first server of the unfiltered ordering.
export function effectiveSelection(servers: readonly ServerInstance[], chosenId: string | null): ServerInstance | null {
  const chosen = chosenId ? servers.find((server) => server.id === chosenId) : undefined;
  return chosen ?? [...servers].sort(compareServers)[0] ?? null;
}
