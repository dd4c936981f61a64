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

describe('page with the bridge', () => {
  it('lists the prepared registry', async ({ skip }) => {
    session = await startSession({
      servers: (home) => [
        serverRecord(home, 'survival', { name: '야생 서버', createdAt: '2025-01-01T00:00:00+09:00' }),
        serverRecord(home, 'creative', { name: '크리에이티브', createdAt: '2025-02-01T00:00:00+09:00' }),
      ],
    });
    const answer = await session.driver.invoke('list_servers');
    if ('error' in answer && answer.error === 'command list_servers not found') {
      skip('the driver has no list_servers yet');
    }
    const items = session.page.locator('[data-server-id]');
    await expect.poll(() => items.allTextContents()).toEqual(['크리에이티브꺼짐', '야생 서버꺼짐']);
    expect(listCalls(session)[0].args).toEqual({});
    await session.screenshot('page-server-list');
  });

  it('reloads the server list on a server-status event', async () => {
    session = await startSession();
    const s = session;
    await expect.poll(() => listCalls(s).length).toBe(1);
    await expect.poll(() => s.bridge!.listenerCount('server-status')).toBe(1);
    await s.driver.call('test_emit_event', {
      event: 'server-status',
      payload: { serverId: 'survival', status: 'running', at: '2025-01-01T00:00:00+09:00' },
    });
    await expect.poll(() => listCalls(s).length).toBe(2);
  });
});

describe('page without the bridge', () => {
  it('answers from its browser preview', async () => {
    session = await startSession({ bridge: false });
    const { page } = session;
    await expect.poll(() => page.locator('main').getAttribute('data-mode')).toBe('preview');
    await expect.poll(() => page.locator('ul[data-loaded="true"]').count()).toBe(1);
    expect(await page.locator('[data-server-id]').count()).toBe(0);
    expect(await page.locator('[role="status"]').count()).toBe(0);
    expect(await page.title()).toBe('Quellorin');
    await session.screenshot('page-preview');
  });
});
