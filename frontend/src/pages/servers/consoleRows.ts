// What the live console's view changes when its lines change: lines keep their numbers and only
// ever arrive at the end, so the rows to drop are the oldest shown and the rows to add are the
// lines newer than the newest shown. A flood then costs each frame its new rows alone.

import type { ConsoleLine } from './consoleLines';

export interface RowChange {
  // How many of the oldest rows go.
  drop: number;
  // The lines to append as rows, oldest first.
  add: readonly ConsoleLine[];
}

// `shown` are the ids of the rows on screen, oldest first.
export function rowChange(shown: readonly number[], lines: readonly ConsoleLine[]): RowChange {
  if (lines.length === 0) return { drop: shown.length, add: [] };
  const first = lines[0].id;
  let drop = 0;
  while (drop < shown.length && shown[drop] < first) drop++;
  const newest = drop < shown.length ? shown[shown.length - 1] : 0;
  let from = lines.length;
  while (from > 0 && lines[from - 1].id > newest) from--;
  return { drop, add: lines.slice(from) };
}

// The rows are held in blocks; every block but the newest few is drawn only when it comes near the
// view (content-visibility), so a flood styles and lays out the rows at the bottom alone, not the
// hundreds a frame that scroll out of sight at once. Blocks only go at the front and open at the end.
export const BLOCK_ROWS = 50;
// The newest blocks stay drawn: together they hold more rows than the view shows, so what is on
// screen at the bottom never waits for a block's first drawing.
export const LIVE_BLOCKS = 2;

export interface Blocks {
  // How many rows each block holds, oldest first.
  sizes: readonly number[];
  // How many of the oldest blocks are drawn only near the view.
  deferred: number;
}

export const NO_BLOCKS: Blocks = { sizes: [], deferred: 0 };

export interface BlockChange {
  // The oldest whole blocks that go.
  dropBlocks: number;
  // Then the rows that go from the front of the oldest block left.
  dropRows: number;
  // The first new rows, appended to the newest block left.
  fill: number;
  // The sizes of the blocks opened after it for the other new rows, oldest first.
  open: number[];
  // The blocks (by place in `next`) drawn only near the view from now on: [from, to).
  defer: { from: number; to: number };
  next: Blocks;
}

// `drop` oldest rows go and `add` rows arrive (a rowChange).
export function blockChange(current: Blocks, drop: number, add: number, blockRows = BLOCK_ROWS, live = LIVE_BLOCKS): BlockChange {
  const sizes = [...current.sizes];
  let dropBlocks = 0;
  let rest = drop;
  while (dropBlocks < sizes.length && rest >= sizes[dropBlocks]) rest -= sizes[dropBlocks++];
  const kept = sizes.slice(dropBlocks);
  if (kept.length > 0) kept[0] -= rest;
  const dropRows = kept.length > 0 ? rest : 0;
  const room = kept.length > 0 ? blockRows - kept[kept.length - 1] : 0;
  const fill = Math.max(0, Math.min(room, add));
  if (kept.length > 0) kept[kept.length - 1] += fill;
  const open: number[] = [];
  for (let left = add - fill; left > 0; left -= blockRows) open.push(Math.min(blockRows, left));
  const nextSizes = [...kept, ...open];
  const deferred = Math.max(0, nextSizes.length - live);
  const from = Math.max(0, current.deferred - dropBlocks);
  return {
    dropBlocks,
    dropRows,
    fill,
    open,
    defer: { from, to: Math.max(from, deferred) },
    next: { sizes: nextSizes, deferred },
  };
}
