import { describe, expect, it } from 'vitest';
import { appendConsoleLines, EMPTY_CONSOLE, replaceConsoleLines, type ConsoleLines } from './consoleLines';
import { blockChange, NO_BLOCKS, rowChange, type Blocks } from './consoleRows';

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

describe('the console blocks', () => {
  const blocks = (sizes: number[], deferred: number): Blocks => ({ sizes, deferred });
  // Blocks of 4 rows, the newest 2 drawn.
  it.each([
    ['the first rows open blocks, the newest two drawn', NO_BLOCKS, 0, 10,
      { dropBlocks: 0, dropRows: 0, fill: 0, open: [4, 4, 2], defer: { from: 0, to: 1 }, next: blocks([4, 4, 2], 1) }],
    ['a few rows fill the newest block', blocks([4, 2], 0), 0, 1,
      { dropBlocks: 0, dropRows: 0, fill: 1, open: [], defer: { from: 0, to: 0 }, next: blocks([4, 3], 0) }],
    ['a full newest block opens another; the one two back is deferred', blocks([4, 4], 0), 0, 3,
      { dropBlocks: 0, dropRows: 0, fill: 0, open: [3], defer: { from: 0, to: 1 }, next: blocks([4, 4, 3], 1) }],
    ['the oldest rows go whole blocks first, then from the front of the next', blocks([4, 4, 4, 1], 2), 6, 6,
      { dropBlocks: 1, dropRows: 2, fill: 3, open: [3], defer: { from: 1, to: 2 }, next: blocks([2, 4, 4, 3], 2) }],
    ['a burst replaces every row', blocks([4, 4, 4], 1), 12, 9,
      { dropBlocks: 3, dropRows: 0, fill: 0, open: [4, 4, 1], defer: { from: 0, to: 1 }, next: blocks([4, 4, 1], 1) }],
    ['the view emptied', blocks([4, 4, 4], 1), 12, 0,
      { dropBlocks: 3, dropRows: 0, fill: 0, open: [], defer: { from: 0, to: 0 }, next: blocks([], 0) }],
    ['a trimmed block that is also the newest takes the new rows', blocks([4], 0), 3, 2,
      { dropBlocks: 0, dropRows: 3, fill: 2, open: [], defer: { from: 0, to: 0 }, next: blocks([3], 0) }],
  ])('%s', (_, current, drop, add, expected) => {
    expect(blockChange(current, drop, add, 4, 2)).toEqual(expected);
  });

  it('hold every kept line, in full blocks but the oldest and newest, all but the newest two deferred', () => {
    let lines = EMPTY_CONSOLE;
    let shown: number[] = [];
    let current = NO_BLOCKS;
    const deferred = new Set<number>();
    let blockIds: number[] = [];
    let nextBlock = 0;
    const steps = [3, 1, 7, 0, 30, 2, 13, 5, 60, 1, 4, 25, 9];
    for (const [n, count] of steps.entries()) {
      lines = n === 9 ? replaceConsoleLines(lines, texts(count)) : appendConsoleLines(lines, texts(count), 20);
      const change = rowChange(shown, lines.lines);
      const plan = blockChange(current, change.drop, change.add.length, 6, 2);
      blockIds = blockIds.slice(plan.dropBlocks);
      blockIds.push(...plan.open.map(() => nextBlock++));
      for (let k = plan.defer.from; k < plan.defer.to; k++) {
        expect(deferred.has(blockIds[k])).toBe(false);
        deferred.add(blockIds[k]);
      }
      current = plan.next;
      shown = [...shown.slice(change.drop), ...change.add.map((line) => line.id)];
      const sizes = current.sizes;
      expect(sizes.reduce((sum, size) => sum + size, 0)).toBe(lines.lines.length);
      expect(sizes.every((size) => size >= 1 && size <= 6)).toBe(true);
      expect(sizes.slice(1, -1).every((size) => size === 6)).toBe(true);
      expect(current.deferred).toBe(Math.max(0, sizes.length - 2));
      expect(blockIds.map((id) => deferred.has(id))).toEqual(sizes.map((_, k) => k < current.deferred));
    }
  });
});
