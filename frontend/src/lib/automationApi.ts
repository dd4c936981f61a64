// The client of the schedule commands. It has no browser preview: without the shell every call fails
// and is reported as an unreachable schedule service.

import { invokeBridge } from './bridge';
import { rejectionText } from './errors';
import type {
  ScheduleConflict, ScheduleFilter, ScheduleHistoryFilter, ScheduleRequest, ScheduleRunView, ScheduleView,
} from './types';

export class AutomationApiError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'AutomationApiError';
  }
}

const DETAIL_LIMIT = 240;
const HANGUL_SYLLABLE = /[\uAC00-\uD7A3]/;

// The user-facing text of a rejected schedule call made for `label`.
export function automationErrorText(label: string, reason: unknown): string {
  const detail = Array.from(rejectionText(reason).trim()).slice(0, DETAIL_LIMIT).join('');
  if (!detail) return `${label} 중 알 수 없는 오류가 발생했습니다. 다시 시도해 주세요.`;
  if (HANGUL_SYLLABLE.test(detail)) return `${label}에 실패했습니다. ${detail}`;
  const lower = detail.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (has('conflict')) return `${label}에 실패했습니다. 다른 예약과 충돌합니다.`;
  if (has('not found')) return `${label}에 실패했습니다. 예약 또는 서버를 찾을 수 없습니다.`;
  if (has('permission', 'access denied')) return `${label}에 실패했습니다. 예약 파일에 접근할 권한이 없습니다.`;
  if (has('offline', 'network', 'failed to fetch', 'invoke')) {
    return `${label}에 실패했습니다. Quellorin 예약 서비스에 연결할 수 없습니다.`;
  }
  return `${label}에 실패했습니다. 잠시 후 다시 시도해 주세요. (${detail})`;
}

async function call(command: string, args: Record<string, unknown>, label: string): Promise<unknown> {
  try {
    return await invokeBridge(command, args);
  } catch (reason) {
    throw new AutomationApiError(automationErrorText(label, reason), { cause: reason });
  }
}

// A list reply is either the array itself or an object holding it under `key`.
function listReply<T>(reply: unknown, key: string, name: string): T[] {
  if (Array.isArray(reply)) return reply as T[];
  if (reply !== null && typeof reply === 'object') {
    const member = (reply as Record<string, unknown>)[key];
    if (Array.isArray(member)) return member as T[];
  }
  throw new AutomationApiError(`${name} 응답 형식이 올바르지 않습니다.`);
}

export const automationApi = {
  async listSchedules(filter: ScheduleFilter = {}): Promise<ScheduleView[]> {
    const reply = await call('list_schedules', { filter }, '예약 목록 불러오기');
    return listReply<ScheduleView>(reply, 'schedules', '예약 목록');
  },
  async createSchedule(request: ScheduleRequest): Promise<ScheduleView> {
    return (await call('create_schedule', { request }, '예약 만들기')) as ScheduleView;
  },
  async updateSchedule(scheduleId: string, request: ScheduleRequest): Promise<ScheduleView> {
    return (await call('update_schedule', { scheduleId, request }, '예약 수정')) as ScheduleView;
  },
  async deleteSchedule(scheduleId: string): Promise<void> {
    await call('delete_schedule', { scheduleId }, '예약 삭제');
  },
  async setScheduleEnabled(scheduleId: string, enabled: boolean): Promise<void> {
    await call('set_schedule_enabled', { scheduleId, enabled }, enabled ? '예약 활성화' : '예약 일시 정지');
  },
  async runScheduleNow(scheduleId: string): Promise<void> {
    await call('run_schedule_now', { scheduleId }, '예약 즉시 실행');
  },
  async listScheduleHistory(filter: ScheduleHistoryFilter = {}): Promise<ScheduleRunView[]> {
    const reply = await call('list_schedule_history', { filter }, '실행 기록 불러오기');
    return listReply<ScheduleRunView>(reply, 'history', '실행 기록');
  },
  async checkScheduleConflicts(request: ScheduleRequest, excludeScheduleId?: string | null): Promise<ScheduleConflict[]> {
    const reply = await call(
      'check_schedule_conflicts',
      { request, excludeScheduleId: excludeScheduleId ?? null },
      '예약 충돌 확인',
    );
    return listReply<ScheduleConflict>(reply, 'conflicts', '예약 충돌');
  },
};

export type AutomationApi = typeof automationApi;
