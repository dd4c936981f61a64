import { afterEach, describe, expect, it, vi } from 'vitest';
import { automationApi, AutomationApiError, automationErrorText } from './automationApi';
import { installFakeBridge } from '../testing/fakeBridge';

afterEach(() => vi.unstubAllGlobals());

describe('error text of a rejected schedule call', () => {
  const label = '예약 삭제';
  it.each([
    ['empty detail', '   ', '예약 삭제 중 알 수 없는 오류가 발생했습니다. 다시 시도해 주세요.'],
    ['no detail at all', undefined, '예약 삭제 중 알 수 없는 오류가 발생했습니다. 다시 시도해 주세요.'],
    ['Hangul kept after the label', '  예약을 찾을 수 없습니다. ', '예약 삭제에 실패했습니다. 예약을 찾을 수 없습니다.'],
    ['Hangul wins over English keywords', 'not found: 서버 없음', '예약 삭제에 실패했습니다. not found: 서버 없음'],
    ['conflict', 'Schedule CONFLICT detected', '예약 삭제에 실패했습니다. 다른 예약과 충돌합니다.'],
    ['conflict before not found', 'conflict: not found', '예약 삭제에 실패했습니다. 다른 예약과 충돌합니다.'],
    ['not found', new Error('schedule Not Found'), '예약 삭제에 실패했습니다. 예약 또는 서버를 찾을 수 없습니다.'],
    ['permission', 'Permission denied (os error 13)', '예약 삭제에 실패했습니다. 예약 파일에 접근할 권한이 없습니다.'],
    ['access denied', 'Access Denied', '예약 삭제에 실패했습니다. 예약 파일에 접근할 권한이 없습니다.'],
    ['offline', 'device offline', '예약 삭제에 실패했습니다. Quellorin 예약 서비스에 연결할 수 없습니다.'],
    ['network', 'Network error', '예약 삭제에 실패했습니다. Quellorin 예약 서비스에 연결할 수 없습니다.'],
    ['failed to fetch', { message: 'Failed to fetch' }, '예약 삭제에 실패했습니다. Quellorin 예약 서비스에 연결할 수 없습니다.'],
    ['invoke', "Cannot read properties of undefined (reading 'invoke')", '예약 삭제에 실패했습니다. Quellorin 예약 서비스에 연결할 수 없습니다.'],
    ['anything else', 'disk full', '예약 삭제에 실패했습니다. 잠시 후 다시 시도해 주세요. (disk full)'],
  ])('%s', (_, reason, text) => {
    expect(automationErrorText(label, reason)).toBe(text);
  });

  it('cuts the detail to 240 characters', () => {
    const text = automationErrorText(label, `${'x'.repeat(300)}`);
    expect(text).toBe(`예약 삭제에 실패했습니다. 잠시 후 다시 시도해 주세요. (${'x'.repeat(240)})`);
  });

  it('cuts a keyword beyond the first 240 characters away', () => {
    const text = automationErrorText(label, `${'y'.repeat(240)} not found`);
    expect(text).toContain('잠시 후 다시 시도해 주세요.');
  });
});

describe('schedule client', () => {
  it('without the shell reports the schedule service as unreachable', async () => {
    const error = (await automationApi.listSchedules().catch((e: unknown) => e)) as AutomationApiError;
    expect(error).toBeInstanceOf(AutomationApiError);
    expect(error.message).toBe('예약 목록 불러오기에 실패했습니다. Quellorin 예약 서비스에 연결할 수 없습니다.');
  });

  it.each([
    ['listSchedules', [], 'list_schedules', { filter: {} }],
    ['listSchedules', [{ enabled: true }], 'list_schedules', { filter: { enabled: true } }],
    ['listScheduleHistory', [], 'list_schedule_history', { filter: {} }],
    ['createSchedule', [{ action: 'start' }], 'create_schedule', { request: { action: 'start' } }],
    ['updateSchedule', ['a', { action: 'stop' }], 'update_schedule', { scheduleId: 'a', request: { action: 'stop' } }],
    ['deleteSchedule', ['a'], 'delete_schedule', { scheduleId: 'a' }],
    ['setScheduleEnabled', ['a', false], 'set_schedule_enabled', { scheduleId: 'a', enabled: false }],
    ['runScheduleNow', ['a'], 'run_schedule_now', { scheduleId: 'a' }],
    ['checkScheduleConflicts', [{ action: 'start' }], 'check_schedule_conflicts', { request: { action: 'start' }, excludeScheduleId: null }],
    ['checkScheduleConflicts', [{}, 'a'], 'check_schedule_conflicts', { request: {}, excludeScheduleId: 'a' }],
  ])('%s sends %s', async (name, args, command, sent) => {
    const bridge = installFakeBridge(() => []);
    await (automationApi as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[name](...args);
    expect(bridge.calls).toEqual([{ command, args: sent }]);
  });

  it.each([true, false])('labels enabling=%s by its direction', async (enabled) => {
    installFakeBridge(() => Promise.reject('disk full'));
    const error = (await automationApi.setScheduleEnabled('a', enabled).catch((e: unknown) => e)) as Error;
    expect(error.message.startsWith(enabled ? '예약 활성화에 실패했습니다.' : '예약 일시 정지에 실패했습니다.')).toBe(true);
  });

  it('keeps the rejection as the cause', async () => {
    installFakeBridge(() => Promise.reject('Schedule not found'));
    const error = (await automationApi.runScheduleNow('a').catch((e: unknown) => e)) as AutomationApiError;
    expect(error.message).toBe('예약 즉시 실행에 실패했습니다. 예약 또는 서버를 찾을 수 없습니다.');
    expect(error.cause).toBe('Schedule not found');
  });

  it.each([
    ['an array', [{ id: 'a' }], [{ id: 'a' }]],
    ['an object holding the array', { schedules: [{ id: 'b' }] }, [{ id: 'b' }]],
  ])('accepts a list reply that is %s', async (_, reply, list) => {
    installFakeBridge(() => reply);
    expect(await automationApi.listSchedules()).toEqual(list);
  });

  it.each([
    ['listSchedules', { history: [] }, '예약 목록 응답 형식이 올바르지 않습니다.'],
    ['listScheduleHistory', { history: 'none' }, '실행 기록 응답 형식이 올바르지 않습니다.'],
    ['checkScheduleConflicts', null, '예약 충돌 응답 형식이 올바르지 않습니다.'],
  ])('refuses a malformed %s reply', async (name, reply, text) => {
    installFakeBridge(() => reply);
    const call = (automationApi as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[name];
    await expect(call({})).rejects.toThrow(new AutomationApiError(text));
  });
});
