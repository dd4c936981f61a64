// The dashboard's panels: the recently used servers with their actions, the operations status with
// the storage, and the backups.

import { Panel } from '../../components/Panel';
import { Badge, Button } from '../../components/ui';
import type { ServerTab } from '../../frame/navigation';
import { versionLabel } from '../../lib/cores';
import { backupKindText } from '../../lib/backups';
import { allowedServerActions, formatDateTime, ramGigabytes, serverNamed, serverStatusTone } from '../../lib/format';
import type { BackupEntry, ScheduleView, ServerInstance } from '../../lib/types';
import { backupFailureText, scheduleActionLabel, storageView } from './dashboardRules';
import type { DashboardData } from './useDashboard';

const statusBadge = (status: string) =>
  status === 'running' ? '실행 중' : status === 'error' ? '오류' : '꺼짐';

export function RecentServers({ ordered, actionRunning, onAct, onCreate, onOpenServer, onOpenAutomation }: {
  // The servers, most recently used first.
  ordered: ServerInstance[];
  actionRunning: boolean;
  onAct(server: ServerInstance, kind: 'start' | 'stop'): void;
  onCreate(): void;
  onOpenServer(serverId: string, tab: ServerTab): void;
  onOpenAutomation(serverId: string): void;
}) {
  return (
        <Panel large title="최근 사용 서버" description="마지막으로 실행한 서버가 먼저 표시됩니다.">
          {ordered.length === 0 ? (
            <div className="space-y-2 text-sm">
              <p>최근 사용한 서버가 없습니다.</p>
              <Button variant="primary" onClick={() => onCreate()}>첫 서버 만들기</Button>
            </div>
          ) : (
            <ul className="space-y-3">
              {ordered.slice(0, 3).map((server) => {
                const allowed = allowedServerActions(server.status, actionRunning);
                return (
                  <li key={server.id} className="rounded-xl border border-border p-3" data-server={server.id}>
                    <div className="flex min-w-0 items-center gap-2">
                      <span className="min-w-0 truncate font-medium" title={server.name}>{server.name}</span>
                      <Badge tone={serverStatusTone(server.status) === 'amber' ? 'zinc' : serverStatusTone(server.status)}>{statusBadge(server.status)}</Badge>
                      <span className="shrink-0 text-xs text-text-muted">{server.coreDisplayName}</span>
                    </div>
                    <p className="mt-1 text-xs text-text-muted">
                      {versionLabel(server)} {server.minecraftVersion} · RAM {ramGigabytes(server.ramMb)} GB · 포트 {server.port}
                    </p>
                    <div className="mt-2 flex flex-wrap gap-2">
                      <Button variant="primary" disabled={!allowed.start} onClick={() => onAct(server, 'start')}>시작</Button>
                      <Button disabled={!allowed.stop} onClick={() => onAct(server, 'stop')}>종료</Button>
                      <Button variant="ghost" onClick={() => onOpenServer(server.id, 'console')}>콘솔</Button>
                      <Button variant="ghost" onClick={() => onOpenServer(server.id, 'overview')}>진단</Button>
                      <Button variant="ghost" onClick={() => onOpenAutomation(server.id)}>예약</Button>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </Panel>
  );
}

export function OperationsPanel({ data, found, ordered, servers }: {
  data: DashboardData;
  // The next schedule, once read.
  found: ScheduleView | null;
  ordered: ServerInstance[];
  servers: ServerInstance[];
}) {
  const firstError = ordered.find((s) => s.status === 'error');
  const storageShown = storageView(data.storage);
  const scheduleServer = (s: ScheduleView) =>
    (typeof s.serverName === 'string' && s.serverName) || servers.find((x) => x.id === s.serverId)?.name || '서버';
  return (
        <Panel large title="운영 상태">
          <dl className="space-y-2 text-sm">
            <div><dt className="text-xs text-text-muted">다음 예약</dt><dd>
              {data.schedule.state === 'failed' ? '예약 정보를 확인할 수 없습니다.'
                : found ? `${scheduleServer(found)} · ${scheduleActionLabel(found.action)}` : '활성 예약이 없습니다.'}
            </dd></div>
            <div><dt className="text-xs text-text-muted">최근 서버</dt><dd className="truncate" title={ordered[0]?.name}>{ordered[0]?.name ?? '표시할 서버가 없습니다.'}</dd></div>
            <div><dt className="text-xs text-text-muted">최근 오류</dt><dd>
              {firstError ? `${serverNamed(firstError.name)}가 오류 상태입니다.` : '오류 상태인 서버가 없습니다.'}
            </dd></div>
            <div data-testid="storage"><dt className="text-xs text-text-muted">저장공간</dt><dd>
              <span>{storageShown.text}</span>
              {storageShown.kind === 'known' && (
                <>
                  {storageShown.low && <> <Badge tone="red">부족 경고</Badge></>}
                  <span className="block text-xs text-text-muted">{storageShown.path}</span>
                  <span className="block text-xs text-text-muted">{storageShown.message}</span>
                </>
              )}
              {storageShown.kind === 'unknown' && (
                <>
                  <span className="block text-xs text-text-muted">{storageShown.detail}</span>
                  <Button onClick={data.loadStorage}>다시 시도</Button>
                </>
              )}
            </dd></div>
          </dl>
        </Panel>
  );
}

export function BackupPanel({ data, newest }: { data: DashboardData; newest: BackupEntry | undefined }) {
  return (
        <Panel large title="백업 상태">
          <p className="text-sm">
            {newest ? `${backupKindText(newest.kind)} 백업 · ${formatDateTime(newest.createdAt)}` : '생성된 백업이 없습니다.'}
          </p>
          {data.backups.state === 'done' && data.backups.value.failedCount > 0 && (
            <div className="mt-2 flex items-center gap-2 text-sm text-warning">
              <span>{backupFailureText(data.backups.value.failedCount)}</span>
              <Button onClick={data.loadBackups}>다시 시도</Button>
            </div>
          )}
          <div className="mt-2"><Button variant="ghost" onClick={data.loadBackups}>새로고침</Button></div>
        </Panel>
  );
}
