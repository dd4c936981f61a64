// The live console of the shown server: read back from its console log, then fed by its
// `server-log` events while it runs. Events are gathered and applied once per frame, so a flood of lines
// costs one render a frame, not one a line; the gathered lines are held to what the view keeps, so a
// burst of tens of thousands of events between two frames holds no more than that.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import { useShellEvent } from '../../lib/events';
import { useLatestValue } from '../../lib/latestValue';
import { appendConsoleLines, CONSOLE_LINE_LIMIT, ConsoleStore, replaceConsoleLines } from './consoleLines';

export interface LiveConsole {
  store: ConsoleStore;
  append(texts: string[]): void;
}

const nextFrame = (run: () => void): (() => void) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(run);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(run, 16);
  return () => clearTimeout(id);
};

// The lines of the last run stay after the server stops or fails (the console log holds that run
// until the next start), so a server that ends at once still shows why.
export function useConsole(serverId: string | null, status: string | null, actionInProgress: boolean): LiveConsole {
  const running = status === 'running';
  const [store] = useState(() => new ConsoleStore());
  const pending = useRef<string[]>([]);
  // Lines let go from the front of `pending` since the last frame.
  const skipped = useRef(0);
  const cancelFlush = useRef<(() => void) | null>(null);
  const accepting = useLatestValue({ serverId, live: running || actionInProgress });

  const flush = useCallback(() => {
    cancelFlush.current = null;
    const texts = pending.current;
    const before = skipped.current;
    pending.current = [];
    skipped.current = 0;
    store.update((current) => appendConsoleLines(current, texts, CONSOLE_LINE_LIMIT, before));
  }, [store]);

  const append = useCallback(
    (texts: string[]) => {
      const buffer = pending.current;
      for (const text of texts) buffer.push(text);
      // Only the newest lines could show; trimmed now and then, not at every line.
      if (buffer.length > 2 * CONSOLE_LINE_LIMIT) {
        const drop = buffer.length - CONSOLE_LINE_LIMIT;
        buffer.splice(0, drop);
        skipped.current += drop;
      }
      cancelFlush.current ??= nextFrame(flush);
    },
    [flush],
  );

  const dropPending = () => {
    pending.current = [];
    skipped.current = 0;
    cancelFlush.current?.();
    cancelFlush.current = null;
  };
  useEffect(() => dropPending, []);

  useShellEvent('server-log', (payload) => {
    const { serverId: shown, live } = accepting.current;
    if (!shown || !live || payload?.serverId !== shown || typeof payload.line !== 'string') return;
    if (payload.internal !== true) append([payload.line]);
  });

  // Another server's lines never show, not even until its log is read.
  useEffect(() => {
    dropPending();
    store.update((current) => replaceConsoleLines(current, []));
  }, [serverId, store]);

  // A start from this screen begins a new run: the last run's lines go.
  const startsNewRun = actionInProgress && !running;
  useEffect(() => {
    if (!startsNewRun) return;
    dropPending();
    store.update((current) => replaceConsoleLines(current, []));
  }, [startsNewRun, store]);

  // Each status of the shown server, and the end of an action of this screen, reads its console log
  // again: the current run while it runs, the run that ended (with its end notice) once it stopped
  // or failed. (A run that fails at once may end before the screen ever sees it running.)
  useEffect(() => {
    if (!serverId || status === null || startsNewRun) return;
    let current = true;
    api.readConsoleLog(serverId, 800).then(
      (lines) => {
        if (!current) return;
        dropPending();
        store.update((shown) => replaceConsoleLines(shown, Array.isArray(lines) ? lines : []));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [serverId, status, actionInProgress, startsNewRun, store]);

  return { store, append };
}
