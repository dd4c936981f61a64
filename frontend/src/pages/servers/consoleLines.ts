// The live console's lines: only the newest ones stay, each with a number that never repeats, so
// the view adds and drops rows without redrawing the rest.

export const CONSOLE_LINE_LIMIT = 800;

export interface ConsoleLine {
  id: number;
  text: string;
}

export interface ConsoleLines {
  lines: ConsoleLine[];
  nextId: number;
}

export const EMPTY_CONSOLE: ConsoleLines = { lines: [], nextId: 1 };

// `skipped` lines came before `texts` and were let go unseen (a burst's oldest): they count in the
// numbers all the same.
export function appendConsoleLines(
  current: ConsoleLines,
  texts: readonly string[],
  limit = CONSOLE_LINE_LIMIT,
  skipped = 0,
): ConsoleLines {
  if (texts.length === 0) return current;
  const first = current.nextId + skipped;
  const added = texts.slice(-limit).map((text, n, kept) => ({ id: first + texts.length - kept.length + n, text }));
  const lines = [...current.lines, ...added];
  return { lines: lines.length > limit ? lines.slice(-limit) : lines, nextId: first + texts.length };
}

// The lines as read back from the console log, in place of what was shown.
export function replaceConsoleLines(current: ConsoleLines, texts: readonly string[], limit = CONSOLE_LINE_LIMIT): ConsoleLines {
  return appendConsoleLines({ lines: [], nextId: current.nextId }, texts, limit);
}

// The shown lines outside React's state, so a flood re-renders the console view alone, not the
// whole screen around it.
export class ConsoleStore {
  private value: ConsoleLines = EMPTY_CONSOLE;
  private readonly listeners = new Set<() => void>();

  readonly get = (): ConsoleLines => this.value;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  update(change: (current: ConsoleLines) => ConsoleLines): void {
    const next = change(this.value);
    if (next === this.value) return;
    this.value = next;
    for (const listener of this.listeners) listener();
  }
}
