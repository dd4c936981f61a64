// What the page pays for a core download's `download-progress` events (one per received piece, all
// of them sent): frame intervals and long tasks on the core tool while a JAR downloads from the
// local PaperMC service at this machine's speed, beside the same screen idle. A figure for the
// notes, never a pass or fail (it is written to the test artifacts); the test does check that the
// page received every event the back end sent.

import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { fakeServer } from './harness/dataHome';
import { collectSample, ratio, retained, sampleRow, startSampling } from './harness/frameSamples';
import { startHttpsService, type HttpsService } from './harness/httpsService';
import { routePaperBuilds } from './harness/papermc';
import { ARTIFACTS_DIR } from './harness/paths';
import { startSession, type Session } from './harness/session';

const IDLE_MS = 5_000;
// The JAR's size in MB (QUELLORIN_PROGRESS_JAR_MB, 20 by default; the benchmarks ask 100, the size
// of a real server JAR), made of stored random entries of 100 KB so that nothing shrinks it.
const JAR_MB = Number(process.env.QUELLORIN_PROGRESS_JAR_MB ?? 20);

let session: Session | undefined;
let service: HttpsService | undefined;
afterEach(async () => {
  await session?.close();
  await service?.close();
  session = service = undefined;
});

function bigJar(megabytes: number): Buffer {
  const folder = mkdtempSync(path.join(tmpdir(), 'quellorin-e2e-bigjar-'));
  try {
    const content = path.join(folder, 'content');
    mkdirSync(path.join(content, 'META-INF', 'libraries'), { recursive: true });
    writeFileSync(path.join(content, 'META-INF', 'MANIFEST.MF'), 'Manifest-Version: 1.0\r\nMain-Class: io.papermc.paperclip.Main\r\n\r\n');
    for (let i = 0; i < megabytes * 10; i++) writeFileSync(path.join(content, 'META-INF', 'libraries', `lib${i}.jar`), randomBytes(100_000));
    execFileSync('zip', ['-q', '-0', '-r', path.join(folder, 'out.jar'), '.'], { cwd: content });
    return readFileSync(path.join(folder, 'out.jar'));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

it('measures the page while a core download sends its progress events', { timeout: 300_000 }, async () => {
  const jar = bigJar(JAR_MB);
  service = await startHttpsService();
  routePaperBuilds(service, 'paper', '1.20.4', [41], jar);
  session = await startSession({
    hash: '#page=cores',
    env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile },
    servers: async (home) => [await fakeServer(home, 'paper1', 'done\n', { name: '야생' })],
  });
  const s = session;
  const { page } = s;
  await page.getByTestId('core-facts').getByText('Paper', { exact: true }).waitFor();
  // A listener of the event interface, as any subscriber would be: it counts what reaches the page.
  await page.evaluate(async () => {
    const w = window as unknown as Record<string, unknown> & { __QUELLORIN__: { listen(e: string, h: () => void): Promise<unknown> } };
    w.__quellorinProgressSeen = 0;
    await w.__QUELLORIN__.listen('download-progress', () => {
      (w.__quellorinProgressSeen as number)++;
    });
  });
  const seen = () => page.evaluate(() => (window as unknown as Record<string, number>).__quellorinProgressSeen);

  await startSampling(page);
  await wait(IDLE_MS);
  const idle = { ...(await collectSample(page)), ...(await retained(page)) };

  await startSampling(page);
  const started = Date.now();
  await page.getByRole('button', { name: '다시 다운로드', exact: true }).click();
  await expect.poll(() => page.getByTestId('core-result').innerText(), { timeout: 240_000 }).toBe('서버 코어를 다운로드했습니다.');
  const downloadMs = Date.now() - started;
  const during = { ...(await collectSample(page)), ...(await retained(page)) };

  const sent = s.driver.events.filter((event) => event.event === 'download-progress').length;
  await expect.poll(seen, { timeout: 60_000 }).toBe(sent);
  expect(sent).toBeGreaterThan(0);

  const text = [
    `core download on the core tool (${(jar.length / 1e6).toFixed(1)} MB JAR from the local PaperMC service): ` +
      `${sent} download-progress events in ${downloadMs} ms (${Math.round(sent / (downloadMs / 1000))} a second), all ${sent} received by the page`,
    sampleRow('core tool idle', idle),
    sampleRow('core tool downloading', during),
    `core tool p95 while downloading / idle: ${ratio(during.p95, idle.p95)}; long tasks while downloading: ${during.longTasks} (${during.longTaskMs.toFixed(0)} ms)`,
  ].join('\n');
  await mkdir(ARTIFACTS_DIR, { recursive: true });
  await writeFile(path.join(ARTIFACTS_DIR, 'download-progress.txt'), `${text}\n`);
  console.log(text);
});
