// The live console in the real window: a run of long and short lines, then the view read back
// from the newest line to the oldest. Reports what the view showed ("QTEST tour console ...").
import { button, report, runTour, until } from './tour.js';

const header = () => document.querySelector('header[aria-label="선택한 서버"]');
const tab = (text) => () => [...document.querySelectorAll('nav[aria-label="서버 관리 탭"] [role="tab"]')]
  .find((b) => b.textContent.trim() === text);
const view = () => document.querySelector('[data-testid="console-lines"]');
const rows = () => [...document.querySelectorAll('[data-console-line]')];
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

// The row under a point of the view ("row N").
function rowAt(y) {
  const box = view().getBoundingClientRect();
  const row = document.elementFromPoint(box.left + 40, y)?.closest('[data-console-line]');
  return row ? row.textContent.split(' ').slice(0, 2).join(' ') : null;
}

function check(what, seen, holds) {
  report(`console ${what} ${JSON.stringify(seen)}`);
  if (!holds) throw new Error(`${what}: ${JSON.stringify(seen)}`);
}

runTour([
  ['console-newest', async () => {
    (await until(() => button(document.querySelector('aside'), '서버'))).click();
    (await until(tab('콘솔'))).click();
    (await until(() => button(header(), '시작'))).click();
    await until(() => rows().at(-1)?.textContent.startsWith('row 1200 '), 2000);
    const v = view();
    v.scrollIntoView({ block: 'center' });
    await frame();
    const blocks = [...new Set(rows().map((row) => row.parentElement))];
    const seen = {
      rows: rows().length, ms: Math.round(performance.now()),
      bottom: rowAt(v.getBoundingClientRect().bottom - 16),
      gap: v.scrollHeight - v.scrollTop - v.clientHeight,
      blocks: blocks.length,
      deferred: blocks.filter((block) => getComputedStyle(block).contentVisibility === 'auto').length,
    };
    check('newest', seen, seen.rows === 800 && seen.bottom === 'row 1200' && seen.gap < 2 && seen.deferred > 0);
  }, () => view()],
  ['console-read-back', async () => {
    const v = view();
    const y = v.getBoundingClientRect().top + 20;
    // Scrolled up five rows' height at a time: the row at the top moves at most five rows a step,
    // never jumps, though the blocks above take their real heights as they come near.
    const jumps = [];
    let steps = 0;
    let before = rowAt(y);
    const first = before;
    while (v.scrollTop > 0 && steps < 5000) {
      v.scrollTop -= 100;
      await frame();
      const now = rowAt(y);
      const moved = Number(before?.split(' ')[1]) - Number(now?.split(' ')[1]);
      if (now && before && (moved < 0 || moved > 5)) jumps.push(`${before} -> ${now}`);
      before = now;
      steps++;
    }
    check('read-back', { first, last: rowAt(y), steps, jumps: jumps.slice(0, 5) }, jumps.length === 0 && rowAt(y) === 'row 401');
  }, () => view()?.scrollTop === 0],
  ['console-selected', async () => {
    // Back at the newest line, every row selected: the text to copy holds every kept line, those
    // of blocks not drawn at the time too.
    const v = view();
    v.scrollTop = v.scrollHeight;
    await frame();
    const range = document.createRange();
    range.setStartBefore(rows()[0]);
    range.setEndAfter(rows().at(-1));
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    await frame();
    const lines = getSelection().toString().split('\n').filter((line) => line.startsWith('row '));
    const name = (line) => line?.split(' ').slice(0, 2).join(' ');
    const seen = { lines: lines.length, first: name(lines[0]), last: name(lines.at(-1)) };
    check('selected', seen, seen.lines === 800 && seen.first === 'row 401' && seen.last === 'row 1200');
  }, () => getSelection().toString().length > 0],
]);
