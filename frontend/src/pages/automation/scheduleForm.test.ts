import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScheduleView, ServerInstance } from '../../lib/types';
import {
  defaultForm, formOfSchedule, parseLocalDateTime, scheduleRequest, systemTimeZone, validateForm, type ScheduleForm,
} from './scheduleForm';

beforeAll(() => {
  vi.stubEnv('TZ', 'Asia/Seoul');
});
afterAll(() => vi.unstubAllEnvs());
beforeEach(() => {
  vi.useFakeTimers();
  // Wednesday 16 December 2026, 23:50 in Seoul.
  vi.setSystemTime(new Date('2026-12-16T14:50:00Z'));
});
afterEach(() => vi.useRealTimers());

const SERVERS = [{ id: 'first' }, { id: 'second' }] as ServerInstance[];
const form = (fields: Partial<ScheduleForm> = {}): ScheduleForm => ({ ...defaultForm(new Date(), SERVERS, ''), ...fields });
const built = (f: ScheduleForm) => {
  const result = scheduleRequest(f, 'Asia/Seoul');
  if ('error' in result) throw new Error(result.error);
  return result.request;
};

describe('form defaults', () => {
  it('starts half an hour from now on the first server, crossing midnight', () => {
    expect(defaultForm(new Date(), SERVERS, '')).toEqual({
      serverId: 'first', action: 'start', triggerKind: 'after_minutes', minutes: '30',
      at: '2026-12-17T00:20', time: '00:20', weekdays: [3], enabled: true,
      announcementEnabled: false, offsets: [600, 300, 60, 30, 10],
      announcementMessage: '[Quellorin] 서버가 {time} 뒤 {action}됩니다.',
      backupAfterStop: false, playerPolicy: 'proceed', delayMinutes: '10', maxDelays: '3', grace: '15',
    });
    expect(defaultForm(new Date(), SERVERS, 'second').serverId).toBe('second');
    expect(defaultForm(new Date(), [], '').serverId).toBe('');
  });

  it('edits from the schedule\'s own values, other trigger fields keeping their defaults', () => {
    const schedule = {
      id: 's', serverId: 'second', action: 'restart', enabled: false, nextRunAt: null, delayCount: 0,
      trigger: { kind: 'weekly', time: '04:30:00', weekdays: [5, 1], timezone: 'Asia/Seoul' },
      announcement: { enabled: true, offsetsSeconds: [60, 10], message: '곧 재시작' }, backupAfterStop: true,
      playerPolicy: 'delay', playerDelayMinutes: 5, maxPlayerDelays: 2, missedRunGraceMinutes: 0,
    } satisfies ScheduleView;
    expect(formOfSchedule(schedule, new Date(), SERVERS)).toEqual({
      ...form(), serverId: 'second', action: 'restart', triggerKind: 'weekly', time: '04:30', weekdays: [5, 1],
      enabled: false, announcementEnabled: true, offsets: [60, 10], announcementMessage: '곧 재시작', backupAfterStop: true,
      playerPolicy: 'delay', delayMinutes: '5', maxDelays: '2', grace: '0',
    });
    const at = formOfSchedule({ ...schedule, trigger: { kind: 'at', at: '2026-12-24T09:30:00Z' } }, new Date(), SERVERS);
    expect([at.triggerKind, at.at, at.time, at.minutes]).toEqual(['at', '2026-12-24T18:30', '00:20', '30']);
  });
});

describe('validation', () => {
  it('finds every error of the form at once', () => {
    const errors = validateForm(form({
      serverId: '', action: 'stop', triggerKind: 'weekly', time: '24:00', weekdays: [],
      announcementEnabled: true, offsets: [], playerPolicy: 'delay', delayMinutes: '0', maxDelays: '21', grace: '1441',
    }), new Date());
    expect(errors).toEqual({
      serverId: '예약할 서버를 선택해 주세요.',
      time: '시각을 00:00부터 23:59 사이로 입력해 주세요.',
      weekdays: '반복할 요일을 하나 이상 선택해 주세요.',
      offsets: '공지 시점을 하나 이상 선택해 주세요.',
      delayMinutes: '연기 시간은 1분부터 1440분 사이로 입력해 주세요.',
      maxDelays: '최대 연기 횟수는 1회부터 20회 사이로 입력해 주세요.',
      grace: '허용 시간은 0분부터 1440분 사이로 입력해 주세요.',
    });
    expect(validateForm(form(), new Date())).toEqual({});
  });

  it.each([
    ['0', false], ['1', true], ['10080', true], ['10081', false], ['1.5', false], ['', false], ['-3', false], ['abc', false],
  ])('minutes "%s" valid: %s', (minutes, valid) => {
    expect(validateForm(form({ minutes }), new Date()).minutes === undefined).toBe(valid);
  });

  it.each([
    ['2026-12-16T23:49', '현재보다 뒤의 시각을 선택해 주세요.'],
    ['2026-12-16T23:50', '현재보다 뒤의 시각을 선택해 주세요.'],
    ['2026-12-16T23:51', undefined],
    ['2026-02-30T10:00', '올바른 날짜와 시각을 입력해 주세요.'],
    ['', '올바른 날짜와 시각을 입력해 주세요.'],
  ])('"at" %s', (at, error) => {
    expect(validateForm(form({ triggerKind: 'at', at }), new Date()).at).toBe(error);
  });

  it('ignores the stop-only fields of other actions and the fields of other triggers', () => {
    expect(validateForm(form({
      action: 'backup', announcementEnabled: true, offsets: [], playerPolicy: 'delay', delayMinutes: 'x',
      time: 'x', weekdays: [], at: 'x',
    }), new Date())).toEqual({});
    expect(validateForm(form({ triggerKind: 'daily', time: '9:00' }), new Date()).time).toBeDefined();
    expect(validateForm(form({ triggerKind: 'daily', time: '23:59' }), new Date())).toEqual({});
  });
});

describe('request', () => {
  it('sends the stop fields sorted and trimmed', () => {
    expect(built(form({
      action: 'restart', triggerKind: 'weekly', time: '04:00', weekdays: [3, 0, 3],
      announcementEnabled: true, offsets: [10, 600, 60], announcementMessage: '  {time} 뒤 {action}  ',
      backupAfterStop: true, playerPolicy: 'delay', delayMinutes: '5', maxDelays: '2', grace: '0', enabled: false,
    }))).toEqual({
      schemaVersion: 2, serverId: 'first', action: 'restart',
      trigger: { kind: 'weekly', time: '04:00', weekdays: [0, 3], timezone: 'Asia/Seoul' }, enabled: false,
      announcement: { enabled: true, offsetsSeconds: [600, 60, 10], message: '{time} 뒤 {action}' },
      backupAfterStop: true, playerPolicy: 'delay', playerDelayMinutes: 5, maxPlayerDelays: 2, missedRunGraceMinutes: 0,
    });
  });

  it('forces the stop-only fields off for other actions, whatever they hold', () => {
    const request = built(form({
      action: 'start', announcementEnabled: true, backupAfterStop: true, playerPolicy: 'cancel', delayMinutes: 'x',
    }));
    expect(request).toMatchObject({
      announcement: { enabled: false }, backupAfterStop: false, playerPolicy: 'proceed', playerDelayMinutes: 10,
    });
  });

  it('turns each trigger into its own shape, "at" as a UTC instant', () => {
    expect(built(form({ minutes: '45' })).trigger).toEqual({ kind: 'after_minutes', minutes: 45 });
    expect(built(form({ triggerKind: 'at', at: '2026-12-17T09:00' })).trigger).toEqual({ kind: 'at', at: '2026-12-17T00:00:00.000Z' });
    expect(built(form({ triggerKind: 'daily', time: '06:30' })).trigger).toEqual({ kind: 'daily', time: '06:30', timezone: 'Asia/Seoul' });
    expect(scheduleRequest(form({ triggerKind: 'at', at: 'tomorrow' }), 'Asia/Seoul')).toEqual({ error: '지정한 실행 시각을 변환할 수 없습니다.' });
  });

  it('names the system zone, Seoul when none is known', () => {
    expect(systemTimeZone()).toBe('Asia/Seoul');
    vi.stubEnv('TZ', 'Europe/Berlin');
    expect(systemTimeZone()).toBe('Europe/Berlin');
    vi.stubEnv('TZ', 'Asia/Seoul');
    vi.spyOn(Intl, 'DateTimeFormat').mockImplementation(() => ({ resolvedOptions: () => ({ timeZone: '' }) }) as never);
    expect(systemTimeZone()).toBe('Asia/Seoul');
    vi.restoreAllMocks();
  });

  it('reads local date texts strictly', () => {
    expect(parseLocalDateTime('2026-12-17T09:00')?.toISOString()).toBe('2026-12-17T00:00:00.000Z');
    expect(parseLocalDateTime('2026-12-17T25:00')).toBeNull();
    expect(parseLocalDateTime('2026-12-17 09:00')).toBeNull();
  });
});
