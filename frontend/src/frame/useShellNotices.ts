// The back end's frame events: a server's status reloads the list; a schedule's run or its
// engine's error shows a toast and has the schedule views read again; the tray's events show a
// notice or open the automation screen; the exit confirmation and the window's close request.

import { useCallback, useEffect, useMemo, useRef } from 'react';
import { api } from '../lib/api';
import { desktopBridge } from '../lib/bridge';
import { failureText } from '../lib/errors';
import { useShellEvent } from '../lib/events';
import type { ServerInstance } from '../lib/types';
import { confirmExitWithSchedules, handleCloseRequest, type CloseDeps } from './closeFlow';
import { MINIMIZED_WITHOUT_TRAY_NOTICE, minimizedToTrayNotice, scheduleEngineErrorToast, scheduleRunToast, type Toast } from './messages';
import { ask } from './questions';
import { useWindowBack } from './useWindowBack';

export function useShellNotices({ servers, reloadServers, openAutomation, notice, clearNotice, toast, scheduleEvent }: {
  servers: ServerInstance[];
  reloadServers(): Promise<void>;
  openAutomation(): void;
  notice(text: string): void;
  // Takes the notice down when it still shows this text.
  clearNotice(text: string): void;
  toast(toast: Toast): void;
  // A schedule event came: the schedule views read again.
  scheduleEvent(): void;
}) {
  const exiting = useRef(false);
  const exitDeps = useMemo(
    () => ({
      confirm: ask,
      notice,
      setExiting: (value: boolean) => {
        exiting.current = value;
      },
    }),
    [notice],
  );

  const watchFailed = (fallback: string) => (reason: unknown) => notice(failureText(reason, fallback));
  const scheduleEventDone = () => {
    scheduleEvent();
    void reloadServers();
  };
  useShellEvent('server-status', () => void reloadServers(), watchFailed('서버 상태 감시를 준비하지 못했습니다.'));
  useShellEvent(
    'schedule-run-finished',
    (payload) => {
      toast(scheduleRunToast(payload ?? {}, servers));
      scheduleEventDone();
    },
    watchFailed('자동화 작업 알림을 준비하지 못했습니다.'),
  );
  useShellEvent(
    'schedule-engine-error',
    (payload) => {
      toast(scheduleEngineErrorToast(payload ?? {}));
      scheduleEventDone();
    },
    watchFailed('자동화 작업 알림을 준비하지 못했습니다.'),
  );
  // The notice that the window went to the tray or the taskbar says where it is; once the window
  // is back in front of the user it has said all it had to.
  const windowNotice = useRef<string | null>(null);
  const windowGone = useCallback((text: string) => {
    windowNotice.current = text;
    notice(text);
  }, [notice]);
  useWindowBack(useCallback(() => {
    const text = windowNotice.current;
    if (!text) return;
    windowNotice.current = null;
    clearNotice(text);
  }, [clearNotice]));

  const trayFailed = watchFailed('트레이 동작을 준비하지 못했습니다.');
  useShellEvent('scheduler-minimized-to-tray', (payload) => windowGone(minimizedToTrayNotice(payload ?? {})), trayFailed);
  useShellEvent('scheduler-window-minimized', () => windowGone(MINIMIZED_WITHOUT_TRAY_NOTICE), trayFailed);
  useShellEvent('scheduler-status-requested', openAutomation, trayFailed);
  useShellEvent(
    'scheduler-exit-confirmation-required',
    (payload) =>
      void confirmExitWithSchedules(payload?.activeScheduleCount ?? 0, {
        ...exitDeps,
        exitAppCompletely: (confirm) => api.exitAppCompletely(confirm),
      }),
    trayFailed,
  );

  // The window's close request.
  useEffect(() => {
    const bridge = desktopBridge();
    if (!bridge) return;
    const deps: CloseDeps = {
      ...exitDeps,
      getClosePolicy: () => api.getClosePolicy(),
      runningServerCount: () => api.runningServerCount(),
      hideMainWindowToTray: () => api.hideMainWindowToTray(),
      windowGone,
      exitApp: () => api.exitApp(),
      closeWindow: () => window.close(),
    };
    let released = false;
    let release: (() => void) | undefined;
    bridge
      .onCloseRequested((event) => {
        if (exiting.current) return;
        event.preventDefault();
        void handleCloseRequest(deps);
      })
      .then(
        (stop) => {
          if (released) stop();
          else release = stop;
        },
        (reason) => {
          if (!released) notice(failureText(reason, '트레이 동작을 준비하지 못했습니다.'));
        },
      );
    return () => {
      released = true;
      release?.();
    };
  }, [exitDeps, notice, windowGone]);
}
