// How long the frame takes to show a registry of 200 servers. A figure for the notes, never a pass
// or fail: it is written to the test artifacts.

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

it('renders the frame with 200 servers', async ({ skip }) => {
  session = await startSession({
    servers: (home) =>
      Array.from({ length: 200 }, (_, n) =>
        serverRecord(home, `server-${n}`, { name: `서버 ${n}`, lastStartedAt: n % 3 ? null : '2025-05-01T10:00:00+09:00' }),
      ),
  });
  const s = session;
  const first = () => s.bridge!.invocations.find((call) => call.command === 'list_servers');
  await expect.poll(() => first()?.answer).toBeDefined();
  const answer = first()!.answer!;
  if ('error' in answer && answer.error === 'command list_servers not found') skip('the driver has no list_servers yet');

  await s.page.locator('[data-server-count="200"]').waitFor();
  const timing = await s.page.evaluate(() => {
    const navigation = performance.getEntriesByType('navigation')[0] as PerformanceNavigationTiming;
    return { shown: performance.now(), domContentLoaded: navigation.domContentLoadedEventEnd };
  });
  const line = `frame first render with 200 servers: ${timing.shown.toFixed(0)} ms after navigation start ` +
    `(DOMContentLoaded at ${timing.domContentLoaded.toFixed(0)} ms)\n`;
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  await writeFile(path.join(ARTIFACTS_DIR, 'frame-first-render.txt'), line);
  console.log(line.trim());
});
