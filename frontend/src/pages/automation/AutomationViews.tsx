// The automation screen's tiles, schedule rows and history rows. Names, messages and errors come
// from outside and are shown as text only.

import { History, Pencil, Trash2 } from 'lucide-react';
import { Fact, Tile } from '../../components/facts';
import { Badge, Button } from '../../components/ui';
import type { ScheduleRunView, ScheduleView } from '../../lib/types';
import {
  actionLabel, isFinishedOnce, remainingText, repeatText, runStatusLabel, runStatusTone, timeText, type AutomationTiles,
} from './scheduleRules';

export function Tiles({ tiles }: { tiles: AutomationTiles }) {
  return (
    <div className="grid gap-3 sm:grid-cols-2 xl:grid-cols-5">
      {tiles.next
        ? <Tile label="다음 실행" value={tiles.next.remaining} detail={tiles.next.detail} testId="tile-next" />
        : <Tile label="다음 실행" value="없음" detail="활성화된 다음 예약이 없습니다." testId="tile-next" />}
      <Tile label="활성 예약" value={`${tiles.activeCount}개`} detail="현재 실행을 기다리는 예약" testId="tile-active" />
      <Tile label="완료" value={`${tiles.completed}건`} detail="선택한 조건의 성공 기록" testId="tile-completed" />
      <Tile label="실패" value={`${tiles.failed}건`} detail="원인을 확인하고 다시 실행 가능" testId="tile-failed" />
      <Tile label="놓침" value={`${tiles.missed}건`} detail="절전·종료 중 실행하지 못한 기록" testId="tile-missed" />
    </div>
  );
}

export function ScheduleRow({
  schedule, serverName, now, busy, onEdit, onToggle, onRunNow, onHistory, onDelete,
}: {
  schedule: ScheduleView;
  serverName: string;
  now: number;
  busy: boolean;
  onEdit(): void;
  onToggle(): void;
  onRunNow(): void;
  onHistory(): void;
  onDelete(): void;
}) {
  const finished = isFinishedOnce(schedule);
  const state = schedule.enabled ? <Badge tone="green">활성</Badge> : finished ? <Badge>실행 완료</Badge> : <Badge>일시 정지</Badge>;
  return (
    <li className="app-inset rounded-xl border border-border p-4" data-schedule={schedule.id}>
      <div className="flex flex-wrap items-center gap-2">
        <span className="font-medium" data-testid="schedule-server">{serverName}</span>
        <Badge tone="blue">{actionLabel(schedule.action)}</Badge>
        <span data-testid="schedule-state">{state}</span>
        <div className="ml-auto flex flex-wrap gap-1">
          <Button variant="ghost" aria-label="예약 수정" title="예약 수정" disabled={busy} onClick={onEdit}>
            <Pencil className="size-4" />
          </Button>
          {!finished && <Button disabled={busy} onClick={onToggle}>{schedule.enabled ? '일시 정지' : '재활성'}</Button>}
          <Button variant="primary" disabled={busy} onClick={onRunNow}>즉시 실행</Button>
          <Button variant="ghost" disabled={busy} onClick={onHistory}>
            <History className="size-4" />기록
          </Button>
          <Button variant="ghost" aria-label="예약 삭제" title="예약 삭제" disabled={busy} onClick={onDelete}>
            <Trash2 className="size-4 text-danger" />
          </Button>
        </div>
      </div>
      <dl className="mt-3 grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        <Fact label="다음 실행">{timeText(schedule.nextRunAt)}</Fact>
        <Fact label="남은 시간">{schedule.enabled ? remainingText(schedule.nextRunAt, now) : finished ? '실행을 마친 일회성 예약' : '일시 정지됨'}</Fact>
        <Fact label="반복 규칙">{repeatText(schedule.trigger)}</Fact>
        <Fact label="마지막 결과">
          {schedule.lastResult
            ? <Badge tone={runStatusTone(schedule.lastResult.status)}>{runStatusLabel(schedule.lastResult.status)}</Badge>
            : '실행 기록 없음'}
        </Fact>
      </dl>
      {schedule.lastError && <p className="mt-2 text-sm text-danger">최근 오류: {schedule.lastError}</p>}
      {schedule.delayCount > 0 && (
        <p className="mt-1 text-sm text-warning">플레이어 접속으로 {schedule.delayCount}회 연기됨</p>
      )}
    </li>
  );
}

export function HistoryRow({
  run, serverName, busy, onRunAgain,
}: { run: ScheduleRunView; serverName: string; busy: boolean; onRunAgain?: () => void }) {
  const when = `예정 ${timeText(run.scheduledAt)}` + (run.finishedAt ? ` · 완료 ${timeText(run.finishedAt)}` : '');
  return (
    <li className="app-inset rounded-xl border border-border px-4 py-3" data-run={run.id}>
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone={runStatusTone(run.status)}>{runStatusLabel(run.status)}</Badge>
        <span className="font-medium" data-testid="run-server">{serverName}</span>
        <span className="text-sm text-text-muted">{actionLabel(run.action)}</span>
        {onRunAgain && (
          <Button className="ml-auto" disabled={busy} onClick={onRunAgain}>지금 다시 실행</Button>
        )}
      </div>
      <p className="mt-1 text-xs text-text-muted">{when}</p>
      {run.error
        ? <p className="mt-1 text-sm text-danger" data-testid="run-detail">{run.error}</p>
        : run.message && <p className="mt-1 text-sm" data-testid="run-detail">{run.message}</p>}
    </li>
  );
}
