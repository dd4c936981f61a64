// Closing the window and exiting with active schedules: the steps, with everything they touch
// passed in, so the frame and the tests drive the same code.

import { failureText, rejectionText } from '../lib/errors';
import type { ClosePolicy } from '../lib/types';
import { closeToTrayNotice } from './messages';
import type { Question } from './questions';

export interface ExitDeps {
  confirm(question: Question): boolean | Promise<boolean>;
  notice(text: string): void;
  setExiting(exiting: boolean): void;
}

export interface CloseDeps extends ExitDeps {
  getClosePolicy(): Promise<ClosePolicy>;
  runningServerCount(): Promise<number>;
  hideMainWindowToTray(): Promise<unknown>;
  // A notice of where the window went, taken down once it is back (the plain notice without it).
  windowGone?(text: string): void;
  exitApp(): Promise<unknown>;
  // Closes the page's window when the back end could not end the program.
  closeWindow(): void;
}

const withDetail = (text: string, reason: unknown) => {
  const detail = rejectionText(reason);
  return detail ? `${text}: ${detail}` : `${text}.`;
};

async function exitProgram(deps: CloseDeps) {
  deps.setExiting(true);
  try {
    await deps.exitApp();
  } catch {
    deps.closeWindow();
  }
}

// Runs after the close has been held back.
export async function handleCloseRequest(deps: CloseDeps): Promise<void> {
  let count: number;
  try {
    const policy = await deps.getClosePolicy().catch(() => null);
    if (policy?.shouldMinimizeToTray) {
      (deps.windowGone ?? deps.notice)(closeToTrayNotice(policy));
      try {
        await deps.hideMainWindowToTray();
      } catch (reason) {
        deps.notice(withDetail('Quellorin을 트레이로 숨기지 못했습니다', reason));
      }
      return;
    }
    count = typeof policy?.runningServerCount === 'number' ? policy.runningServerCount : await deps.runningServerCount();
  } catch (reason) {
    const exit = await deps.confirm({
      text: '서버 상태 확인에 실패했습니다.\n\n그래도 Quellorin을 종료할까요?\n실행 중인 서버가 있으면 자동 종료를 한 번 더 시도합니다.',
      confirmLabel: '종료',
      destructive: true,
    });
    if (exit) await exitProgram(deps);
    else deps.notice(withDetail('프로그램 종료 전 서버 상태 확인에 실패했습니다', reason));
    return;
  }

  if (count > 0) {
    const exit = await deps.confirm({
      text: `실행 중인 서버가 ${count}개 있습니다.\n\nQuellorin을 그냥 종료하면 서버를 더 이상 제어할 수 없습니다.\n서버를 먼저 종료하고 프로그램을 닫을까요?`,
      confirmLabel: '서버 종료 후 닫기',
      destructive: true,
    });
    if (!exit) {
      deps.notice('실행 중인 서버가 있어 프로그램 종료를 취소했습니다. 서버를 먼저 종료해 주세요.');
      return;
    }
    deps.notice('실행 중인 서버를 종료한 뒤 프로그램을 닫는 중입니다.');
  }
  await exitProgram(deps);
}

export interface ExitCompletelyDeps extends ExitDeps {
  exitAppCompletely(confirmActiveSchedules: boolean): Promise<unknown>;
}

// The tray's exit item with active schedules asks the page first.
export async function confirmExitWithSchedules(activeScheduleCount: number, deps: ExitCompletelyDeps): Promise<void> {
  const exit = await deps.confirm({
    text: `활성 예약이 ${activeScheduleCount}개 있습니다.\n\nQuellorin을 완전히 종료하면 활성 예약이 모두 해제되고 더 이상 실행되지 않습니다. 그래도 완전히 종료할까요?`,
    confirmLabel: '완전히 종료',
    destructive: true,
  });
  if (!exit) {
    deps.notice('완전 종료를 취소했습니다. Quellorin은 트레이에서 예약을 계속 실행합니다.');
    return;
  }
  deps.setExiting(true);
  try {
    await deps.exitAppCompletely(true);
  } catch (reason) {
    deps.setExiting(false);
    deps.notice(failureText(reason, 'Quellorin을 완전히 종료하지 못했습니다.'));
  }
}
