// What the frame shows for the back end's schedule and tray events, and how its notice strip
// takes a new notice.

import type { ScheduleEngineErrorEvent, ScheduleRunFinishedEvent } from '../lib/events';
import type { ClosePolicy, ServerInstance } from '../lib/types';

export type ToastTone = 'success' | 'error' | 'warning';

export interface Toast {
  tone: ToastTone;
  title: string;
  message: string;
}

const ACTION_LABELS: Record<string, string> = {
  start: '서버 시작',
  stop: '서버 종료',
  restart: '서버 재시작',
  backup: '서버 백업',
};

const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export function scheduleRunToast(payload: ScheduleRunFinishedEvent, servers: readonly ServerInstance[]): Toast {
  const server = servers.find((entry) => entry.id === payload.serverId);
  const who = server ? `'${server.name}'` : '선택한 서버';
  const action = (typeof payload.action === 'string' && Object.hasOwn(ACTION_LABELS, payload.action)
    ? ACTION_LABELS[payload.action]
    : '예약 작업');
  const text = trimmed(payload.error) || trimmed(payload.message);
  const detail = text ? ` ${text}` : '';
  switch (payload.status) {
    case 'completed':
      return { tone: 'success', title: '예약 작업 완료', message: `${who}의 ${action} 예약을 완료했습니다.${detail}` };
    case 'delayed':
      return { tone: 'warning', title: '예약 작업 연기', message: `${who}의 ${action} 예약이 연기되었습니다.${detail}` };
    case 'cancelled':
      return { tone: 'warning', title: '예약 작업 취소', message: `${who}의 ${action} 예약이 취소되었습니다.${detail}` };
    case 'missed':
      return { tone: 'error', title: '예약 실행 놓침', message: `${who}의 ${action} 예약을 실행하지 못했습니다.${detail}` };
    case 'failed':
      return { tone: 'error', title: '예약 작업 실패', message: `${who}의 ${action} 예약에 실패했습니다.${detail}` };
    default:
      return { tone: 'warning', title: '예약 상태 변경', message: `${who}의 ${action} 예약 상태가 변경되었습니다.${detail}` };
  }
}

export function scheduleEngineErrorToast(payload: ScheduleEngineErrorEvent): Toast {
  const schedule = trimmed(payload.scheduleId);
  return {
    tone: 'error',
    title: '자동화 엔진 오류',
    message:
      `예약 실행 중 오류가 발생했습니다${schedule ? ` (예약 ${schedule})` : ''}: ` +
      (trimmed(payload.error) || '알 수 없는 예약 엔진 오류입니다.'),
  };
}

function keptRunningText(policy: Partial<ClosePolicy>): string {
  return policy.warning?.trim() ? policy.warning : `활성 예약 ${policy.activeScheduleCount ?? 0}개가 있어 Quellorin을 계속 실행합니다.`;
}

// After the back end hid the window to the tray itself.
export function minimizedToTrayNotice(policy: Partial<ClosePolicy>): string {
  return `${keptRunningText(policy)} 패널에 있는 Quellorin 트레이 아이콘의 메뉴에서 다시 열 수 있습니다.`;
}

// When the page's own close request hides the window.
export function closeToTrayNotice(policy: Partial<ClosePolicy>): string {
  return `${keptRunningText(policy)} 패널의 트레이 아이콘 메뉴에서 다시 열 수 있습니다.`;
}

// After the back end minimised the window because the desktop shows no tray icon.
export const MINIMIZED_WITHOUT_TRAY_NOTICE = '트레이 아이콘을 표시할 수 없어 창을 최소화했습니다. 예약은 계속 실행됩니다.';

// The notice strip holds one text at a time. A notice with a topic stands for the latest of its
// kind: the next of that topic replaces it, also one with nothing to say (null), which takes it down
// and leaves any other notice standing. A server's creation is such a topic: what an earlier
// creation kept or moved is no word on the server made after it.
export type NoticeTopic = 'creation';

export interface Notice {
  text: string;
  topic?: NoticeTopic;
}

export function nextNotice(shown: Notice | null, text: string | null, topic?: NoticeTopic): Notice | null {
  if (text !== null) return topic ? { text, topic } : { text };
  return shown && topic && shown.topic === topic ? null : shown;
}
