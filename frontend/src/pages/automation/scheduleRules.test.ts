import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ScheduleRunView, ScheduleTrigger, ScheduleView, ServerInstance } from '../../lib/types';
import {
  ALL, automationTiles, filterHistory, filterSchedules, remainingText, repeatText, runStatusLabel, runStatusTone,
  isFinishedOnce, resultAfterRun, RUN_REQUESTED, serverNameOf, timeText,
} from './scheduleRules';

beforeAll(() => {
  vi.stubEnv('TZ', 'Asia/Seoul');
});
afterAll(() => vi.unstubAllEnvs());

const server = (id: string, name: string) => ({ id, name }) as ServerInstance;
const SERVERS = [server('a', '야생'), server('b', '창작')];

function schedule(id: string, fields: Partial<ScheduleView> = {}): ScheduleView {
  return {
    id, serverId: 'a', action: 'start', trigger: { kind: 'after_minutes', minutes: 30 }, enabled: true, nextRunAt: null,
    announcement: { enabled: false, offsetsSeconds: [], message: '' }, backupAfterStop: false, playerPolicy: 'proceed',
    playerDelayMinutes: 10, maxPlayerDelays: 3, delayCount: 0, missedRunGraceMinutes: 15, ...fields,
  };
}

const run = (id: string, fields: Partial<ScheduleRunView> = {}): ScheduleRunView => ({
  id, scheduleId: 's1', serverId: 'a', action: 'start', status: 'completed', scheduledAt: '2026-12-16T00:00:00Z', ...fields,
});

describe('schedule order and filters', () => {
  const list = [
    schedule('off-early', { enabled: false, nextRunAt: '2026-12-16T01:00:00Z' }),
    schedule('no-time', { nextRunAt: null }),
    schedule('late', { nextRunAt: '2026-12-18T00:00:00Z', serverId: 'b', action: 'stop' }),
    schedule('bad-time', { nextRunAt: 'soon' }),
    schedule('early', { nextRunAt: '2026-12-17T00:00:00Z' }),
  ];

  it('puts enabled first, then the earliest next run, a missing time last', () => {
    expect(filterSchedules(list, ALL).map((s) => s.id)).toEqual(['early', 'late', 'no-time', 'bad-time', 'off-early']);
  });

  it('filters schedules and history by server and action alike', () => {
    expect(filterSchedules(list, { serverId: 'b', action: '' }).map((s) => s.id)).toEqual(['late']);
    expect(filterSchedules(list, { serverId: 'a', action: 'stop' })).toEqual([]);
    const history = [
      run('old', { scheduledAt: '2026-12-01T00:00:00Z' }),
      run('other', { serverId: 'b', action: 'stop', scheduleId: 's2', scheduledAt: '2026-12-20T00:00:00Z' }),
      run('new', { scheduledAt: '2026-12-10T00:00:00Z' }),
    ];
    expect(filterHistory(history, ALL, '').map((r) => r.id)).toEqual(['other', 'new', 'old']);
    expect(filterHistory(history, { serverId: '', action: 'stop' }, '').map((r) => r.id)).toEqual(['other']);
    expect(filterHistory(history, ALL, 's1').map((r) => r.id)).toEqual(['new', 'old']);
  });
});

describe('server names', () => {
  it.each([
    ['the record\'s own name', { serverId: 'a', serverName: '기록 이름' }, '기록 이름'],
    ['the list\'s name', { serverId: 'b', serverName: null }, '창작'],
    ['the id when neither knows it', { serverId: 'gone' }, '알 수 없는 서버 (gone)'],
  ])('%s', (_, record, name) => {
    expect(serverNameOf(record, SERVERS)).toBe(name);
  });
});

describe('tiles', () => {
  const now = Date.parse('2026-12-16T00:00:00Z');

  it('takes the first enabled schedule with a time and counts the filtered history', () => {
    const schedules = filterSchedules([
      schedule('off', { enabled: false, nextRunAt: '2026-12-16T00:10:00Z' }),
      schedule('next', { serverId: 'b', action: 'backup', nextRunAt: '2026-12-16T02:30:00Z', serverName: null }),
      schedule('none', { nextRunAt: null }),
    ], ALL);
    const history = [run('1'), run('2'), run('3', { status: 'failed' }), run('4', { status: 'missed' }), run('5', { status: 'delayed' })];
    expect(automationTiles(schedules, history, SERVERS, now)).toEqual({
      next: { remaining: '2시간 30분 뒤', detail: '창작 · 서버 백업' },
      activeCount: 2, completed: 2, failed: 1, missed: 1,
    });
    expect(automationTiles([schedule('none')], [], SERVERS, now)).toMatchObject({ next: null, activeCount: 1, completed: 0 });
  });
});

describe('time texts', () => {
  const now = Date.parse('2026-12-16T00:00:00Z');
  const after = (ms: number) => new Date(now + ms).toISOString();

  it.each([
    [null, '다음 실행 없음'],
    ['someday', '시각 확인 필요'],
    [after(-1), '실행 시각 지남'],
    [after(0), '실행 시각 지남'],
    [after(1), '1분 뒤'],
    [after(59 * 60_000), '59분 뒤'],
    [after(59 * 60_000 + 1), '1시간 뒤'],
    [after(90 * 60_000), '1시간 30분 뒤'],
    [after(24 * 3600_000 - 1), '1일 뒤'],
    [after(23 * 3600_000 + 59 * 60_000), '23시간 59분 뒤'],
    [after(26 * 3600_000 + 10 * 60_000), '1일 2시간 뒤'],
    [after(72 * 3600_000), '3일 뒤'],
  ])('remaining until %s is "%s"', (at, text) => {
    expect(remainingText(at, now)).toBe(text);
  });

  it('shows a time in Korean with two-digit fields and a 24-hour clock', () => {
    expect(timeText('2026-12-16T15:05:00Z')).toBe('2026. 12. 17. 00:05');
    expect(timeText(null)).toBe('예정 없음');
    expect(timeText('not a time')).toBe('시각 확인 필요');
  });

  it.each([
    [{ kind: 'after_minutes', minutes: 45 }, '45분 뒤 한 번'],
    [{ kind: 'at', at: '2026-12-24T09:30:00Z' }, '2026. 12. 24. 18:30 한 번'],
    [{ kind: 'daily', time: '04:00', timezone: 'Asia/Seoul' }, '매일 04:00'],
    [{ kind: 'weekly', time: '23:15', weekdays: [6, 0, 3, 0], timezone: 'Asia/Seoul' }, '매주 일·수·토 23:15'],
  ] as [ScheduleTrigger, string][])('repeat rule of %o', (trigger, text) => {
    expect(repeatText(trigger)).toBe(text);
  });
});

describe('run status badges', () => {
  it('labels and colours each status', () => {
    const statuses = ['pending', 'running', 'completed', 'failed', 'missed', 'delayed', 'cancelled', 'odd'];
    expect(statuses.map(runStatusLabel)).toEqual(['대기 중', '실행 중', '완료', '실패', '놓침', '연기', '취소', 'odd']);
    expect(statuses.map(runStatusTone)).toEqual(['zinc', 'blue', 'green', 'red', 'red', 'amber', 'zinc', 'zinc']);
  });
});

describe('a one-time schedule after its run', () => {
  const ran = { status: 'completed' as const, at: '2026-12-16T00:00:00Z' };
  it.each([
    ['an "at" schedule that ran', { trigger: { kind: 'at', at: '2026-12-16T00:00:00Z' } as ScheduleTrigger, enabled: false, lastResult: ran }, true],
    ['an "after" schedule that ran and failed', { enabled: false, lastResult: { ...ran, status: 'failed' as const } }, true],
    ['a paused one-time schedule that has not run', { enabled: false, nextRunAt: '2026-12-17T00:00:00Z' }, false],
    ['one still waiting', { enabled: true, nextRunAt: '2026-12-17T00:00:00Z', lastResult: ran }, false],
    ['a paused daily schedule', { trigger: { kind: 'daily', time: '04:00', timezone: 'Asia/Seoul' } as ScheduleTrigger, enabled: false, lastResult: ran }, false],
  ])('%s is finished: %s', (_, fields, finished) => {
    expect(isFinishedOnce(schedule('s', fields))).toBe(finished);
  });
});

describe('the result line after a run', () => {
  it('drops an edit\'s success, which the run has made stale, and keeps a failure', () => {
    expect(resultAfterRun({ text: '새 예약을 만들었습니다.', failed: false })).toBeNull();
    const failed = { text: '예약을 저장하지 못했습니다.', failed: true };
    expect(resultAfterRun(failed)).toBe(failed);
    expect(resultAfterRun(null)).toBeNull();
    const requested = { text: RUN_REQUESTED, failed: false };
    expect(resultAfterRun(requested)).toBe(requested);
  });
});
