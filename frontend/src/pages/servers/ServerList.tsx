// The filterable list of servers with each card's small actions.

import { Play, RotateCw, Square } from 'lucide-react';
import { Badge, Button } from '../../components/ui';
import { SelectInput, TextInput } from '../../components/fields';
import {
  allowedServerActions, ramGigabytes, serverStatusLabel, serverStatusTone, type ServerAction, type ServerStatusFilter,
} from '../../lib/format';
import { nextStartPortNote, shownPort } from '../../lib/serverPorts';
import type { ServerInstance } from '../../lib/types';
import { canDeleteFully } from './serverActions';
import { STATUS_FILTERS } from './storedView';

export interface ServerListProps {
  shown: ServerInstance[];
  selectedId: string | null;
  search: string;
  filter: ServerStatusFilter;
  actionInProgress: (serverId: string) => boolean;
  onSearch(text: string): void;
  onFilter(filter: ServerStatusFilter): void;
  onReset(): void;
  onSelect(server: ServerInstance): void;
  onAction(server: ServerInstance, action: ServerAction): void;
  onRemove(server: ServerInstance, deleteFiles: boolean): void;
}

export function ServerList(props: ServerListProps) {
  const { shown, search, filter } = props;
  return (
    <div className="flex min-w-0 flex-col gap-3">
      <div className="flex flex-wrap items-end gap-3">
        <label className="flex min-w-48 flex-1 flex-col gap-1 text-xs text-text-muted">
          서버 검색
          <TextInput
            type="search"
            value={search}
            placeholder="이름, 코어, Minecraft 버전"
            onChange={(event) => props.onSearch(event.target.value)}
          />
        </label>
        <label className="flex flex-col gap-1 text-xs text-text-muted">
          실행 상태
          <SelectInput value={filter} onChange={(event) => props.onFilter(event.target.value as ServerStatusFilter)}>
            {STATUS_FILTERS.map((entry) => (
              <option key={entry.id} value={entry.id}>
                {entry.label}
              </option>
            ))}
          </SelectInput>
        </label>
        <span className="pb-2 text-xs text-text-muted" data-testid="shown-count">
          {shown.length}개 표시
        </span>
      </div>
      {shown.length === 0 ? (
        <div className="app-panel rounded-xl border border-dashed border-border p-6 text-center">
          <p className="font-medium">조건에 맞는 서버가 없습니다.</p>
          <p className="mt-1 text-sm text-text-muted">검색어를 지우거나 실행 상태 필터를 변경해 보세요.</p>
          <Button className="mt-3" onClick={props.onReset}>
            필터 초기화
          </Button>
        </div>
      ) : (
        <ul className="flex flex-col gap-2" aria-label="서버 목록">
          {shown.map((server) => (
            <ServerCard key={server.id} server={server} {...props} />
          ))}
        </ul>
      )}
    </div>
  );
}

function ServerCard({ server, selectedId, actionInProgress, onSelect, onAction, onRemove }: ServerListProps & { server: ServerInstance }) {
  const busy = actionInProgress(server.id);
  const allowed = allowedServerActions(server.status, busy);
  const selected = server.id === selectedId;
  return (
    <li
      data-server-id={server.id}
      aria-current={selected ? 'true' : undefined}
      className={`app-panel min-w-0 rounded-xl border p-3 ${selected ? 'border-primary/70' : 'border-border'}`}
    >
      <button type="button" className="block w-full min-w-0 text-left" onClick={() => onSelect(server)}>
        <span className="flex min-w-0 items-center gap-2">
          <span className="min-w-0 truncate font-semibold" title={server.name} data-testid="server-name">{server.name}</span>
          <span className="shrink-0 text-xs text-text-muted">{server.minecraftVersion}</span>
        </span>
        <span className="mt-1 flex flex-wrap items-center gap-2 text-xs text-text-muted">
          <Badge tone={serverStatusTone(server.status)}>{serverStatusLabel(server.status)}</Badge>
          <Badge tone="blue">{server.coreDisplayName}</Badge>
          <span>RAM {ramGigabytes(server.ramMb)} GB</span>
          <span data-testid="card-port" title={nextStartPortNote(server) ?? undefined}>포트 {shownPort(server)}</span>
        </span>
      </button>
      <div className="mt-2 flex flex-wrap gap-1">
        <Button variant="ghost" title="시작" aria-label="시작" disabled={!allowed.start} onClick={() => onAction(server, 'start')}>
          <Play className="size-3.5" aria-hidden />
        </Button>
        <Button variant="ghost" title="종료" aria-label="종료" disabled={!allowed.stop} onClick={() => onAction(server, 'stop')}>
          <Square className="size-3.5" aria-hidden />
        </Button>
        <Button variant="ghost" title="재시작" aria-label="재시작" disabled={!allowed.restart} onClick={() => onAction(server, 'restart')}>
          <RotateCw className="size-3.5" aria-hidden />
        </Button>
        <Button variant="ghost" className="text-xs" onClick={() => onRemove(server, false)}>
          목록만 제거
        </Button>
        <Button variant="ghost" className="text-xs text-danger" disabled={!canDeleteFully(server, busy)} onClick={() => onRemove(server, true)}>
          전체 삭제
        </Button>
      </div>
    </li>
  );
}
