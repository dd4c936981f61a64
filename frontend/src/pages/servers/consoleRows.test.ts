import { describe, expect, it } from 'vitest';
import { appendConsoleLines, EMPTY_CONSOLE, replaceConsoleLines, type ConsoleLines } from './consoleLines';
import { rowChange } from './consoleRows';

// Applies the changes as the view does, to ids.
function follow(steps: ((current: ConsoleLines) => ConsoleLines)[]) {
  let lines = EMPTY_CONSOLE;
  let shown: number[] = [];
  const changes: { drop: number; add: number }[] = [];
  for (const step of steps) {
    lines = step(lines);
    const change = rowChange(shown, lines.lines);
    changes.push({ drop: change.drop, add: change.add.length });
    shown = [...shown.slice(change.drop), ...change.add.map((line) => line.id)];
    expect(shown).toEqual(lines.lines.map((line) => line.id));
  }
  return changes;
}

const texts = (n: number) => Array.from({ length: n }, (_, i) => `line ${i}`);

describe('the console rows', () => {
  it.each([
    ['lines added below the limit', [(c: ConsoleLines) => appendConsoleLines(c, texts(3)), (c: ConsoleLines) => appendConsoleLines(c, texts(2))],
      [{ drop: 0, add: 3 }, { drop: 0, add: 2 }]],
    ['a flood past the limit drops the oldest', [(c: ConsoleLines) => appendConsoleLines(c, texts(5), 6), (c: ConsoleLines) => appendConsoleLines(c, texts(4), 6)],
      [{ drop: 0, add: 5 }, { drop: 3, add: 4 }]],
    ['one frame with more lines than the view holds', [(c: ConsoleLines) => appendConsoleLines(c, texts(4), 6), (c: ConsoleLines) => appendConsoleLines(c, texts(20), 6)],
      [{ drop: 0, add: 4 }, { drop: 4, add: 6 }]],
    ['the log read back in place of what was shown', [(c: ConsoleLines) => appendConsoleLines(c, texts(4)), (c: ConsoleLines) => replaceConsoleLines(c, texts(2))],
      [{ drop: 0, add: 4 }, { drop: 4, add: 2 }]],
    ['the view emptied', [(c: ConsoleLines) => appendConsoleLines(c, texts(4)), (c: ConsoleLines) => replaceConsoleLines(c, [])],
      [{ drop: 0, add: 4 }, { drop: 4, add: 0 }]],
    ['nothing new', [(c: ConsoleLines) => appendConsoleLines(c, texts(2)), (c: ConsoleLines) => appendConsoleLines(c, [])],
      [{ drop: 0, add: 2 }, { drop: 0, add: 0 }]],
  ])('%s', (_, steps, expected) => {
    expect(follow(steps)).toEqual(expected);
  });
});
