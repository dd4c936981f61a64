// The automation screen's rules: labels, filters and ordering, server names, the tiles, and the
// time, remaining-time and repeat texts.

import type { BadgeTone } from '../../lib/format';
import { compareSchedules } from '../../lib/scheduleOrder';
import type { ScheduleAction, ScheduleRunView, ScheduleTrigger, ScheduleView, ServerInstance } from '../../lib/types';

export const SCHEDULE_ACTIONS: readonly { value: ScheduleAction; label: string }[] = [
  { value: 'start', label: '서버 시작' },
  { value: 'stop', label: '서버 종료' },
  { value: 'restart', label: '서버 재시작' },
  { value: 'backup', label: '서버 백업' },
];

export function actionLabel(action: string): string {
  return SCHEDULE_ACTIONS.find((entry) => entry.value === action)?.label ?? action;
}

// Stop and restart take the server down, so only they have announcements, a backup after the stop
// and a player policy.
export function stopsTheServer(action: string): boolean {
  return action === 'stop' || action === 'restart';
}

const RUN_STATUSES: Record<string, { label: string; tone: BadgeTone }> = {
  pending: { label: '대기 중', tone: 'zinc' },
  running: { label: '실행 중', tone: 'blue' },
  completed: { label: '완료', tone: 'green' },
  failed: { label: '실패', tone: 'red' },
  missed: { label: '놓침', tone: 'red' },
  delayed: { label: '연기', tone: 'amber' },
  cancelled: { label: '취소', tone: 'zinc' },
};

export function runStatusLabel(status: string): string {
  return Object.hasOwn(RUN_STATUSES, status) ? RUN_STATUSES[status].label : status;
}

export function runStatusTone(status: string): BadgeTone {
  return Object.hasOwn(RUN_STATUSES, status) ? RUN_STATUSES[status].tone : 'zinc';
}

// 0 is Sunday.
export const WEEKDAY_LABELS = ['일', '월', '화', '수', '목', '금', '토'] as const;

export function serverNameOf(record: { serverId: string; serverName?: string | null }, servers: readonly ServerInstance[]): string {
  if (record.serverName) return record.serverName;
  return servers.find((server) => server.id === record.serverId)?.name ?? `알 수 없는 서버 (${record.serverId})`;
}

function instant(text: string | null | undefined): number | null {
  if (!text) return null;
  const value = Date.parse(text);
  return Number.isFinite(value) ? value : null;
}

// "" stands for every server or every action.
export interface AutomationFilter {
  serverId: string;
  action: string;
}

export const ALL: AutomationFilter = { serverId: '', action: '' };

const matches = (record: { serverId: string; action: string }, filter: AutomationFilter) =>
  (!filter.serverId || record.serverId === filter.serverId) && (!filter.action || record.action === filter.action);

// Enabled first, then the earliest next run; a missing time last.
export function filterSchedules(schedules: readonly ScheduleView[], filter: AutomationFilter): ScheduleView[] {
  return schedules.filter((schedule) => matches(schedule, filter)).sort(compareSchedules);
}

// `scheduleId` "" keeps every record of the filter. Newest scheduled run first.
export function filterHistory(history: readonly ScheduleRunView[], filter: AutomationFilter, scheduleId: string): ScheduleRunView[] {
  return history
    .filter((run) => matches(run, filter) && (!scheduleId || run.scheduleId === scheduleId))
    .sort((a, b) => (instant(b.scheduledAt) ?? 0) - (instant(a.scheduledAt) ?? 0));
}

export interface AutomationTiles {
  next: { remaining: string; detail: string } | null;
  activeCount: number;
  completed: number;
  failed: number;
  missed: number;
}

// Over the filtered schedules (in their order) and the filtered history.
export function automationTiles(
  schedules: readonly ScheduleView[],
  history: readonly ScheduleRunView[],
  servers: readonly ServerInstance[],
  now: number,
): AutomationTiles {
  const next = schedules.find((schedule) => schedule.enabled && schedule.nextRunAt);
  const count = (status: string) => history.filter((run) => run.status === status).length;
  return {
    next: next
      ? { remaining: remainingText(next.nextRunAt, now), detail: `${serverNameOf(next, servers)} · ${actionLabel(next.action)}` }
      : null,
    activeCount: schedules.filter((schedule) => schedule.enabled).length,
    completed: count('completed'),
    failed: count('failed'),
    missed: count('missed'),
  };
}

// Made per call, so the text follows the system's zone as it is now.
const timeFormat = () => new Intl.DateTimeFormat('ko-KR', {
  year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
});

export function timeText(text: string | null | undefined): string {
  if (!text) return '예정 없음';
  const value = instant(text);
  return value === null ? '시각 확인 필요' : timeFormat().format(value);
}

export function remainingText(text: string | null | undefined, now: number): string {
  if (!text) return '다음 실행 없음';
  const value = instant(text);
  if (value === null) return '시각 확인 필요';
  if (value <= now) return '실행 시각 지남';
  const minutes = Math.ceil((value - now) / 60_000);
  if (minutes < 60) return `${minutes}분 뒤`;
  const hours = Math.floor(minutes / 60);
  const restMinutes = minutes % 60;
  if (hours < 24) return restMinutes > 0 ? `${hours}시간 ${restMinutes}분 뒤` : `${hours}시간 뒤`;
  const days = Math.floor(hours / 24);
  const restHours = hours % 24;
  return restHours > 0 ? `${days}일 ${restHours}시간 뒤` : `${days}일 뒤`;
}

// A one-time schedule that has had its run: the engine switched it off for good and refuses to
// switch it on again, so it is not shown as paused and offers no "재활성".
export function isFinishedOnce(schedule: Pick<ScheduleView, 'trigger' | 'enabled' | 'nextRunAt' | 'lastResult'>): boolean {
  const once = schedule.trigger.kind === 'at' || schedule.trigger.kind === 'after_minutes';
  return once && !schedule.enabled && !schedule.nextRunAt && Boolean(schedule.lastResult);
}

export function repeatText(trigger: ScheduleTrigger): string {
  switch (trigger.kind) {
    case 'after_minutes': return `${trigger.minutes}분 뒤 한 번`;
    case 'at': return `${timeText(trigger.at)} 한 번`;
    case 'daily': return `매일 ${trigger.time}`;
    case 'weekly': {
      const days = [...new Set(trigger.weekdays)].sort((a, b) => a - b).map((day) => WEEKDAY_LABELS[day] ?? String(day));
      return `매주 ${days.join('·')} ${trigger.time}`;
    }
    default: return String((trigger as { kind?: unknown }).kind ?? '');
  }
}

export function runNowQuestion(serverName: string, action: string): string {
  return `'${serverName}' 서버의 '${actionLabel(action)}' 작업을 지금 실행할까요?`;
}

export function deleteQuestion(serverName: string, action: string): string {
  return `'${serverName}' 서버의 '${actionLabel(action)}' 예약을 삭제할까요?\n삭제한 예약은 되돌릴 수 없습니다.`;
}

export const RUN_REQUESTED = '즉시 실행을 요청했습니다. 실행 기록에서 결과를 확인할 수 있습니다.';

// A schedule's run moves on from what the screen last reported of an edit: a success line ("새 예약을
// 만들었습니다.") would stand stale above the run's result, so it goes; a failure stays to be read, and
// so does the run-now request's own line, which points at the run (its run may end before it shows).
export function resultAfterRun<T extends { text: string; failed: boolean }>(result: T | null): T | null {
  return result && !result.failed && result.text !== RUN_REQUESTED ? null : result;
}
