import { describe, expect, it } from 'vitest';
import type { ServerInstance } from '../../lib/types';
import { effectiveSelection, parseStoredView, readStoredView, SERVERS_VIEW_KEY, writeStoredView } from './storedView';

const fresh = { schemaVersion: 1, statusFilter: 'all', selectedServerId: null };

describe('stored view', () => {
  it.each([
    ['a valid record', { schemaVersion: 1, statusFilter: 'running', selectedServerId: 'b' }, { schemaVersion: 1, statusFilter: 'running', selectedServerId: 'b' }],
    ['another schema', { schemaVersion: 2, statusFilter: 'running', selectedServerId: 'b' }, fresh],
    ['an unknown filter', { schemaVersion: 1, statusFilter: 'paused', selectedServerId: 'b' }, fresh],
    ['a selection that is no text', { schemaVersion: 1, statusFilter: 'error', selectedServerId: 5 }, { ...fresh, statusFilter: 'error' }],
  ])('%s', (_, record, view) => {
    expect(parseStoredView(JSON.stringify(record))).toEqual(view);
  });

  it.each([null, '', '{not json', '"text"', 'null', '[]'])('starts afresh from %o', (text) => {
    expect(parseStoredView(text)).toEqual(fresh);
  });

  it('writes under its key and reads back; a refusing store is ignored', () => {
    const store = new Map<string, string>();
    const storage = { getItem: (key: string) => store.get(key) ?? null, setItem: (key: string, value: string) => void store.set(key, value) };
    writeStoredView({ schemaVersion: 1, statusFilter: 'stopped', selectedServerId: 'x' }, storage);
    expect(JSON.parse(store.get(SERVERS_VIEW_KEY)!)).toEqual({ schemaVersion: 1, statusFilter: 'stopped', selectedServerId: 'x' });
    expect(readStoredView(storage).selectedServerId).toBe('x');
    const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    expect(readStoredView(refusing)).toEqual(fresh);
    expect(() => writeStoredView(fresh as never, refusing)).not.toThrow();
  });
});

describe('selection', () => {
  const server = (id: string, lastStartedAt: string | null): ServerInstance => ({
    id, name: id, path: '', minecraftVersion: '1.21.1', core: 'paper', coreDisplayName: 'Paper', ramMb: 1024, port: 25565,
    status: 'stopped', createdAt: '2025-01-01T00:00:00Z', lastStartedAt, autoUpdate: false, updateNotifications: true,
  });
  const servers = [server('old', '2025-01-01T00:00:00Z'), server('recent', '2025-06-01T00:00:00Z')];

  it.each([
    ['the stored id while it exists', 'old', 'old'],
    ['the first of the ordering when it is gone', 'deleted', 'recent'],
    ['the first of the ordering without one', null, 'recent'],
  ])('%s', (_, chosen, expected) => {
    expect(effectiveSelection(servers, chosen)?.id).toBe(expected);
  });

  it('is none without servers', () => {
    expect(effectiveSelection([], 'old')).toBeNull();
  });
});
