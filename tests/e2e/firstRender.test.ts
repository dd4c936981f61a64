// How long the frame takes to show a registry of 200 servers (QUELLORIN_RENDER_SERVERS; the
// benchmarks ask 1,000), beside the same frame with no server, and the page's JS heap once shown.
// A figure for the notes, never a pass or fail: it is written to the test artifacts.

import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { serverRecord } from './harness/dataHome';
import { ARTIFACTS_DIR } from './harness/paths';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

const COUNT = Number(process.env.QUELLORIN_RENDER_SERVERS ?? 200);

// Starts the page on a registry of `count` servers; how long until it shows them, and its heap.
async function firstRender(count: number) {
  session = await startSession({
    servers: (home) =>
      Array.from({ length: count }, (_, n) =>
        serverRecord(home, `server-${n}`, { name: `서버 ${n}`, lastStartedAt: n % 3 ? null : '2025-05-01T10:00:00+09:00' }),
      ),
  });
  const s = session;
  const first = () => s.bridge!.invocations.find((call) => call.command === 'list_servers');
  await expect.poll(() => first()?.answer, { timeout: 60_000 }).toBeDefined();
  const answer = first()!.answer!;
  if ('error' in answer && answer.error === 'command list_servers not found') return undefined;

  await s.page.locator(`[data-server-count="${count}"]`).waitFor({ timeout: 60_000 });
  const timing = await s.page.evaluate(() => {
    const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming;
    return { shown: performance.now(), domContentLoaded: navigation.domContentLoadedEventEnd };
  });
  const cdp = await s.page.context().newCDPSession(s.page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  const heapMb = (metrics.find((metric) => metric.name === 'JSHeapUsedSize')?.value ?? 0) / (1024 * 1024);
  await session.close();
  session = undefined;
  return { ...timing, heapMb };
}

it(`renders the frame with ${COUNT} servers`, { timeout: 180_000 }, async ({ skip }) => {
  const anchor = await firstRender(0);
  const shown = await firstRender(COUNT);
  if (!anchor || !shown) return skip('the driver has no list_servers yet');
  const line = (count: number, t: { shown: number; domContentLoaded: number; heapMb: number }) =>
    `frame first render with ${count} servers: ${t.shown.toFixed(0)} ms after navigation start ` +
    `(DOMContentLoaded at ${t.domContentLoaded.toFixed(0)} ms), JS heap ${t.heapMb.toFixed(1)} MB`;
  const text = `${line(COUNT, shown)}\n${line(0, anchor)}\n` +
    `with ${COUNT} / without data: ${(shown.shown / anchor.shown).toFixed(2)}× the time, ${(shown.heapMb / anchor.heapMb).toFixed(2)}× the heap\n`;
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  await writeFile(path.join(ARTIFACTS_DIR, 'frame-first-render.txt'), text);
  console.log(text.trim());
});
