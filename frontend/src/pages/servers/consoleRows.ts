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
