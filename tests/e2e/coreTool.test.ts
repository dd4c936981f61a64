// The core tool in Chromium against the real back end and a local PaperMC service: download,
// update check, update and rollback with the back end's texts, the buttons' rules for a Forge
// server and a running one, and the page in the browser preview.

import type { Page } from 'playwright-core';
import { readFile } from 'node:fs/promises';
import { afterEach, describe, expect, it } from 'vitest';
import { FAKE_SERVER_JAR, fakeServer } from './harness/dataHome';
import { startHttpsService, type HttpsService } from './harness/httpsService';
import { routePaperBuilds } from './harness/papermc';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
let service: HttpsService | undefined;
afterEach(async () => {
  await session?.close();
  await service?.close();
  session = service = undefined;
});

const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const result = (page: Page) => page.getByTestId('core-result');
const enabled = async (page: Page) => {
  const out: Record<string, boolean> = {};
  for (const name of ['다시 다운로드', '업데이트 확인', '업데이트', '롤백']) out[name] = await button(page, name).isEnabled();
  return out;
};

async function press(page: Page, name: string, expected: string) {
  await button(page, name).click();
  await expect.poll(() => result(page).innerText(), { timeout: 60_000 }).toBe(expected);
  // The action ended: no button waits for it any more.
  await expect.poll(() => button(page, '롤백').isEnabled()).toBe(true);
}

describe('core tool with the bridge', () => {
  it('downloads, checks, updates and rolls back a Paper server, and follows the rules for Forge and a running server', async () => {
    const jar = await readFile(FAKE_SERVER_JAR);
    service = await startHttpsService();
    routePaperBuilds(service, 'paper', '1.20.4', [41], jar);
    session = await startSession({
      hash: '#page=cores',
      env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile },
      servers: async (home) => [
        await fakeServer(home, 'paper1', 'done\n', { name: '야생' }),
        await fakeServer(home, 'forge1', 'done\n', { name: '모드 서버', core: 'forge', coreDisplayName: 'Forge' }),
      ],
    });
    const page = session.page;
    const facts = page.getByTestId('core-facts');
    await facts.getByText('Paper', { exact: true }).waitFor();
    expect(await facts.innerText()).toMatch(/현재 코어\s+Paper\s+Minecraft\s+1\.20\.4\s+실행 상태\s+정지됨\s+자동 업데이트\s+OFF\s+업데이트 알림\s+ON/);
    await page.getByText('공식 API 자동 관리').waitFor();
    expect(await enabled(page)).toEqual({ '다시 다운로드': true, '업데이트 확인': true, '업데이트': true, '롤백': true });

    // No earlier server.jar kept yet.
    await press(page, '롤백', '백업된 server.jar가 없습니다.');
    await press(page, '다시 다운로드', '서버 코어를 다운로드했습니다.');
    await press(page, '업데이트 확인', '최신 빌드입니다.');
    routePaperBuilds(service, 'paper', '1.20.4', [41, 42], jar);
    await press(page, '업데이트 확인', '새 빌드가 있습니다: 42');
    await press(page, '업데이트', '코어 업데이트가 완료되었습니다.');
    expect(service.requests).toContain('/files/paper-1.20.4-42.jar');
    await press(page, '롤백', '이전 server.jar로 롤백했습니다.');
    await session.screenshot('core-tool');

    await page.getByRole('combobox', { name: '대상 서버' }).selectOption('forge1');
    await page.getByText('수동 관리').waitFor();
    await page.getByText('installer', { exact: true }).waitFor();
    expect(await enabled(page)).toEqual({ '다시 다운로드': true, '업데이트 확인': false, '업데이트': false, '롤백': true });

    await page.getByRole('combobox', { name: '대상 서버' }).selectOption('paper1');
    await session.driver.call('start_server', { serverId: 'paper1' });
    await facts.getByText('실행 중').waitFor({ timeout: 60_000 });
    expect(await enabled(page)).toEqual({ '다시 다운로드': false, '업데이트 확인': true, '업데이트': false, '롤백': false });
    await session.driver.call('stop_server', { serverId: 'paper1' });
  });
});

describe('core tool without the bridge', () => {
  it('has no server to manage', async () => {
    session = await startSession({ bridge: false, hash: '#page=cores' });
    await session.page.getByText('관리할 서버가 없습니다.').waitFor();
  });
});
