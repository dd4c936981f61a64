// The back end's events the page listens to. Outside the shell there are none; every subscription
// is released when the view that made it goes away.

import { useEffect, useRef } from 'react';
import { desktopBridge, type Unlisten } from './bridge';
import type { ClosePolicy } from './types';

export interface ServerStatusEvent {
  serverId: string;
  status: string;
  at: string;
}

export interface ServerLogEvent {
  serverId: string;
  line: string;
  at: string;
  // An answer to a "list" the program sent itself: kept in the log, left out of the console.
  internal?: boolean;
}

export interface MarketDownloadProgressEvent {
  serverId: string;
  projectId: string;
  displayName: string;
  downloadedBytes: number;
  totalBytes: number | null;
  percent: number | null;
  stage: string;
}

// A core download's progress (a server's creation or its core tool); `progress` is a percent.
export interface DownloadProgressEvent {
  serverId: string;
  label: string;
  progress: number;
}

export interface ScheduleRunFinishedEvent {
  serverId?: string;
  action?: string;
  status?: string;
  error?: string | null;
  message?: string | null;
  [key: string]: unknown;
}

// Sent before `delete_server`'s reply when a full deletion left items that are not the server's.
export interface ServerFilesKeptEvent {
  serverId: string;
  count: number;
  folder: string;
}

// Sent before `delete_server`'s reply when the server's folder was a link: the link alone went, and
// `target` is where it led (`folderExists` false for a link that led to no folder).
export interface ServerFolderLinkKeptEvent {
  serverId: string;
  target: string;
  folderExists: boolean;
}

export interface ScheduleEngineErrorEvent {
  scheduleId?: string | null;
  error?: string | null;
}

export interface ShellEventPayloads {
  'server-status': ServerStatusEvent;
  'server-log': ServerLogEvent;
  'market-download-progress': MarketDownloadProgressEvent;
  'download-progress': DownloadProgressEvent;
  'schedule-run-finished': ScheduleRunFinishedEvent;
  'schedule-engine-error': ScheduleEngineErrorEvent;
  'server-files-kept': ServerFilesKeptEvent;
  'server-folder-link-kept': ServerFolderLinkKeptEvent;
  'scheduler-minimized-to-tray': ClosePolicy;
  'scheduler-window-minimized': ClosePolicy;
  'scheduler-status-requested': Record<string, unknown>;
  'scheduler-exit-confirmation-required': ClosePolicy;
}

export type ShellEventName = keyof ShellEventPayloads;

const noop: Unlisten = () => {};

export async function listenEvent<E extends ShellEventName>(
  event: E,
  handler: (payload: ShellEventPayloads[E]) => void,
): Promise<Unlisten> {
  const bridge = desktopBridge();
  if (!bridge) return noop;
  return bridge.listen(event, (payload) => handler(payload as ShellEventPayloads[E]));
}

// Subscribes while the calling component is mounted. The newest handler is always the one called,
// so a re-render does not subscribe again; `onError` hears a failed subscription.
export function useShellEvent<E extends ShellEventName>(
  event: E,
  handler: (payload: ShellEventPayloads[E]) => void,
  onError?: (reason: unknown) => void,
): void {
  const handlerRef = useRef(handler);
  const onErrorRef = useRef(onError);
  useEffect(() => {
    handlerRef.current = handler;
    onErrorRef.current = onError;
  });

  useEffect(() => {
    let released = false;
    let unlisten: Unlisten | undefined;
    listenEvent(event, (payload) => {
      if (!released) handlerRef.current(payload);
    }).then(
      (stop) => {
        // The view may have gone while the subscription was being made.
        if (released) stop();
        else unlisten = stop;
      },
      (reason) => {
        if (!released) onErrorRef.current?.(reason);
      },
    );
    return () => {
      released = true;
      unlisten?.();
    };
  }, [event]);
}
