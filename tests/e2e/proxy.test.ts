// A Velocity proxy on the servers screen: its card and overview tell the port of its own
// velocity.toml and its own version, and a start from the screen binds that very port.

import { writeFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:net';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { FAKE_SERVER_JAR, fakeServer } from './harness/dataHome';
import { fakeVelocityJar } from './harness/jar';
import { cards, header, openServersScreen, startFromHeader, stopFromHeader } from './harness/serversScreen';
import type { Session } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

// Whether a listener of this test could take the port on 0.0.0.0 now; the port it took for 0.
function tryListen(port: number): Promise<{ server: Server; port: number } | null> {
  return new Promise((resolve) => {
    const server = createServer();
    server.once('error', () => resolve(null));
    server.listen(port, '0.0.0.0', () => resolve({ server, port: (server.address() as { port: number }).port }));
  });
}

async function freePort(): Promise<number> {
  const taken = (await tryListen(0))!;
  await new Promise((resolve) => taken.server.close(resolve));
  return taken.port;
}

describe('a proxy server', () => {
  it('shows and binds the port of its velocity.toml, and names its version as its own', async () => {
    const port = await freePort();
    session = await openServersScreen({
      servers: async (home) => {
        // The record still says 25565, as before the proxy's own file was read.
        const record = await fakeServer(home, 'lobby-proxy', 'done\n',
          { name: '로비 프록시', core: 'velocity', coreDisplayName: 'Velocity', minecraftVersion: '3.3.0', port: 25565 },
          { 'velocity.toml': `# mine\nbind = "0.0.0.0:${port}"\n\n[servers]\nlobby = "127.0.0.1:30066"\n` });
        await writeFile(path.join(record.path as string, 'server.jar'),
          fakeVelocityJar(FAKE_SERVER_JAR, 'config-version = "2.7"\nbind = "0.0.0.0:25577"\n'));
        return [record];
      },
    });
    const { page } = session;
    await expect.poll(() => cards(page).getByTestId('card-port').textContent()).toBe(`포트 ${port}`);
    const tiles = page.locator('[role="tabpanel"] dl > div');
    expect(await tiles.first().locator('dt').textContent()).toBe('Velocity');
    expect(await tiles.first().locator('dd').textContent()).toBe('3.3.0');
    expect(await tiles.filter({ hasText: '포트' }).locator('dd').textContent()).toBe(String(port));

    await startFromHeader(page);
    // The proxy listens on the card's port: no other listener can take it now.
    await expect.poll(async () => {
      const held = await tryListen(port);
      if (held) await new Promise((resolve) => held.server.close(resolve));
      return held === null;
    }, { timeout: 60_000 }).toBe(true);
    expect(await cards(page).getByTestId('card-port').textContent()).toBe(`포트 ${port}`);
    expect(await header(page).innerText()).toContain('실행 중');
    await stopFromHeader(page);
  });
});
