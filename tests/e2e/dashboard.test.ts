// The dashboard in Chromium: against the real back end with a fake server, and in its preview.

import { afterEach, describe, expect, it } from 'vitest';
import { fakeServer, serverRecord } from './harness/dataHome';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

describe('dashboard with the bridge', () => {
  it('starts a server once however quickly "시작" is pressed twice, and shows the storage', async () => {
    session = await startSession({ servers: async (home) => [await fakeServer(home, 'alpha', 'done\n', { name: '야생' })] });
    const s = session;
    const card = s.page.locator('[data-server="alpha"]');
    await card.getByText('Minecraft 1.20.4 · RAM 0.5 GB · 포트 25565').waitFor();
    await card.getByRole('button', { name: '시작' }).evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    await s.page.getByTestId('dashboard-strip').getByText('야생 서버 시작 작업을 요청했습니다.').waitFor({ timeout: 60_000 });
    expect(s.bridge!.invocations.filter((c) => c.command === 'start_server')).toHaveLength(1);
    await expect.poll(() => s.page.getByTestId('tile-running').innerText()).toContain('1');
    await s.page.getByTestId('storage').getByText(/남음 · \d+% 사용/).waitFor();
    await s.screenshot('dashboard');
    await card.getByRole('button', { name: '종료' }).click();
    await s.page.getByTestId('dashboard-strip').getByText('야생 서버 종료 작업을 요청했습니다.').waitFor({ timeout: 60_000 });
  });
});

describe('dashboard texts', () => {
  it('names a server whose name ends in 서버 once, and calls the start "시작" as the servers screen does', async () => {
    session = await startSession({
      servers: (home) => [serverRecord(home, 'broken', { name: '퍼퍼 서버', status: 'error', lastStartedAt: '2025-01-03T00:00:00+09:00' })],
    });
    const { page } = session;
    await page.locator('[data-server="broken"]').waitFor();
    await expect.poll(() => page.getByText('퍼퍼 서버가 오류 상태입니다.').count()).toBe(1);
    expect(await page.getByText('서버 서버').count()).toBe(0);
    expect(await page.locator('[data-server="broken"]').getByRole('button', { name: '시작', exact: true }).count()).toBe(1);
    expect(await page.locator('[data-server="broken"]').getByRole('button', { name: '실행', exact: true }).count()).toBe(0);
  });
});

describe('dashboard without the bridge', () => {
  it('shows no servers and still loads the storage preview', async () => {
    session = await startSession({ bridge: false });
    const s = session;
    await s.page.getByText('최근 사용한 서버가 없습니다.').waitFor();
    expect(await s.page.getByTestId('tile-servers').innerText()).toContain('0');
    expect(await s.page.getByTestId('tile-running').innerText()).toContain('0');
    // The first span stands from the start with the loading text: wait for the answer to replace it.
    await s.page.getByTestId('storage').getByText('저장공간을 확인하는 중입니다.').waitFor({ state: 'detached' });
    expect(await s.page.getByTestId('storage').innerText()).not.toContain('저장공간을 확인하는 중입니다.');
  });
});
