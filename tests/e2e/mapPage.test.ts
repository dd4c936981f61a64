// The QuellorinMap plugin's own map page in Chromium: the built plugin runs in the plugin host
// (tests/fixtures/plugin-host) on a free port, and the page, loaded from the plugin, draws the
// sampled world and the online players, their names apart, without a console error.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, expect, it } from 'vitest';
import { newBrowserContext } from './harness/browser';
import { ARTIFACTS_DIR, BUILD_DIR } from './harness/paths';

const HOST_JAR = path.join(BUILD_DIR, 'tests', 'fixtures', 'fake-server.jar');
const PLUGIN_JAR = path.join(BUILD_DIR, 'map-plugin', 'QuellorinMap.jar');

let host: ChildProcessWithoutNullStreams | undefined;
let folder: string | undefined;
afterEach(async () => {
  if (host && host.exitCode === null) {
    host.stdin.end('stop\n');
    await new Promise((resolve) => host!.once('exit', resolve));
  }
  host = undefined;
  if (folder) await rm(folder, { recursive: true, force: true });
  folder = undefined;
});

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

// Starts the host and resolves once its plugins are enabled.
function startHost(plugins: string): Promise<ChildProcessWithoutNullStreams> {
  const child = spawn('java', ['-cp', HOST_JAR, 'pluginhost.HostMain', plugins]);
  let out = '';
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('plugin-host: ready')) resolve(child);
    });
    child.once('exit', (code) => reject(new Error(`plugin host ended (${code}): ${out}`)));
  });
}

it('the map page draws the world and the players, their names apart', async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'quellorin-map-page-'));
  const plugins = path.join(folder, 'plugins');
  await mkdir(path.join(plugins, 'QuellorinMap'), { recursive: true });
  await copyFile(PLUGIN_JAR, path.join(plugins, 'QuellorinMap.jar'));
  const port = await freePort();
  await writeFile(path.join(plugins, 'QuellorinMap', 'config.yml'), `web-port: ${port}\n`);
  host = await startHost(plugins);
  // Two players a few blocks apart: their names would cover each other where they stand.
  host.stdin.write('join Steve\njoin Alex\n');

  const context = await newBrowserContext();
  try {
    const page = await context.newPage();
    // Where the page writes each name on the canvas, the box its text takes.
    await page.addInitScript(() => {
      const labels: Record<string, { left: number; right: number; top: number; bottom: number }> = {};
      (window as unknown as { labels: typeof labels }).labels = labels;
      const fillText = CanvasRenderingContext2D.prototype.fillText;
      CanvasRenderingContext2D.prototype.fillText = function (text: string, x: number, y: number, maxWidth?: number) {
        const metrics = this.measureText(text);
        labels[text] = { left: x, right: x + metrics.width, top: y - metrics.actualBoundingBoxAscent, bottom: y + metrics.actualBoundingBoxDescent };
        return fillText.call(this, text, x, y, maxWidth);
      };
    });
    const problems: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(message.text());
    });
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(`http://127.0.0.1:${port}/`);
    await expect.poll(async () => (await page.locator('#playerList li').allTextContents()).sort(), { timeout: 60_000 })
      .toEqual(['Alex', 'Steve']);
    // Both names drawn, neither over the other.
    const labels = await page.waitForFunction(() => {
      const drawn = (window as unknown as { labels: Record<string, { left: number; right: number; top: number; bottom: number }> }).labels;
      return drawn.Steve && drawn.Alex ? drawn : null;
    }, undefined, { timeout: 60_000 }).then((handle) => handle.jsonValue());
    const [a, b] = [labels!.Steve, labels!.Alex];
    expect(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom).toBe(false);
    await expect.poll(() => page.locator('#status').textContent(), { timeout: 60_000 }).toContain('탐험했습니다');
    // Sampled ground in the middle of the canvas: an opaque pixel that is not the background.
    const centre = await page.evaluate(() => {
      const canvas = document.getElementById('map') as HTMLCanvasElement;
      const [r, g, b, a] = canvas.getContext('2d')!.getImageData(canvas.width / 2 + 20, canvas.height / 2 + 20, 1, 1).data;
      return { r, g, b, a };
    });
    expect(centre.a).toBe(255);
    expect([centre.r, centre.g, centre.b]).not.toEqual([0x0f, 0x11, 0x15]);
    expect(await page.locator('#playersTitle').textContent()).toBe('접속 중인 플레이어 2/20');
    await mkdir(ARTIFACTS_DIR, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS_DIR, 'map-page.png') });
    expect(problems).toEqual([]);
  } finally {
    await context.close();
  }
});
