// How the live console holds up while a server floods it: frame intervals, long tasks, JS heap and
// DOM nodes, beside two anchors in the same run (the screen with the server idle, and a bare page
// appending the same stream to a capped <pre>). A figure for the notes, never a pass or fail: it is
// written to the test artifacts.

import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, expect, it } from 'vitest';
import { installBridge } from './harness/bridge';
import { fakeServer } from './harness/dataHome';
import { collectSample as collect, ratio, retained, sampleRow as row, startSampling } from './harness/frameSamples';
import { ARTIFACTS_DIR } from './harness/paths';
import { startSession, type Session } from './harness/session';

const IDLE_MS = 5_000;
const FLOOD_MS = 30_000;
// About 3,000 lines a second for 30 s (QUELLORIN_FLOOD_LINES a step of 30 ms, 100 by default; the
// benchmarks ask 600, about 20,000 a second), after a quiet start that leaves room for the idle anchor.
const FLOOD_LINES = Number(process.env.QUELLORIN_FLOOD_LINES ?? 100);
const FLOOD_SCRIPT = `done\nsleep 9000\n${`flood ${FLOOD_LINES}\nsleep 30\n`.repeat(1_000)}`;

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Idle for a while, then the flood in two parts: what the first 5 s and the whole 30 s show.
async function measureFlood(page: Page, floodStarted: () => Promise<void>) {
  await startSampling(page);
  await wait(IDLE_MS);
  const idle = { ...(await collect(page)), ...(await retained(page)) };
  await floodStarted();
  await startSampling(page);
  await wait(5_000);
  const early = { ...(await collect(page)), ...(await retained(page)) };
  await startSampling(page);
  await wait(FLOOD_MS - 5_000);
  const late = { ...(await collect(page)), ...(await retained(page)) };
  return { idle, early, late };
}

const BARE_PAGE = `<!doctype html><meta charset="utf-8"><pre id="out"></pre><script>
const out = document.getElementById('out');
window.__QUELLORIN__.listen('server-log', (payload) => {
  out.append(payload.line + '\\n');
  while (out.childNodes.length > 800) out.firstChild.remove();
});
</script>`;

it('measures the live console under a flood', { timeout: 300_000 }, async () => {
  let folder = '';
  session = await startSession({
    servers: async (home) => {
      const record = await fakeServer(home, 'flood', FLOOD_SCRIPT);
      folder = record.path as string;
      return [record];
    },
  });
  const s = session;
  const { page } = s;
  await page.locator('[data-servers-loaded="true"]').waitFor();
  await page.locator('aside').getByRole('button', { name: '서버' }).click();
  await page.getByRole('tab', { name: '콘솔' }).click();
  await page.locator('header[aria-label="선택한 서버"]').getByRole('button', { name: '시작', exact: true }).click();
  await expect.poll(() => page.locator('[data-console-line]').count(), { timeout: 60_000 }).toBeGreaterThan(0);

  const screen = await measureFlood(page, () =>
    expect.poll(() => page.locator('[data-console-line]').last().textContent(), { timeout: 60_000 }).toMatch(/^flood line/),
  );
  const floodLines = s.driver.events.filter((event) => event.event === 'server-log').length;

  // The bare anchor, fed by the same stream once the server runs again.
  const context = page.context();
  await page.close();
  await s.driver.call('stop_server', { serverId: 'flood' });
  await expect.poll(async () => {
    const list = (await s.driver.call('list_servers')) as { id: string; status: string }[];
    return list.find((server) => server.id === 'flood')?.status;
  }, { timeout: 60_000 }).toBe('stopped');
  const bare = await context.newPage();
  await installBridge(bare, s.driver);
  await bare.route('http://bare.test/', (route) => route.fulfill({ body: BARE_PAGE, contentType: 'text/html' }));
  await bare.goto('http://bare.test/');
  await s.driver.call('start_server', { serverId: 'flood' });
  const anchor = await measureFlood(bare, () =>
    expect.poll(() => bare.locator('#out').evaluate((el) => el.textContent ?? ''), { timeout: 60_000 }).toContain('flood line'),
  );

  const text = [
    `live console under a flood (fake server in ${path.basename(folder)}: ${FLOOD_LINES} lines every 30 ms for 30 s; ${floodLines} server-log events in the screen's run)`,
    row('screen idle', screen.idle),
    row('screen flood 0-5 s', screen.early),
    row('screen flood 5-30 s', screen.late),
    row('bare <pre> idle', anchor.idle),
    row('bare <pre> 0-5 s', anchor.early),
    row('bare <pre> 5-30 s', anchor.late),
    `screen p95 under flood / idle: ${ratio(screen.late.p95, screen.idle.p95)} (aim: within 1.5)`,
    `screen's longest task under flood: ${Math.max(screen.early.longestTaskMs, screen.late.longestTaskMs).toFixed(0)} ms (aim: none over 100)`,
    `screen p95 / bare p95 under flood: ${ratio(screen.late.p95, anchor.late.p95)}`,
    `screen heap at 30 s / at 5 s: ${ratio(screen.late.heapMb, screen.early.heapMb)}; DOM nodes at 30 s / at 5 s: ${ratio(screen.late.nodes, screen.early.nodes)}`,
  ].join('\n');
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  await writeFile(path.join(ARTIFACTS_DIR, 'console-flood.txt'), `${text}\n`);
  console.log(text);
});
