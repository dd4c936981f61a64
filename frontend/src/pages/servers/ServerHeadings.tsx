// The servers screen's headings: the screen's own, with its create button, and the selected
// server's, with its actions.

import { Badge, Button } from '../../components/ui';
import { serverStatusLabel, serverStatusTone, type ServerAction } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { actionRefusal, removalRefusal } from './serverActions';

export function Heading({ line, onCreate }: { line: string; onCreate(): void }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3">
      <div>
        <h1 className="text-2xl font-semibold">서버</h1>
        <p className="mt-1 text-sm text-text-muted">{line}</p>
      </div>
      <Button variant="primary" onClick={onCreate}>
        새 서버 만들기
      </Button>
    </div>
  );
}

export function DetailHeader({ server, actionBusy, onAction, onFolder, onRemove }: {
  server: ServerInstance;
  actionBusy: boolean;
  onAction(action: ServerAction): void;
  onFolder(): void;
  onRemove(deleteFiles: boolean): void;
}) {
  const allowed = {
    start: !actionRefusal(server, 'start', actionBusy),
    stop: !actionRefusal(server, 'stop', actionBusy),
    restart: !actionRefusal(server, 'restart', actionBusy),
  };
  const removable = !removalRefusal(server) && !actionBusy;
  return (
    <header className="app-panel flex flex-col gap-3 rounded-xl border border-border p-4" aria-label="선택한 서버">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="line-clamp-2 min-w-0 text-xl font-semibold" title={server.name} data-testid="detail-server-name">{server.name}</h2>
        <Badge tone={serverStatusTone(server.status)}>{serverStatusLabel(server.status)}</Badge>
        <Badge tone="blue">{server.coreDisplayName}</Badge>
      </div>
      <p className="break-all font-mono text-xs text-text-muted">{server.path}</p>
      <div className="flex flex-wrap gap-2">
        <Button variant="primary" disabled={!allowed.start} onClick={() => onAction('start')}>시작</Button>
        <Button disabled={!allowed.stop} onClick={() => onAction('stop')}>종료</Button>
        <Button disabled={!allowed.restart} onClick={() => onAction('restart')}>재시작</Button>
        <Button onClick={onFolder}>폴더</Button>
        <Button variant="ghost" onClick={() => onRemove(false)}>목록만 제거</Button>
        <Button variant="danger" disabled={!removable} onClick={() => onRemove(true)}>전체 삭제</Button>
      </div>
    </header>
  );
}
