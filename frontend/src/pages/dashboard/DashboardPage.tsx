// The dashboard: counts, the next schedule, the newest backup, the recently used servers with
// start and stop, and the operations panel with the storage status.

import { useState } from 'react';
import { Tile } from '../../components/facts';
import { Button } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { api } from '../../lib/api';
import { backupKindText } from '../../lib/backups';
import { failureText } from '../../lib/errors';
import { useExclusive } from '../../lib/exclusive';
import { actionRequestedText, allowedServerActions, compareServers, formatDateTime } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { BackupPanel, OperationsPanel, RecentServers } from './DashboardPanels';
import { scheduleActionLabel } from './dashboardRules';
import { useDashboard } from './useDashboard';

interface Strip {
  text: string;
  failed: boolean;
  retry?: () => void;
}

export function DashboardPage() {
  const frame = useFrame();
  const { servers, reloadServers } = frame;
  const ordered = [...servers].sort(compareServers);
  const data = useDashboard(servers, frame.scheduleRefresh);
  const { schedule, backups } = data;
  const [strip, setStrip] = useState<Strip | null>(null);
  const [actionRunning, exclusive] = useExclusive();

  // One start or stop at a time on the whole screen; further presses wait for it.
  const act = async (server: ServerInstance, kind: 'start' | 'stop') => {
    const allowed = allowedServerActions(server.status, false);
    if (kind === 'start' ? !allowed.start : !allowed.stop) return;
    await exclusive(async () => {
      try {
        await (kind === 'start' ? api.startServer(server.id) : api.stopServer(server.id));
        await reloadServers();
        setStrip({ text: actionRequestedText(server, kind), failed: false });
      } catch (reason) {
        setStrip({ text: failureText(reason, '서버 작업을 완료하지 못했습니다.'), failed: true, retry: () => void act(server, kind) });
      }
    });
  };

  const found = schedule.state === 'done' ? schedule.value : null;
  const newest = backups.state === 'done' ? backups.value.backups[0] : undefined;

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
        <Tile solid label="전체 서버" value={String(servers.length)} testId="tile-servers" />
        <Tile solid label="실행 중" value={String(servers.filter((s) => s.status === 'running').length)} testId="tile-running" />
        {schedule.state === 'loading' && <Tile solid label="다음 예약" value="확인 중" />}
        {schedule.state === 'failed' && <Tile solid label="다음 예약" value="확인 불가" detail="예약 정보를 확인하지 못했습니다." />}
        {schedule.state === 'done' && (found
          ? <Tile solid label="다음 예약" value={scheduleActionLabel(found.action)} detail={formatDateTime(found.nextRunAt ?? '')} />
          : <Tile solid label="다음 예약" value="없음" detail="활성 예약이 없습니다." />)}
        {backups.state === 'done'
          ? <Tile solid label="최근 백업" value={newest ? backupKindText(newest.kind) : '없음'} detail={newest ? formatDateTime(newest.createdAt) : undefined} />
          : <Tile solid label="최근 백업" value="확인 중" />}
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
        <RecentServers
          ordered={ordered}
          actionRunning={actionRunning}
          onAct={(server, kind) => void act(server, kind)}
          onCreate={() => frame.navigate('create')}
          onOpenServer={frame.openServer}
          onOpenAutomation={frame.openAutomation}
        />

        <div className="space-y-5">
          <OperationsPanel data={data} found={found} ordered={ordered} servers={servers} />
          <BackupPanel data={data} newest={newest} />
        </div>
      </div>
    </section>
  );
}
