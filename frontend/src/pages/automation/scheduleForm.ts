// The schedule editor's form: its defaults, its values for an existing schedule, the validation of
// every field at once, and the request it becomes.

import type {
  PlayerPolicyMode, ScheduleAction, ScheduleRequest, ScheduleTrigger, ScheduleView, ServerInstance,
} from '../../lib/types';
import { stopsTheServer } from './scheduleRules';

export type TriggerKind = ScheduleTrigger['kind'];

export const TRIGGER_KINDS: readonly { value: TriggerKind; label: string }[] = [
  { value: 'after_minutes', label: '몇 분 뒤' },
  { value: 'at', label: '지정 시각' },
  { value: 'daily', label: '매일' },
  { value: 'weekly', label: '요일' },
];

export const ANNOUNCEMENT_OFFSETS: readonly { seconds: number; label: string }[] = [
  { seconds: 600, label: '10분 전' },
  { seconds: 300, label: '5분 전' },
  { seconds: 60, label: '1분 전' },
  { seconds: 30, label: '30초 전' },
  { seconds: 10, label: '10초 전' },
];

export const PLAYER_POLICIES: readonly { value: PlayerPolicyMode; label: string; line: string }[] = [
  { value: 'proceed', label: '예정대로', line: '접속자가 있어도 예약 시각에 실행' },
  { value: 'delay', label: '연기', line: '정한 시간만큼 실행을 미룸' },
  { value: 'cancel', label: '이번만 취소', line: '해당 회차만 실행하지 않음' },
];

export const DEFAULT_ANNOUNCEMENT_MESSAGE = '[Quellorin] 서버가 {time} 뒤 {action}됩니다.';

// Number fields hold what was typed; they become numbers in the request.
export interface ScheduleForm {
  serverId: string;
  action: ScheduleAction;
  triggerKind: TriggerKind;
  minutes: string;
  at: string;  // local "YYYY-MM-DDTHH:mm"
  time: string;  // "HH:mm"
  weekdays: number[];
  enabled: boolean;
  announcementEnabled: boolean;
  offsets: number[];
  announcementMessage: string;
  backupAfterStop: boolean;
  playerPolicy: PlayerPolicyMode;
  delayMinutes: string;
  maxDelays: string;
  grace: string;
}

export type FormField = 'serverId' | 'minutes' | 'at' | 'time' | 'weekdays' | 'offsets' | 'delayMinutes' | 'maxDelays' | 'grace';
export type FormErrors = Partial<Record<FormField, string>>;

const pad = (value: number) => String(value).padStart(2, '0');

export function localDateTimeText(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// A local "YYYY-MM-DDTHH:mm" (seconds allowed) as a time, or null when it names no real local time.
export function parseLocalDateTime(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text.trim());
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1).map((part) => Number(part ?? 0));
  const date = new Date(year, month - 1, day, hour, minute, second);
  // A day or hour out of range rolls over into another date; such a text names nothing.
  if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day || hour > 23 || minute > 59 || second > 59) {
    return null;
  }
  return date;
}

export function defaultForm(now: Date, servers: readonly ServerInstance[], serverFilter: string): ScheduleForm {
  const soon = new Date(now.getTime() + 30 * 60_000);
  return {
    serverId: serverFilter || servers[0]?.id || '',
    action: 'start',
    triggerKind: 'after_minutes',
    minutes: '30',
    at: localDateTimeText(soon),
    time: `${pad(soon.getHours())}:${pad(soon.getMinutes())}`,
    weekdays: [now.getDay()],
    enabled: true,
    announcementEnabled: false,
    offsets: ANNOUNCEMENT_OFFSETS.map((offset) => offset.seconds),
    announcementMessage: DEFAULT_ANNOUNCEMENT_MESSAGE,
    backupAfterStop: false,
    playerPolicy: 'proceed',
    delayMinutes: '10',
    maxDelays: '3',
    grace: '15',
  };
}

// An existing schedule's own values; the fields of the other trigger kinds keep their defaults.
export function formOfSchedule(schedule: ScheduleView, now: Date, servers: readonly ServerInstance[]): ScheduleForm {
  const form = defaultForm(now, servers, schedule.serverId);
  const trigger = schedule.trigger;
  form.action = schedule.action as ScheduleAction;
  form.triggerKind = trigger.kind;
  if (trigger.kind === 'after_minutes') form.minutes = String(trigger.minutes);
  if (trigger.kind === 'at') {
    const at = new Date(trigger.at);
    if (!Number.isNaN(at.getTime())) form.at = localDateTimeText(at);
  }
  if (trigger.kind === 'daily' || trigger.kind === 'weekly') form.time = trigger.time.slice(0, 5);
  if (trigger.kind === 'weekly') form.weekdays = [...trigger.weekdays];
  form.enabled = schedule.enabled;
  form.announcementEnabled = schedule.announcement.enabled;
  form.offsets = [...schedule.announcement.offsetsSeconds];
  form.announcementMessage = schedule.announcement.message;
  form.backupAfterStop = schedule.backupAfterStop;
  form.playerPolicy = schedule.playerPolicy;
  form.delayMinutes = String(schedule.playerDelayMinutes);
  form.maxDelays = String(schedule.maxPlayerDelays);
  form.grace = String(schedule.missedRunGraceMinutes);
  return form;
}

function wholeNumber(text: string): number | null {
  return /^\s*\d+\s*$/.test(text) ? Number(text) : null;
}

const within = (text: string, min: number, max: number) => {
  const value = wholeNumber(text);
  return value !== null && value >= min && value <= max;
};

const TIME_OF_DAY = /^([01]\d|2[0-3]):[0-5]\d$/;

// Every problem of the form at once, by field. The stop-only fields count only where they are shown.
export function validateForm(form: ScheduleForm, now: Date): FormErrors {
  const errors: FormErrors = {};
  if (!form.serverId) errors.serverId = '예약할 서버를 선택해 주세요.';
  switch (form.triggerKind) {
    case 'after_minutes':
      if (!within(form.minutes, 1, 10080)) errors.minutes = '1분부터 7일(10080분) 사이로 입력해 주세요.';
      break;
    case 'at': {
      const at = parseLocalDateTime(form.at);
      if (!at) errors.at = '올바른 날짜와 시각을 입력해 주세요.';
      else if (at.getTime() <= now.getTime()) errors.at = '현재보다 뒤의 시각을 선택해 주세요.';
      break;
    }
    case 'weekly':
      if (form.weekdays.length === 0) errors.weekdays = '반복할 요일을 하나 이상 선택해 주세요.';
      if (!TIME_OF_DAY.test(form.time)) errors.time = '시각을 00:00부터 23:59 사이로 입력해 주세요.';
      break;
    case 'daily':
      if (!TIME_OF_DAY.test(form.time)) errors.time = '시각을 00:00부터 23:59 사이로 입력해 주세요.';
      break;
  }
  if (stopsTheServer(form.action)) {
    if (form.announcementEnabled && form.offsets.length === 0) errors.offsets = '공지 시점을 하나 이상 선택해 주세요.';
    if (form.playerPolicy === 'delay') {
      if (!within(form.delayMinutes, 1, 1440)) errors.delayMinutes = '연기 시간은 1분부터 1440분 사이로 입력해 주세요.';
      if (!within(form.maxDelays, 1, 20)) errors.maxDelays = '최대 연기 횟수는 1회부터 20회 사이로 입력해 주세요.';
    }
  }
  if (!within(form.grace, 0, 1440)) errors.grace = '허용 시간은 0분부터 1440분 사이로 입력해 주세요.';
  return errors;
}

// The system's IANA zone, "Asia/Seoul" when none is known.
export function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'Asia/Seoul';
  } catch {
    return 'Asia/Seoul';
  }
}

function triggerOf(form: ScheduleForm, timezone: string): ScheduleTrigger | null {
  switch (form.triggerKind) {
    case 'after_minutes': return { kind: 'after_minutes', minutes: Number(form.minutes) };
    case 'at': {
      const at = parseLocalDateTime(form.at);
      return at ? { kind: 'at', at: at.toISOString() } : null;
    }
    case 'daily': return { kind: 'daily', time: form.time, timezone };
    case 'weekly': {
      const weekdays = [...new Set(form.weekdays)].sort((a, b) => a - b);
      return { kind: 'weekly', time: form.time, weekdays, timezone };
    }
  }
}

export type BuiltRequest = { request: ScheduleRequest } | { error: string };

// The request of a validated form. Hidden fields of other actions still carry numbers the back end
// reads, so a value typed there and then hidden falls back to its default.
export function scheduleRequest(form: ScheduleForm, timezone: string): BuiltRequest {
  const trigger = triggerOf(form, timezone);
  if (!trigger) return { error: '지정한 실행 시각을 변환할 수 없습니다.' };
  const stops = stopsTheServer(form.action);
  const number = (text: string, fallback: number) => wholeNumber(text) ?? fallback;
  return {
    request: {
      schemaVersion: 2,
      serverId: form.serverId,
      action: form.action,
      trigger,
      enabled: form.enabled,
      announcement: {
        enabled: form.announcementEnabled && stops,
        offsetsSeconds: [...form.offsets].sort((a, b) => b - a),
        message: form.announcementMessage.trim(),
      },
      backupAfterStop: form.backupAfterStop && stops,
      playerPolicy: stops ? form.playerPolicy : 'proceed',
      playerDelayMinutes: number(form.delayMinutes, 10),
      maxPlayerDelays: number(form.maxDelays, 3),
      missedRunGraceMinutes: number(form.grace, 15),
    },
  };
}
