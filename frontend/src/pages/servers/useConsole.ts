// The live console of the shown server: read back from its console log while it runs, then fed by
// its `server-log` events. Events are gathered and applied once per frame, so a flood of lines
// costs one render a frame, not one a line.

import { useCallback, useEffect, useRef } from 'react';
import { api } from '../../lib/api';
import { useShellEvent } from '../../lib/events';
import { appendConsoleLines, ConsoleStore, replaceConsoleLines } from './consoleLines';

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

export function useConsole(serverId: string | null, running: boolean, actionInProgress: boolean): LiveConsole {
  const store = useRef(new ConsoleStore()).current;
  const pending = useRef<string[]>([]);
  const cancelFlush = useRef<(() => void) | null>(null);
  const accepting = useRef({ serverId, live: running || actionInProgress });
  accepting.current = { serverId, live: running || actionInProgress };

  const flush = useCallback(() => {
    cancelFlush.current = null;
    const texts = pending.current;
    pending.current = [];
    store.update((current) => appendConsoleLines(current, texts));
  }, [store]);

  const append = useCallback(
    (texts: string[]) => {
      pending.current.push(...texts);
      cancelFlush.current ??= nextFrame(flush);
    },
    [flush],
  );

  const dropPending = () => {
    pending.current = [];
    cancelFlush.current?.();
    cancelFlush.current = null;
  };
  useEffect(() => dropPending, []);

  useShellEvent('server-log', (payload) => {
    const { serverId: shown, live } = accepting.current;
    if (shown && live && payload?.serverId === shown && typeof payload.line === 'string') append([payload.line]);
  });

  // The shown server's lines come from its console log while it runs; a stopped server shows none.
  useEffect(() => {
    dropPending();
    store.update((current) => replaceConsoleLines(current, []));
    if (!serverId || !running) return;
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
  }, [serverId, running, store]);

  return { store, append };
}
