// A Fabric server's recommended mods in Chromium against the real back end and a local Modrinth:
// the mods a creation installed are the market's own files (installed, updatable, removable), and
// a mod that cannot be had is named, with its reason in Korean, where the user reads it.

import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { FAKE_SERVER_JAR, fakeServer } from './harness/dataHome';
import { answerDialog } from './harness/dialogs';
import {
  modrinthFile, modrinthHit, modrinthProject, modrinthVersion, smallJar, startModrinth, type Modrinth,
} from './harness/modrinth';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
let modrinth: Modrinth | undefined;
afterEach(async () => {
  await session?.close();
  await modrinth?.close();
  session = undefined;
  modrinth = undefined;
});

const RECOMMENDED = [
  ['fabric-api', 'Fabric API'], ['jade', 'Jade'], ['lithium', 'Lithium'], ['ferrite-core', 'FerriteCore'], ['spark', 'spark'],
] as const;

// Modrinth with the recommended mods (but `missing`) for Fabric 1.20.4, and Fabric's meta service
// on the same stand-in.
async function serveMods(missing: string[] = []): Promise<Modrinth> {
  const m = await startModrinth();
  m.gameVersions(['1.20.4']);
  for (const [id, title] of RECOMMENDED) {
    if (missing.includes(id)) continue;
    const file = m.file(`/data/${id}/versions/v-${id}/${id}.jar`, smallJar(id));
    m.publish(modrinthProject(id, title), [modrinthVersion(`v-${id}`, id, [modrinthFile(file, `${id}.jar`)], [], '1.20.4', ['fabric'])]);
  }
  const json = (value: unknown) => ({ body: JSON.stringify(value) });
  m.service.route('/v2/versions/game', json([{ version: '1.20.4', stable: true }]));
  m.service.route('/v2/versions/loader/1.20.4', json([{ loader: { version: '0.16.9', stable: true } }]));
  m.service.route('/v2/versions/installer', json([{ version: '1.0.1', stable: true }]));
  m.service.route('/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar',
    { type: 'application/java-archive', body: readFileSync(FAKE_SERVER_JAR) });
  return m;
}

async function createFabricServer(page: Page) {
  await page.locator('[data-core="fabric"]').click();
  await expect.poll(() => page.getByRole('combobox', { name: 'Minecraft 버전' }).inputValue()).toBe('1.20.4');
  expect(await page.getByRole('checkbox', { name: /기본 추천 모드 자동 설치/ }).isChecked()).toBe(true);
  await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
  await page.getByRole('button', { name: '서버 생성' }).click();
}

describe('recommended mods', () => {
  it('names a mod that cannot be had, with its reason in Korean, in view', async () => {
    modrinth = await serveMods(['lithium']);
    session = await startSession({ hash: '#page=create', env: { ...modrinth.env, QUELLORIN_FABRIC_META_URL: modrinth.service.url } });
    const { page } = session;
    await createFabricServer(page);
    const error = page.getByTestId('create-error');
    await error.waitFor({ timeout: 120_000 });
    expect(await error.innerText()).toBe(
      '추천 모드 설치에 실패해 서버를 만들지 않았습니다: Lithium: Modrinth API 요청에 실패했습니다: ' +
      'Modrinth에서 찾을 수 없습니다(오류 코드 404). \'기본 추천 모드 자동 설치\'를 끄면 추천 모드 없이 만들 수 있습니다.');
    // Wholly inside the window, not below its edge.
    await expect.poll(() => error.evaluate((element) => {
      const box = element.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    })).toBe(true);
    expect(await session.driver.call('list_servers')).toEqual([]);
  });

  it('lists the mods a creation installed in the market as installed, updatable and removable', async () => {
    modrinth = await serveMods();
    const m = modrinth;
    // Jade changed after the install: the market offers its update.
    m.search(RECOMMENDED.map(([id, title]) => modrinthHit(m, id, {
      project_type: 'mod', title, categories: ['fabric'], display_categories: ['fabric'],
      ...(id === 'jade' ? { date_modified: '2099-01-01T00:00:00.000000Z' } : {}),
    })));
    session = await startSession({ hash: '#page=create', env: { ...m.env, QUELLORIN_FABRIC_META_URL: m.service.url } });
    const { page } = session;
    await createFabricServer(page);
    // Made: the page opens the new server.
    await expect.poll(() => page.locator('main').getAttribute('data-page'), { timeout: 120_000 }).toBe('servers');
    const [server] = (await session.driver.call('list_servers')) as { id: string; path: string }[];

    await page.evaluate(() => { window.location.hash = '#page=market'; });
    await page.locator('main[data-page="market"] h1').waitFor();
    await expect.poll(() => page.getByRole('combobox', { name: '대상 서버' }).inputValue()).toBe(server.id);
    // A Fabric server's market opens on its mods.
    expect(await page.getByRole('tab', { name: '모드', exact: true }).getAttribute('aria-selected')).toBe('true');
    const rows = page.getByRole('list', { name: '검색 결과' }).locator('li');
    const action = (title: string) => rows.filter({ hasText: title }).getByTestId('item-action');
    await expect.poll(() => action('Lithium').textContent(), { timeout: 60_000 }).toBe('설치됨');
    expect(await action('Lithium').isDisabled()).toBe(true);
    expect(await action('Jade').textContent()).toBe('업데이트');
    await expect.poll(() => page.getByRole('tab', { name: /설치됨/ }).innerText()).toMatch(/설치됨\s*5/);

    // The update replaces the program's own file: no "not installed by Quellorin" refusal.
    await action('Jade').click();
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 })
      .toBe('선택한 자료와 필수 의존성 설치가 완료되었습니다.');

    await page.getByRole('tab', { name: /설치됨/ }).click();
    const installed = page.getByRole('list', { name: '설치된 자료' }).locator('li');
    await expect.poll(() => installed.count()).toBe(5);
    const question = answerDialog(page, true);
    await installed.filter({ hasText: 'spark' }).getByRole('button', { name: '제거' }).click();
    await question;
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 }).toBe('spark을(를) 제거했습니다.');
    expect(existsSync(path.join(server.path, 'mods', 'spark.jar'))).toBe(false);
    await expect.poll(() => installed.count()).toBe(4);
  });

  it('takes the mods an earlier creation recorded in modpack-lock.json alone for the market\'s own', async () => {
    modrinth = await serveMods();
    const m = modrinth;
    m.search([modrinthHit(m, 'lithium', { project_type: 'mod', title: 'Lithium', categories: ['fabric'] })]);
    const lock = { loader: 'fabric', minecraftVersion: '1.20.4', mods: [
      { fileName: 'lithium.jar', name: 'Lithium 0.9', projectId: 'lithium', required: false, side: 'unknown', version: '0.9' },
    ] };
    session = await startSession({
      hash: '#page=market', env: { ...m.env, QUELLORIN_FABRIC_META_URL: m.service.url },
      servers: async (home) => [await fakeServer(home, 'older', 'done\n', { name: '지난주 서버', core: 'fabric', coreDisplayName: 'Fabric' }, {
        'mods/lithium.jar': 'an older build', 'modpack-lock.json': JSON.stringify(lock),
      })],
    });
    const { page } = session;
    const action = page.getByRole('list', { name: '검색 결과' }).locator('li').filter({ hasText: 'Lithium' }).getByTestId('item-action');
    // Installed, with no install time known: an update is offered, and it replaces the file.
    await expect.poll(() => action.textContent(), { timeout: 60_000 }).toBe('업데이트');
    await expect.poll(() => page.getByRole('tab', { name: /설치됨/ }).innerText()).toMatch(/설치됨\s*1/);
    await action.click();
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 })
      .toBe('선택한 자료와 필수 의존성 설치가 완료되었습니다.');
    await expect.poll(() => action.textContent()).toBe('설치됨');
  });
});
