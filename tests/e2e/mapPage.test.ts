// The QuellorinMap plugin's own map page in Chromium: the built plugin runs in the plugin host
// (tests/fixtures/plugin-host) on a free port, and the page, loaded from the plugin, draws the
// sampled world and the online player without a console error.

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

it('the map page draws the world and the player', async () => {
  folder = await mkdtemp(path.join(tmpdir(), 'quellorin-map-page-'));
  const plugins = path.join(folder, 'plugins');
  await mkdir(path.join(plugins, 'QuellorinMap'), { recursive: true });
  await copyFile(PLUGIN_JAR, path.join(plugins, 'QuellorinMap.jar'));
  const port = await freePort();
  await writeFile(path.join(plugins, 'QuellorinMap', 'config.yml'), `web-port: ${port}\n`);
  host = await startHost(plugins);
  host.stdin.write('join Steve\n');

  const context = await newBrowserContext();
  try {
    const page = await context.newPage();
    const problems: string[] = [];
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(message.text());
    });
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(`http://127.0.0.1:${port}/`);
    await expect.poll(() => page.locator('#playerList li').allTextContents(), { timeout: 60_000 }).toEqual(['Steve']);
    await expect.poll(() => page.locator('#status').textContent(), { timeout: 60_000 }).toContain('탐험했습니다');
    // Sampled ground in the middle of the canvas: an opaque pixel that is not the background.
    const centre = await page.evaluate(() => {
      const canvas = document.getElementById('map') as HTMLCanvasElement;
      const [r, g, b, a] = canvas.getContext('2d')!.getImageData(canvas.width / 2 + 20, canvas.height / 2 + 20, 1, 1).data;
      return { r, g, b, a };
    });
    expect(centre.a).toBe(255);
    expect([centre.r, centre.g, centre.b]).not.toEqual([0x0f, 0x11, 0x15]);
    expect(await page.locator('#playersTitle').textContent()).toBe('접속 중인 플레이어 1/20');
    await mkdir(ARTIFACTS_DIR, { recursive: true });
    await page.screenshot({ path: path.join(ARTIFACTS_DIR, 'map-page.png') });
    expect(problems).toEqual([]);
  } finally {
    await context.close();
  }
});
