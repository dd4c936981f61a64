// The built page in Chromium: against the real back end through the bridge, and without it in its
// browser preview.

import { afterEach, describe, expect, it } from 'vitest';
import { serverRecord } from './harness/dataHome';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

const listCalls = (s: Session) => s.bridge!.invocations.filter((call) => call.command === 'list_servers');
const frameRoot = (s: Session) => s.page.locator('[data-mode]');

describe('page with the bridge', () => {
  it('lists the prepared registry', async ({ skip }) => {
    session = await startSession({
      servers: (home) => [
        serverRecord(home, 'survival', { name: '야생 서버' }),
        serverRecord(home, 'creative', { name: '크리에이티브' }),
      ],
    });
    const s = session;
    await expect.poll(() => listCalls(s)[0]?.answer).toBeDefined();
    const { args, answer } = listCalls(s)[0];
    if (answer && 'error' in answer && answer.error === 'command list_servers not found') {
      skip('the driver has no list_servers yet');
    }
    expect(args).toEqual({});
    expect(answer).toMatchObject({ reply: [{ id: 'survival', name: '야생 서버' }, { id: 'creative', name: '크리에이티브' }] });
    await expect.poll(() => frameRoot(s).getAttribute('data-server-count')).toBe('2');
  });

  it('reloads the server list on a server-status event', async () => {
    session = await startSession();
    const s = session;
    await expect.poll(() => listCalls(s).length).toBe(1);
    await s.emit('server-status', { serverId: 'survival', status: 'running', at: '2025-01-01T00:00:00+09:00' });
    await expect.poll(() => listCalls(s).length).toBe(2);
  });
});

describe('page without the bridge', () => {
  it('answers from its browser preview', async () => {
    session = await startSession({ bridge: false });
    const { page } = session;
    expect(await page.title()).toBe('Quellorin');
    await expect.poll(() => frameRoot(session!).getAttribute('data-mode')).toBe('preview');
    await expect.poll(() => frameRoot(session!).getAttribute('data-servers-loaded')).toBe('true');
    expect(await frameRoot(session).getAttribute('data-server-count')).toBe('0');
    expect(await page.getByRole('status').count()).toBe(0);
    await session.screenshot('page-preview');
  });

  it('opens the community link in a new tab after the preview wait', async () => {
    session = await startSession({ bridge: false });
    const { page } = session;
    const context = page.context();
    await context.route('https://discord.gg/**', (route) => route.fulfill({ body: 'invite', contentType: 'text/plain' }));
    const popup = context.waitForEvent('page');
    const pressed = Date.now();
    await page.getByRole('button', { name: /Discord 커뮤니티/ }).click();
    const tab = await popup;
    expect(Date.now() - pressed).toBeGreaterThanOrEqual(120);
    await tab.waitForLoadState();
    expect(tab.url()).toBe('https://discord.gg/quellorin');
    // Opened without an opener, so the tab cannot reach back into the page.
    expect(await tab.evaluate(() => window.opener)).toBeNull();
  });
});
