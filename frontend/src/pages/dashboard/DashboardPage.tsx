// The dashboard: counts, the next schedule, the newest backup, the recently used servers with
// start and stop, and the operations panel with the storage status.

import { useCallback, useEffect, useRef, useState } from 'react';
import { Badge, Button, Panel } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { api } from '../../lib/api';
import { automationApi } from '../../lib/automationApi';
import { rejectionText } from '../../lib/errors';
import { allowedServerActions, compareServers, formatDateTime, ramGigabytes, serverStatusTone } from '../../lib/format';
import type { ScheduleView, ServerInstance, StorageStatus } from '../../lib/types';
import {
  backupFailureText, backupKindLabel, mergeBackups, nextSchedule, scheduleActionLabel, storageView, type BackupOverview,
} from './dashboardRules';

type Load<T> = { state: 'loading' } | { state: 'failed'; error: string } | { state: 'done'; value: T };

function Tile({ label, value, detail, testId }: { label: string; value: string; detail?: string; testId?: string }) {
  return (
    <div className="rounded-xl border border-border bg-card p-4" data-testid={testId}>
      <p className="text-xs text-text-muted">{label}</p>
      <p className="mt-1 text-xl font-semibold">{value}</p>
      {detail && <p className="mt-1 text-xs text-text-muted">{detail}</p>}
    </div>
  );
}

const statusBadge = (status: string) =>
  status === 'running' ? '실행 중' : status === 'error' ? '오류' : '꺼짐';

interface Strip {
  text: string;
  failed: boolean;
  retry?: () => void;
}

export function DashboardPage() {
  const frame = useFrame();
  const { servers, reloadServers } = frame;
  const ordered = [...servers].sort(compareServers);
  const [schedule, setSchedule] = useState<Load<ScheduleView | null>>({ state: 'loading' });
  const [backups, setBackups] = useState<Load<BackupOverview>>({ state: 'loading' });
  const [storage, setStorage] = useState<{ loading: boolean; status?: StorageStatus; error?: string }>({ loading: true });
  const [strip, setStrip] = useState<Strip | null>(null);
  const acting = useRef(false);
  const [actionRunning, setActionRunning] = useState(false);

  useEffect(() => {
    let live = true;
    setSchedule({ state: 'loading' });
    automationApi.listSchedules({ enabled: true }).then(
      (list) => live && setSchedule({ state: 'done', value: nextSchedule(list) }),
      (reason) => live && setSchedule({ state: 'failed', error: rejectionText(reason) }),
    );
    return () => {
      live = false;
    };
  }, [frame.scheduleRefresh]);

  const serverIds = servers.map((s) => s.id).join('\n');
  const loadBackups = useCallback(() => {
    setBackups({ state: 'loading' });
    const ids = serverIds ? serverIds.split('\n') : [];
    let live = true;
    void Promise.allSettled(ids.map((id) => api.listBackups(id))).then((results) => {
      if (live) setBackups({ state: 'done', value: mergeBackups(results) });
    });
    return () => {
      live = false;
    };
  }, [serverIds]);
  useEffect(() => loadBackups(), [loadBackups]);

  const loadStorage = useCallback(() => {
    setStorage({ loading: true });
    api.getStorageStatus().then(
      (status) => setStorage({ loading: false, status }),
      (reason) => setStorage({ loading: false, error: rejectionText(reason) }),
    );
  }, []);
  useEffect(() => loadStorage(), [loadStorage]);

  // One start or stop at a time on the whole screen; further presses wait for it.
  const act = async (server: ServerInstance, kind: 'start' | 'stop') => {
    if (acting.current) return;
    const allowed = allowedServerActions(server.status, false);
    if (kind === 'start' ? !allowed.start : !allowed.stop) return;
    acting.current = true;
    setActionRunning(true);
    try {
      await (kind === 'start' ? api.startServer(server.id) : api.stopServer(server.id));
      await reloadServers();
      setStrip({ text: `${server.name} 서버 ${kind === 'start' ? '시작' : '종료'} 작업을 요청했습니다.`, failed: false });
    } catch (reason) {
      setStrip({ text: rejectionText(reason) || '서버 작업을 완료하지 못했습니다.', failed: true, retry: () => void act(server, kind) });
    } finally {
      acting.current = false;
      setActionRunning(false);
    }
  };

  const found = schedule.state === 'done' ? schedule.value : null;
  const newest = backups.state === 'done' ? backups.value.backups[0] : undefined;
  const firstError = ordered.find((s) => s.status === 'error');
  const storageShown = storageView(storage);
  const scheduleServer = (s: ScheduleView) =>
    (typeof s.serverName === 'string' && s.serverName) || servers.find((x) => x.id === s.serverId)?.name || '서버';

  return (
    <section className="space-y-5 px-6 py-6">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">대시보드</h1>
          <p className="text-sm text-text-muted">실제 서버 상태와 최근 작업을 한 화면에서 확인합니다.</p>
        </div>
        <Button variant="primary" onClick={() => frame.navigate('create')}>새 서버</Button>
      </header>

      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        <Tile label="전체 서버" value={String(servers.length)} testId="tile-servers" />
        <Tile label="실행 중" value={String(servers.filter((s) => s.status === 'running').length)} testId="tile-running" />
        {schedule.state === 'loading' && <Tile label="다음 예약" value="확인 중" />}
        {schedule.state === 'failed' && <Tile label="다음 예약" value="확인 불가" detail="예약 정보를 확인하지 못했습니다." />}
        {schedule.state === 'done' && (found
          ? <Tile label="다음 예약" value={scheduleActionLabel(found.action)} detail={formatDateTime(found.nextRunAt ?? '')} />
          : <Tile label="다음 예약" value="없음" detail="활성 예약이 없습니다." />)}
        {backups.state === 'done'
          ? <Tile label="최근 백업" value={newest ? backupKindLabel(newest.kind) : '없음'} detail={newest ? formatDateTime(newest.createdAt) : undefined} />
          : <Tile label="최근 백업" value="확인 중" />}
      </div>

      {strip && (
        <div className={'flex items-center gap-3 rounded-xl border px-4 py-2 text-sm ' + (strip.failed ? 'border-danger/50' : 'border-primary/40')}
          data-testid="dashboard-strip">
          <span className="flex-1">{strip.text}</span>
          {strip.retry && <Button onClick={strip.retry}>다시 시도</Button>}
          <Button variant="ghost" onClick={() => setStrip(null)}>닫기</Button>
        </div>
      )}

      <div className="grid gap-5 lg:grid-cols-2">
        <Panel title="최근 사용 서버" line="마지막으로 실행한 서버가 먼저 표시됩니다.">
          {ordered.length === 0 ? (
            <div className="space-y-2 text-sm">
              <p>최근 사용한 서버가 없습니다.</p>
              <Button variant="primary" onClick={() => frame.navigate('create')}>첫 서버 만들기</Button>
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
                      Minecraft {server.minecraftVersion} · RAM {ramGigabytes(server.ramMb)} GB · 포트 {server.port}
                    </p>
                    <div className="mt-2 flex flex-wrap gap-2">
                      <Button variant="primary" disabled={!allowed.start} onClick={() => void act(server, 'start')}>실행</Button>
                      <Button disabled={!allowed.stop} onClick={() => void act(server, 'stop')}>종료</Button>
                      <Button variant="ghost" onClick={() => frame.openServer(server.id, 'console')}>콘솔</Button>
                      <Button variant="ghost" onClick={() => frame.openServer(server.id, 'overview')}>진단</Button>
                      <Button variant="ghost" onClick={() => frame.openAutomation(server.id)}>예약</Button>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </Panel>

        <div className="space-y-5">
          <Panel title="운영 상태">
            <dl className="space-y-2 text-sm">
              <div><dt className="text-xs text-text-muted">다음 예약</dt><dd>
                {schedule.state === 'failed' ? '예약 정보를 확인할 수 없습니다.'
                  : found ? `${scheduleServer(found)} · ${scheduleActionLabel(found.action)}` : '활성 예약이 없습니다.'}
              </dd></div>
              <div><dt className="text-xs text-text-muted">최근 서버</dt><dd className="truncate" title={ordered[0]?.name}>{ordered[0]?.name ?? '표시할 서버가 없습니다.'}</dd></div>
              <div><dt className="text-xs text-text-muted">최근 오류</dt><dd>
                {firstError ? `${firstError.name} 서버가 오류 상태입니다.` : '오류 상태인 서버가 없습니다.'}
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
                    <Button onClick={loadStorage}>다시 시도</Button>
                  </>
                )}
              </dd></div>
            </dl>
          </Panel>
          <Panel title="백업 상태">
            <p className="text-sm">
              {newest ? `${backupKindLabel(newest.kind)} 백업 · ${formatDateTime(newest.createdAt)}` : '생성된 백업이 없습니다.'}
            </p>
            {backups.state === 'done' && backups.value.failedCount > 0 && (
              <div className="mt-2 flex items-center gap-2 text-sm text-warning">
                <span>{backupFailureText(backups.value.failedCount)}</span>
                <Button onClick={() => loadBackups()}>다시 시도</Button>
              </div>
            )}
            <div className="mt-2"><Button variant="ghost" onClick={() => loadBackups()}>새로고침</Button></div>
          </Panel>
        </div>
      </div>
    </section>
  );
}
