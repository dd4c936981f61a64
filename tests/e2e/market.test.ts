// The market screen in Chromium against the real back end and a local Modrinth: searching with its
// wait and paging, the locks of another version and of a running server, a proxy server, a plugin
// installed with its dependency and removed, and the modpack dialog.

import { existsSync } from 'node:fs';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { FAKE_SERVER_JAR, fakeServer, serverRecord } from './harness/dataHome';
import { answerDialog } from './harness/dialogs';
import { jarBytes } from './harness/jar';
import {
  modrinthDependency, modrinthFile, modrinthHit, modrinthProject, modrinthVersion, smallJar, startModrinth,
  type Modrinth,
} from './harness/modrinth';
import { startSession, type Session, type SessionOptions } from './harness/session';

let session: Session | undefined;
let modrinth: Modrinth | undefined;
afterEach(async () => {
  await session?.close();
  await modrinth?.close();
  session = undefined;
  modrinth = undefined;
});

async function openMarket(setUp: (m: Modrinth) => void, options: SessionOptions): Promise<{ s: Session; m: Modrinth }> {
  modrinth = await startModrinth();
  modrinth.gameVersions(['1.21.5', '1.21.4', '1.20.4']);
  setUp(modrinth);
  // Fabric's meta service, for a modpack server's launcher, lies on the same stand-in.
  const fabricMeta = { QUELLORIN_FABRIC_META_URL: modrinth.service.url };
  session = await startSession({ ...options, hash: '#page=market', env: { ...modrinth.env, ...fabricMeta, ...options.env } });
  await session.page.locator('main[data-page="market"] h1').waitFor();
  return { s: session, m: modrinth };
}

const rows = (page: Page) => page.getByRole('list', { name: '검색 결과' }).locator('li');
const actions = (page: Page) => rows(page).getByTestId('item-action');

// The modpack tab's first hit, opened in its dialog for a new server.
async function openModpackDialog(page: Page) {
  await page.getByRole('tab', { name: '모드팩' }).click();
  await expect.poll(() => actions(page).first().textContent()).toBe('서버 만들기');
  await actions(page).first().click();
  return page.getByRole('dialog', { name: 'Modrinth 모드팩' });
}
const searches = (m: Modrinth) => m.requests('/v2/search');

// Three pages of hits; the first carries markup in its texts, which must stay text.
function pagedHits(m: Modrinth) {
  m.search((query) => {
    const offset = Number(query.get('offset'));
    return Array.from({ length: 20 }, (_, i) => {
      const n = offset + i;
      return modrinthHit(m, `p${n}`, n === 0
        ? { title: '<img src=x onerror="window.hacked=1">', author: '<b>who</b>', description: '<script>window.hacked=2</script>' }
        : { title: `${query.get('query') || '인기'} ${n}` });
    });
  }, 45);
}

describe('market search', () => {
  it('searches once after typing, pages, and locks the buttons for another version', async () => {
    const { s, m } = await openMarket(pagedHits, {
      servers: async (home) => [await fakeServer(home, 'paper1', 'done\n', { name: '야생' })],
    });
    const { page } = s;
    await expect.poll(() => rows(page).count()).toBe(20);
    expect(await page.getByTestId('page-indicator').textContent()).toBe('1 / 3');
    expect(await page.getByTestId('result-count').textContent()).toBe('45개 결과 · 20개까지 표시');
    const first = searches(m)[0].query;
    expect(first.get('query')).toBe('');
    expect(JSON.parse(first.get('facets')!)).toEqual([
      ['project_type:plugin'], ['versions:1.20.4'], ['categories:paper', 'categories:spigot', 'categories:bukkit'],
    ]);
    // Outside texts are shown as text.
    expect(await rows(page).first().getByTestId('item-title').textContent()).toBe('<img src=x onerror="window.hacked=1">');
    expect(await rows(page).first().innerText()).toContain('제작자 <b>who</b>');
    expect(await page.locator('main li img[src="x"], main script').count()).toBe(0);
    expect(await rows(page).first().locator('img').getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(await rows(page).first().locator('img').getAttribute('loading')).toBe('lazy');
    expect(await actions(page).first().textContent()).toBe('설치');
    expect(await rows(page).first().innerText()).toContain('다운로드 1.2천 · 팔로우 56');

    const before = searches(m).length;
    await page.getByLabel('마켓 검색어').pressSequentially('map', { delay: 20 });
    await expect.poll(() => rows(page).nth(1).getByTestId('item-title').textContent()).toBe('map 1');
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(searches(m).slice(before).map((r) => r.query.get('query'))).toEqual(['map']);
    expect(await page.evaluate(() => (window as unknown as { hacked?: number }).hacked)).toBeUndefined();

    await page.getByRole('button', { name: '다음' }).click();
    await expect.poll(() => page.getByTestId('page-indicator').textContent()).toBe('2 / 3');
    expect(searches(m).at(-1)!.query.get('offset')).toBe('20');
    await page.getByRole('button', { name: '이전' }).click();
    await expect.poll(() => page.getByTestId('page-indicator').textContent()).toBe('1 / 3');
    await page.locator('main').evaluate((main) => main.scrollTo(0, 0));
    await s.screenshot('market-results');

    // The installed view and back asks nothing new.
    const counted = searches(m).length;
    await page.getByRole('tab', { name: /설치됨/ }).click();
    await page.getByText('마켓으로 설치한 항목이 없습니다').waitFor();
    await page.getByRole('tab', { name: '탐색' }).click();
    await rows(page).first().waitFor();
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(searches(m).length).toBe(counted);

    await page.getByLabel('게임 버전').selectOption('1.21.5');
    await expect.poll(() => searches(m).at(-1)!.query.get('facets')).toContain('versions:1.21.5');
    await expect.poll(async () => new Set(await actions(page).allTextContents())).toEqual(new Set(['버전 불일치']));
    expect(await actions(page).first().isDisabled()).toBe(true);
    expect(await actions(page).first().getAttribute('title')).toBe('선택한 서버와 Minecraft 버전이 달라 설치할 수 없습니다.');
    expect(await page.getByTestId('market-note').innerText()).toContain('1.21.5 자료를 탐색 중입니다. 야생 서버는 1.20.4이므로 설치 버튼을 잠갔습니다.');
    await page.getByRole('button', { name: '서버 버전으로 맞추기' }).click();
    expect(await page.getByLabel('게임 버전').inputValue()).toBe('1.20.4');
    await expect.poll(async () => new Set(await actions(page).allTextContents())).toEqual(new Set(['설치']));
    expect(await actions(page).first().isDisabled()).toBe(false);
  });

  it('lets a running server search but not install; a modpack stays possible', async () => {
    const { s, m } = await openMarket((mr) => mr.search([modrinthHit(mr, 'one')]), {
      servers: async (home) => [await fakeServer(home, 'live', 'done\n', { name: '라이브' })],
    });
    const { page } = s;
    await s.driver.call('start_server', { serverId: 'live' });
    await expect.poll(() => page.getByTestId('market-note').innerText(), { timeout: 60_000 })
      .toBe('서버가 실행 중입니다. 검색은 가능하지만 설치·업데이트·삭제는 서버를 완전히 종료한 뒤 할 수 있습니다.');
    await rows(page).first().waitFor();
    expect(searches(m).length).toBeGreaterThan(0);
    expect(await actions(page).first().isDisabled()).toBe(true);
    expect(await actions(page).first().getAttribute('title')).toBe('서버를 종료한 뒤 설치하세요');

    await page.getByRole('tab', { name: '모드팩' }).click();
    await expect.poll(() => actions(page).first().textContent()).toBe('서버 만들기');
    expect(await actions(page).first().isDisabled()).toBe(false);
    await s.driver.call('stop_server', { serverId: 'live' });
  });

  it('drops the answer of an older search that comes after a newer one', async () => {
    const { s, m } = await openMarket((mr) => mr.search(
      (query) => [modrinthHit(mr, `hit-${query.get('query') || 'none'}`, { title: `결과 ${query.get('query')}` })],
      1,
      (query) => (query.get('query') === 'slow' ? 2500 : 0),
    ), {
      servers: (home) => [serverRecord(home, 'paper1', { name: '야생' })],
    });
    const { page } = s;
    await rows(page).first().waitFor();
    await page.getByLabel('마켓 검색어').fill('slow');
    await expect.poll(() => searches(m).map((r) => r.query.get('query'))).toContain('slow');
    await page.getByLabel('마켓 검색어').fill('fast');
    await expect.poll(() => rows(page).first().getByTestId('item-title').textContent()).toBe('결과 fast');
    // The slow answer has come by now, and changed nothing.
    await expect.poll(() => s.bridge!.invocations.filter((c) => c.command === 'search_market_items' && c.answer).length, { timeout: 60_000 })
      .toBe(s.bridge!.invocations.filter((c) => c.command === 'search_market_items').length);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(await rows(page).first().getByTestId('item-title').textContent()).toBe('결과 fast');
  });

  it('drops the results and their count when a search fails', async () => {
    const { s, m } = await openMarket((mr) => mr.search([modrinthHit(mr, 'first', { title: '첫 결과' })], 3), {
      servers: (home) => [serverRecord(home, 'paper1', { name: '야생' })],
    });
    const { page } = s;
    await rows(page).first().waitFor();
    expect(await page.getByTestId('result-count').textContent()).toBe('3개 결과 · 20개까지 표시');
    m.service.route('/v2/search', { status: 503, body: 'down' });
    await page.getByLabel('마켓 검색어').fill('지도');
    await page.getByTestId('market-search-failure').waitFor({ timeout: 60_000 });
    // The results of the search before would read as this one's.
    expect(await rows(page).count()).toBe(0);
    expect(await page.getByTestId('result-count').count()).toBe(0);
    expect(s.bridge!.invocations.filter((c) => c.command === 'search_market_items').length).toBeGreaterThan(1);
  });

  it('shows a failed search in the results area, with a retry that asks again', async () => {
    const { s, m } = await openMarket((mr) => mr.service.route('/v2/search', { status: 503, body: 'down' }), {
      servers: (home) => [serverRecord(home, 'paper1', { name: '야생' })],
    });
    const { page } = s;
    const failure = page.getByTestId('market-search-failure');
    await failure.waitFor({ timeout: 30_000 });
    const calls = () => s.bridge!.invocations.filter((c) => c.command === 'search_market_items');
    const answer = calls().at(-1)!.answer as { error: string };
    expect(await failure.locator('p').first().textContent()).toBe('Modrinth 검색에 실패했습니다');
    expect(answer.error).toBeTruthy();
    expect(await page.getByTestId('market-search-failure-text').textContent()).toBe(answer.error);
    // The failure is in the results area only, not twice over in the strip above.
    expect(await page.getByTestId('market-failure').count()).toBe(0);

    m.search([modrinthHit(m, 'back')]);
    const asked = calls().length;
    await failure.getByRole('button', { name: '다시 시도' }).click();
    await rows(page).first().waitFor();
    expect(calls().length).toBe(asked + 1);
    expect(await failure.count()).toBe(0);
    expect(searches(m).at(-1)!.query.get('offset')).toBe('0');
  });

  it('shows a proxy server its reason and sends nothing', async () => {
    const { s, m } = await openMarket((mr) => mr.search([]), {
      servers: (home) => [serverRecord(home, 'proxy', { name: '프록시', core: 'velocity', coreDisplayName: 'Velocity', minecraftVersion: '3.4.0' })],
    });
    const { page } = s;
    await page.getByText('이 코어는 아직 마켓 자동 검색을 지원하지 않습니다').waitFor();
    expect(await page.getByTestId('market-empty').innerText()).toContain('프록시용 콘텐츠 마켓은 다음 업데이트에서 지원합니다.');
    expect(await page.getByTestId('market-target').innerText()).toContain('프록시');
    await new Promise((resolve) => setTimeout(resolve, 600));
    expect(searches(m)).toEqual([]);
    const sent = s.bridge!.invocations.map((call) => call.command);
    expect(sent).not.toContain('search_market_items');
    expect(sent).not.toContain('list_market_installed');
  });
});

describe('market install and removal', () => {
  it('installs a plugin with its dependency once however quickly pressed twice, and removes it after the question', async () => {
    let folder = '';
    const { s } = await openMarket((mr) => {
      mr.search([modrinthHit(mr, 'mapmarker', { title: 'Map Marker' })]);
      const plugin = mr.file('/data/mapmarker/versions/vm/mapmarker.jar', smallJar('mapmarker'));
      const library = mr.file('/data/corelib/versions/vc/corelib.jar', smallJar('corelib'));
      mr.publish(modrinthProject('mapmarker', 'Map Marker'), [
        modrinthVersion('vm', 'mapmarker', [modrinthFile(plugin, 'mapmarker.jar')], [modrinthDependency('corelib', 'vc')]),
      ]);
      mr.publish(modrinthProject('corelib', 'Core Lib'), [modrinthVersion('vc', 'corelib', [modrinthFile(library, 'corelib.jar')])]);
    }, {
      servers: async (home) => {
        const record = await fakeServer(home, 'paper1', 'done\n', { name: '야생' });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await expect.poll(() => actions(page).first().textContent()).toBe('설치');
    await actions(page).first().evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 })
      .toBe('선택한 자료와 필수 의존성 설치가 완료되었습니다.');
    expect(s.bridge!.invocations.filter((call) => call.command === 'install_market_item')).toHaveLength(1);
    await expect.poll(() => page.getByTestId('market-progress').getAttribute('data-percent')).toBe('100');
    expect(existsSync(path.join(folder, 'plugins', 'mapmarker.jar'))).toBe(true);
    expect(existsSync(path.join(folder, 'plugins', 'corelib.jar'))).toBe(true);
    await expect.poll(() => rows(page).first().innerText()).toContain('설치됨');
    // Installed after the project's last change: nothing newer to update to.
    expect(await actions(page).first().textContent()).toBe('설치됨');
    expect(await actions(page).first().isDisabled()).toBe(true);
    expect(await actions(page).first().getAttribute('title')).toBe('최신 버전이 설치되어 있습니다.');

    await page.getByRole('tab', { name: /설치됨/ }).click();
    const installed = page.getByRole('list', { name: '설치된 자료' }).locator('li');
    await expect.poll(() => installed.count()).toBe(2);
    const library = installed.filter({ hasText: 'Core Lib' });
    expect(await library.innerText()).toContain('필수 의존성');
    expect(await library.innerText()).toContain('1.0.vc · corelib.jar');
    expect(await installed.filter({ hasText: 'Map Marker' }).innerText()).not.toContain('필수 의존성');
    await s.screenshot('market-installed');

    const asked = answerDialog(page, false);
    await library.getByRole('button', { name: '제거' }).click();
    expect(await asked).toContain('이 항목은 필수 의존성으로 설치되었습니다.');
    expect(existsSync(path.join(folder, 'plugins', 'corelib.jar'))).toBe(true);

    const question = answerDialog(page, true);
    await installed.filter({ hasText: 'Map Marker' }).getByRole('button', { name: '제거' }).click();
    expect(await question).toBe("'Map Marker'을(를) 제거할까요?\nQuellorin이 마켓으로 설치한 파일만 삭제하며, 먼저 백업을 만듭니다.");
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 }).toBe('Map Marker을(를) 제거했습니다.');
    expect(existsSync(path.join(folder, 'plugins', 'mapmarker.jar'))).toBe(false);
    await expect.poll(() => installed.count()).toBe(1);
  });
});

describe('market after a failed run', () => {
  it('treats a server whose run ended in an error as stopped and installs on it; a lock says why beside the button', async () => {
    let folder = '';
    const { s } = await openMarket((mr) => {
      mr.search([modrinthHit(mr, 'solo', { title: 'Solo' })]);
      const plugin = mr.file('/data/solo/versions/vs/solo.jar', smallJar('solo'));
      mr.publish(modrinthProject('solo', 'Solo'), [modrinthVersion('vs', 'solo', [modrinthFile(plugin, 'solo.jar')])]);
    }, {
      servers: async (home) => {
        const record = await fakeServer(home, 'crash', 'done\nexit 3\n', { name: '멈춘' });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await s.driver.call('start_server', { serverId: 'crash' });
    await expect.poll(async () => ((await s.driver.call('list_servers')) as { status: string }[])[0].status, { timeout: 60_000 })
      .toBe('error');
    // The page takes the status from its own list, as after a failed run in the window.
    await page.reload();
    await expect.poll(() => actions(page).first().textContent()).toBe('설치');
    expect(await page.getByTestId('market-note').count()).toBe(0);
    expect(await actions(page).first().isDisabled()).toBe(false);
    await actions(page).first().click();
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 }).toMatch(/완료되었습니다/);
    expect(existsSync(path.join(folder, 'plugins', 'solo.jar'))).toBe(true);

    // Another version locks the button, and the reason stands next to it, not only on hover.
    await page.getByLabel('게임 버전').selectOption('1.21.5');
    await expect.poll(() => actions(page).first().textContent()).toBe('버전 불일치');
    expect(await rows(page).first().getByTestId('item-action-reason').textContent())
      .toBe('선택한 서버와 Minecraft 버전이 달라 설치할 수 없습니다.');
  });
});

describe('modpack dialog', () => {
  it('proposes the next free port and at least 4096 MB, refuses with the creation form\'s words, and shows the back end\'s refusal', async () => {
    const { s, m } = await openMarket((mr) => {
      mr.search([modrinthHit(mr, 'pack', { project_type: 'modpack', title: 'Fabric Pack' })]);
      // The project itself says it is no modpack: the back end refuses it.
      mr.publish(modrinthProject('pack', 'Fabric Pack', 'mod'), []);
    }, {
      servers: (home) => [
        serverRecord(home, 'a', { name: '하나', core: 'fabric', coreDisplayName: 'Fabric', port: 25565 }),
        serverRecord(home, 'b', { name: '둘', port: 25566 }),
      ],
    });
    const { page } = s;
    const dialog = await openModpackDialog(page);
    expect(await dialog.getByRole('heading').textContent()).toBe('Fabric Pack 서버 만들기');
    expect(await dialog.getByLabel('새 서버 이름').inputValue()).toBe('Fabric Pack');
    expect(await dialog.getByRole('textbox', { name: '서버 포트' }).inputValue()).toBe('25567');
    const ram = dialog.getByRole('textbox', { name: 'RAM' });
    expect(await ram.inputValue()).toBe('4096');
    expect(await dialog.getByTestId('modpack-version').inputValue()).toBe('1.21.1');
    const create = dialog.getByRole('button', { name: '새 서버 만들기' });
    const refusal = dialog.getByTestId('modpack-error');
    // Nothing is pressed in vain: each refusal says why, at the field and under the form.
    await create.click();
    expect(await refusal.textContent()).toBe('Minecraft EULA 동의가 필요합니다.');
    await dialog.getByRole('checkbox').check();
    await ram.fill('100');
    expect(await dialog.getByTestId('field-error').textContent()).toBe('1024MB부터 32768MB 사이의 정수로 입력해 주세요.');
    // The unit beside the field stays one word on one line, right of the field, with the error under it.
    const unit = (await dialog.getByTestId('ram-unit').boundingBox())!;
    const field = (await ram.boundingBox())!;
    expect(unit.height).toBeLessThan(field.height);
    expect(unit.x).toBeGreaterThanOrEqual(field.x + field.width);
    await create.click();
    expect(await refusal.textContent()).toBe('RAM 설정: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.');
    expect(s.bridge!.invocations.filter((call) => call.command === 'create_modpack_server')).toHaveLength(0);
    await ram.fill('6144');
    expect(await refusal.count()).toBe(0);
    await s.screenshot('market-modpack-dialog');

    await create.click();
    await expect.poll(() => refusal.textContent(), { timeout: 60_000 }).toBe('선택한 Modrinth 프로젝트는 모드팩이 아닙니다.');
    expect(await page.getByTestId('market-progress').count()).toBe(0);
    expect(await create.textContent()).toBe('새 서버 만들기');
    expect(s.bridge!.invocations.find((call) => call.command === 'create_modpack_server')?.args).toEqual({
      request: {
        sourceServerId: 'a', projectId: 'pack', minecraftVersion: '1.21.1', name: 'Fabric Pack', ramMb: 6144, port: 25567,
        eulaAccepted: true,
      },
    });
    expect(m.requests('/v2/project/pack')).toHaveLength(1);
    expect(await s.driver.call('list_servers')).toHaveLength(2);
    await dialog.getByRole('button', { name: '취소' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('proposes a port from the list as it is now, and warns in amber of a port another server has', async () => {
    let folder = '';
    const { s } = await openMarket((mr) => {
      mr.search([modrinthHit(mr, 'pack', { project_type: 'modpack', title: 'Fabric Pack' })]);
    }, {
      servers: (home) => {
        const second = serverRecord(home, 'b', { name: '둘', port: 25566 });
        folder = second.path as string;
        return [serverRecord(home, 'a', { name: '하나', core: 'fabric', coreDisplayName: 'Fabric', port: 25565 }), second];
      },
    });
    const { page } = s;
    // Changed after the market read the list: the second server now binds 25567.
    await mkdir(folder, { recursive: true });
    await writeFile(path.join(folder, 'server.properties'), 'server-port=25567\n');
    const dialog = await openModpackDialog(page);
    const port = dialog.getByRole('textbox', { name: '서버 포트' });
    await expect.poll(() => port.inputValue()).toBe('25566');
    expect(await dialog.getByTestId('port-shared').count()).toBe(0);
    await port.fill('25567');
    const warning = dialog.getByTestId('port-shared');
    await expect.poll(() => warning.textContent()).toBe(
      '25567 포트는 Quellorin의 다른 서버(둘)도 사용하도록 설정되어 있습니다. 두 서버를 함께 켜면 나중에 켠 서버는 시작되지 않습니다.');
    expect(await warning.getAttribute('class')).toContain('text-warning');
    await dialog.getByRole('button', { name: '취소' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('names the pack and the versions it has when the filter\'s version is not one, and makes the one picked', async () => {
    const { s } = await openMarket((mr) => {
      mr.search([modrinthHit(mr, 'pack', { project_type: 'modpack', title: 'Fabric Pack' })]);
      const archive = mr.file('/data/pack/versions/v1/pack.mrpack', Buffer.from('not a pack'));
      const files = [modrinthFile(archive, 'pack.mrpack')];
      mr.publish(modrinthProject('pack', 'Fabric Pack', 'modpack'), [
        modrinthVersion('v1', 'pack', files, [], '1.20.4', ['fabric']),
        modrinthVersion('v2', 'pack', files, [], '1.19.2', ['fabric']),
      ]);
    }, {
      servers: (home) => [serverRecord(home, 'a', { name: '하나', core: 'fabric', coreDisplayName: 'Fabric' })],
    });
    const { page } = s;
    const dialog = await openModpackDialog(page);
    const note = dialog.getByTestId('modpack-version-note');
    await note.waitFor({ timeout: 60_000 });
    expect(await note.textContent()).toBe(
      'Fabric Pack에는 Minecraft 1.21.1용 서버 모드팩 파일이 없습니다. 이 모드팩이 제공하는 버전: 1.20.4, 1.19.2. 위에서 버전을 고르세요.');
    const version = dialog.getByTestId('modpack-version');
    expect(await version.locator('option').allTextContents()).toEqual(['버전 선택', '1.20.4', '1.19.2']);
    await dialog.getByRole('checkbox').check();
    const create = dialog.getByRole('button', { name: '새 서버 만들기' });
    await create.click();
    expect(await dialog.getByTestId('modpack-error').textContent()).toBe('모드팩이 제공하는 Minecraft 버전을 골라 주세요.');
    expect(s.bridge!.invocations.filter((call) => call.command === 'create_modpack_server')).toHaveLength(0);

    await version.selectOption('1.20.4');
    await create.click();
    // The pack's archive is no pack: the creation ends in its own refusal, for the version picked.
    await expect.poll(() => dialog.getByTestId('modpack-error').count(), { timeout: 60_000 }).toBe(1);
    const sent = s.bridge!.invocations.find((call) => call.command === 'create_modpack_server')?.args as { request: { minecraftVersion: string } };
    expect(sent.request.minecraftVersion).toBe('1.20.4');
    await expect.poll(() => create.textContent(), { timeout: 60_000 }).toBe('새 서버 만들기');
  });
  it('makes a Fabric modpack server, says so by its name, and stays on the server it showed', async () => {
    const launcher = await readFile(FAKE_SERVER_JAR);
    const { s } = await openMarket((mr) => {
      mr.search([modrinthHit(mr, 'pack', { project_type: 'modpack', title: 'Fabric Pack' })]);
      const index = {
        formatVersion: 1, game: 'minecraft', versionId: '1.0.0', name: 'Fabric Pack', files: [],
        dependencies: { minecraft: '1.21.1', 'fabric-loader': '0.16.9' },
      };
      const archive = mr.file('/data/pack/versions/v1/pack.mrpack', jarBytes({ 'modrinth.index.json': JSON.stringify(index) }));
      mr.publish(modrinthProject('pack', 'Fabric Pack', 'modpack'), [
        modrinthVersion('v1', 'pack', [modrinthFile(archive, 'pack.mrpack')], [], '1.21.1', ['fabric']),
      ]);
      // Fabric's meta service on the same stand-in: the loader the pack names, and its launcher.
      const json = (value: unknown) => ({ body: JSON.stringify(value) });
      mr.service.route('/v2/versions/loader/1.21.1', json([{ loader: { version: '0.16.9', stable: true } }]));
      mr.service.route('/v2/versions/installer', json([{ version: '1.0.1', stable: true }]));
      mr.service.route('/v2/versions/loader/1.21.1/0.16.9/1.0.1/server/jar', { type: 'application/java-archive', body: launcher });
    }, {
      servers: (home) => [serverRecord(home, 'a', { name: '하나', core: 'fabric', coreDisplayName: 'Fabric' })],
    });
    const { page } = s;
    const dialog = await openModpackDialog(page);
    await dialog.getByLabel('새 서버 이름').fill('팩 서버');
    await dialog.getByRole('checkbox').check();
    await dialog.getByRole('button', { name: '새 서버 만들기' }).click();
    await dialog.waitFor({ state: 'detached', timeout: 120_000 });
    await expect.poll(() => page.getByTestId('market-notice').textContent(), { timeout: 60_000 })
      .toBe('"팩 서버" 서버를 모드팩으로 만들었습니다.');
    // The new server is first in the list; the market still shows the one it showed, notice and all.
    await expect.poll(async () => ((await s.driver.call('list_servers')) as { name: string }[]).map((server) => server.name))
      .toEqual(['팩 서버', '하나']);
    expect(await page.getByRole('combobox', { name: '대상 서버' }).inputValue()).toBe('a');
    expect(await page.getByTestId('market-notice').textContent()).toBe('"팩 서버" 서버를 모드팩으로 만들었습니다.');
  });
});
