// The server-creation form in Chromium: a Paper server made by the real back end from a local
// PaperMC service, the form's refusals on the way, and the form in the browser preview.

import { createHash } from 'node:crypto';
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { FAKE_SERVER_JAR, serverRecord } from './harness/dataHome';
import { closedPort, startHttpsService, type HttpsService } from './harness/httpsService';
import { routePaperBuilds, routePaperVersions } from './harness/papermc';
import { nextQuestion, questionDialog } from './harness/dialogs';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
let service: HttpsService | undefined;
afterEach(async () => {
  await session?.close();
  await service?.close();
  session = service = undefined;
});

const main = (page: Page) => page.locator('main');
const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');
// The page's own message under a field.
const fieldMessage = async (page: Page, field: Locator) => {
  const id = await field.getAttribute('aria-describedby');
  return id ? page.locator(`[id="${id}"]`).textContent() : null;
};

describe('server creation with the bridge', () => {
  it('refuses in order, then creates a Paper server that opens on the servers page and the dashboard', async () => {
    const jar = await readFile(FAKE_SERVER_JAR);
    service = await startHttpsService();
    routePaperVersions(service, ['1.20.4', '1.20.2']);
    routePaperBuilds(service, 'paper', '1.20.4', [41, 42], jar);
    session = await startSession({ env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile } });
    const s = session;
    const page = s.page;

    await page.getByRole('button', { name: '첫 서버 만들기' }).click();
    await expect.poll(() => main(page).getAttribute('data-page')).toBe('create');
    await page.getByTestId('version-status')
      .getByText('권장 Java 17 · PaperMC Downloads Service API v3: 해당 코어가 공식 API에서 제공하는 릴리스만 표시합니다.')
      .waitFor();
    const version = page.getByRole('combobox', { name: 'Minecraft 버전' });
    expect(await version.inputValue()).toBe('1.20.4');
    expect(await version.locator('option').allTextContents()).toEqual(['1.20.4', '1.20.2']);
    expect(await page.getByText('4096 MB · 4.0 GB').count()).toBe(1);
    await s.screenshot('create');

    const submit = page.getByRole('button', { name: '서버 생성' });
    const error = page.getByTestId('create-error');
    await page.locator('[data-core="arclight"]').click();
    await page.getByTestId('core-warning').waitFor();
    await submit.click();
    expect(await error.innerText()).toBe('Minecraft EULA 동의가 필요합니다.');
    await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
    await submit.click();
    expect(await error.innerText()).toBe('외부 코어는 사용자가 받은 JAR 파일 경로가 필요합니다.');
    await page.locator('[data-core="custom"]').click();
    // The page's own file button, not the engine's "no file selected".
    expect(await page.getByLabel('직접 받은 JAR').isVisible()).toBe(false);
    await page.getByRole('button', { name: 'JAR 파일 선택' }).waitFor();
    expect(await page.getByText('선택한 파일 없음').isVisible()).toBe(true);
    await page.getByLabel('직접 받은 JAR').setInputFiles({ name: 'server.zip', mimeType: 'application/zip', buffer: jar });
    expect(await page.getByTestId('jar-message').innerText()).toBe('JAR 파일만 선택할 수 있습니다.');
    // A refusal reads red, as the form's own error line does.
    const colour = (locator: Locator) => locator.evaluate((element) => getComputedStyle(element).color);
    expect(await colour(page.getByTestId('jar-message'))).toBe(await colour(error));
    expect(await page.getByTestId('jar-label').count()).toBe(0);
    expect(s.bridge!.invocations.filter((c) => c.command === 'create_server')).toHaveLength(0);

    await page.locator('[data-core="paper"]').click();
    expect(await page.getByTestId('core-warning').count()).toBe(0);
    await expect.poll(() => version.inputValue()).toBe('1.20.4');
    expect(await page.getByLabel('직접 받은 JAR').isDisabled()).toBe(true);
    // A name whose folder name the system would refuse is refused at its field and before sending.
    const name = page.getByRole('textbox', { name: '서버 이름', exact: true });
    await name.fill('가'.repeat(200));
    const tooLong = '서버 이름이 너무 깁니다. 서버 폴더 이름으로도 쓰이므로 한글 79자(영문 238자) 이내로 줄여 주세요.';
    expect(await page.getByTestId('name-error').innerText()).toBe(tooLong);
    await submit.click();
    expect(await error.innerText()).toBe(tooLong);
    expect(s.bridge!.invocations.filter((c) => c.command === 'create_server')).toHaveLength(0);
    await name.fill('생존 서버');
    expect(await page.getByTestId('name-error').count()).toBe(0);
    // The number fields say in Korean what they take; the form refuses before sending.
    const port = page.getByRole('textbox', { name: '서버 포트' });
    const ram = page.getByRole('textbox', { name: 'RAM (MB)' });
    await port.fill('99999');
    expect(await fieldMessage(page, port)).toBe('1024부터 65535 사이의 정수로 입력해 주세요.');
    await ram.fill('4GB');
    expect(await fieldMessage(page, ram)).toBe('1024MB부터 32768MB 사이의 정수로 입력해 주세요.');
    // The amount the field refuses is no amount: none is shown beside it.
    expect(await page.getByTestId('ram-text').count()).toBe(0);
    await submit.click();
    expect(await error.innerText()).toBe('서버 포트: 1024부터 65535 사이의 정수로 입력해 주세요.');
    await s.screenshot('create-field-messages');
    expect(s.bridge!.invocations.filter((c) => c.command === 'create_server')).toHaveLength(0);
    await port.fill('25570');
    expect(await fieldMessage(page, port)).toBeNull();
    // Any whole amount of MB: the slider's 512 MB steps do not bind the typed value.
    await ram.fill('1500');
    expect(await page.getByTestId('ram-text').innerText()).toBe('1500 MB · 1.5 GB');
    await submit.click();

    await expect.poll(() => main(page).getAttribute('data-page'), { timeout: 60_000 }).toBe('servers');
    await main(page).getByText('생존 서버').first().waitFor();
    const sent = s.bridge!.invocations.filter((c) => c.command === 'create_server');
    expect(sent).toHaveLength(1);
    expect((sent[0].args as { request: unknown }).request).toEqual({
      name: '생존 서버', minecraftVersion: '1.20.4', core: 'paper', ramMb: 1500, port: 25570,
      eulaAccepted: true, installRecommendedMods: false,
    });
    const [created] = (await s.driver.call('list_servers')) as { path: string; port: number; coreDisplayName: string }[];
    expect(created).toMatchObject({ port: 25570, coreDisplayName: 'Paper' });
    expect(sha256(await readFile(path.join(created.path, 'server.jar')))).toBe(sha256(jar));
    expect(await readFile(path.join(created.path, 'eula.txt'), 'utf8')).toContain('eula=true');
    expect(service.requests).toContain('/files/paper-1.20.4-42.jar');

    await page.locator('aside').getByRole('button', { name: '대시보드' }).click();
    await main(page).getByText('Minecraft 1.20.4 · RAM 1.5 GB · 포트 25570').waitFor();
    expect(await page.getByTestId('tile-servers').innerText()).toContain('1');
  });

  it('shows the label and bar of the core download while the server is made, and asks before it is left', async () => {
    const jar = await readFile(FAKE_SERVER_JAR);
    service = await startHttpsService();
    routePaperVersions(service, ['1.20.4']);
    // The JAR's second half waits for the test: the form is seen midway through the download.
    let release = () => {};
    const released = new Promise<void>((resolve) => {
      release = resolve;
    });
    routePaperBuilds(service, 'paper', '1.20.4', [42], jar, { after: Math.floor(jar.length / 2), until: released });
    try {
      session = await startSession({
        hash: '#page=create', env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile },
      });
      const s = session;
      const page = s.page;
      await expect.poll(() => page.getByRole('combobox', { name: 'Minecraft 버전' }).inputValue()).toBe('1.20.4');
      await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
      await page.getByRole('button', { name: '서버 생성' }).click();

      const progress = page.getByTestId('create-progress');
      const bar = progress.getByRole('progressbar');
      await expect.poll(async () => Number(await bar.getAttribute('aria-valuenow')), { timeout: 60_000 }).toBeGreaterThan(0);
      expect(Number(await bar.getAttribute('aria-valuenow'))).toBeLessThan(100);
      // The core by its name, and the bar as wide as its number says.
      expect(await bar.getAttribute('aria-label')).toBe('Paper');
      expect(await progress.innerText()).toContain('Paper');
      expect(await bar.evaluate((element) => {
        const fill = element.firstElementChild as HTMLElement;
        return Math.round((fill.getBoundingClientRect().width / element.getBoundingClientRect().width) * 100) ===
          Number(element.getAttribute('aria-valuenow'));
      })).toBe(true);
      expect(await page.getByRole('button', { name: '서버 생성' }).isDisabled()).toBe(true);
      await s.screenshot('create-progress');

      // Leaving while the call runs asks first; staying keeps the form and its progress.
      await page.locator('aside').getByRole('button', { name: '대시보드' }).click();
      const question = await nextQuestion(page);
      expect(question.text).toBe(
        '서버를 만드는 중입니다.\n다른 화면으로 이동해도 생성은 계속되지만, 진행 상황과 결과는 이 화면에서만 볼 수 있습니다. 이동할까요?',
      );
      expect(question.confirmLabel).toBe('이동');
      await question.answer(false);
      expect(await main(page).getAttribute('data-page')).toBe('create');
      expect(await progress.count()).toBe(1);

      release();
      await expect.poll(() => main(page).getAttribute('data-page'), { timeout: 60_000 }).toBe('servers');
      const [created] = (await s.driver.call('list_servers')) as { path: string }[];
      expect(sha256(await readFile(path.join(created.path, 'server.jar')))).toBe(sha256(jar));
    } finally {
      release();
    }
  });

  it('asks before a filled-in form is left, and not before an untouched one', async () => {
    session = await startSession({ hash: '#page=create' });
    const page = session.page;
    await page.getByRole('textbox', { name: '서버 이름', exact: true }).waitFor();
    await page.locator('aside').getByRole('button', { name: '대시보드' }).click();
    await expect.poll(() => main(page).getAttribute('data-page')).toBe('dashboard');

    await page.getByRole('button', { name: '새 서버', exact: true }).click();
    await page.locator('[data-core="fabric"]').click();
    await page.locator('aside').getByRole('button', { name: '대시보드' }).click();
    const question = await nextQuestion(page);
    expect(question.text).toBe('입력한 서버 설정은 아직 저장되지 않았습니다.\n다른 화면으로 이동하면 선택한 내용이 사라집니다. 이동할까요?');
    expect(question.confirmLabel).toBe('이동');
    // Leaving loses the form: a stray Enter keeps it.
    expect(question.focused).toBe('no');
    await page.keyboard.press('Enter');
    await questionDialog(page).waitFor({ state: 'detached' });
    expect(await main(page).getAttribute('data-page')).toBe('create');
    expect(await page.locator('[data-core="fabric"]').getAttribute('aria-pressed')).toBe('true');
    await page.locator('aside').getByRole('button', { name: '대시보드' }).click();
    await (await nextQuestion(page)).answer(true);
    await expect.poll(() => main(page).getAttribute('data-page')).toBe('dashboard');
  });

  it('hands the chosen JAR over as an upload and names its path, which the creation installs and removes', async () => {
    const jar = await readFile(FAKE_SERVER_JAR);
    session = await startSession({ hash: '#page=create' });
    const s = session;
    const page = s.page;
    await page.locator('[data-core="custom"]').click();
    await page.getByLabel('직접 받은 JAR').setInputFiles({ name: 'mine.jar', mimeType: 'application/java-archive', buffer: jar });
    await page.getByTestId('jar-label').waitFor();
    // A small file in the unit that fits it, not "0.0 MB".
    expect(await page.getByTestId('jar-label').textContent()).toBe(`mine.jar · ${Math.round(jar.length / 1024)} KB`);
    await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
    await page.getByRole('button', { name: '서버 생성' }).click();

    await expect.poll(() => main(page).getAttribute('data-page'), { timeout: 60_000 }).toBe('servers');
    expect(s.bridge!.uploads).toHaveLength(1);
    const [upload] = s.bridge!.uploads;
    expect(path.dirname(upload)).toBe(path.join(s.home.root, 'Quellorin', 'uploads'));
    const [sent] = s.bridge!.invocations.filter((c) => c.command === 'create_server');
    const request = (sent.args as { request: Record<string, unknown> }).request;
    expect(request).toMatchObject({ core: 'custom', externalJarPath: upload });
    expect(request).not.toHaveProperty('externalJarBytes');
    expect(request).not.toHaveProperty('externalJarFileName');
    const [created] = (await s.driver.call('list_servers')) as { path: string }[];
    expect(sha256(await readFile(path.join(created.path, 'server.jar')))).toBe(sha256(jar));
    expect(await readdir(path.dirname(upload))).toEqual([]);
  });

  it('shows the error text below the form when the back end refuses, and the fallback list when the query fails', async () => {
    service = await startHttpsService();
    // No route for the version query: the page falls back to its own list.
    session = await startSession({ hash: '#page=create', env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile } });
    const page = session.page;
    const version = page.getByRole('combobox', { name: 'Minecraft 버전' });
    await expect.poll(() => version.inputValue()).toBe('26.1.2');
    expect(await page.getByTestId('version-status').innerText()).not.toContain('코어 선택 후 공식 API에서');
    await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
    await page.getByRole('button', { name: '서버 생성' }).click();
    // The build query has no route either: the back end's own text, and the form stays.
    await page.getByTestId('create-error').waitFor({ timeout: 60_000 });
    const [sent] = session.bridge!.invocations.filter((c) => c.command === 'create_server');
    const answer = await session.driver.invoke('create_server', sent.args as Record<string, unknown>);
    expect(answer).toHaveProperty('error');
    expect(await page.getByTestId('create-error').innerText()).toBe((answer as { error: string }).error);
    expect(await main(page).getAttribute('data-page')).toBe('create');
    expect(await session.driver.call('list_servers')).toEqual([]);
  });
});

describe('server creation in a chosen folder', () => {
  it('says, for the core chosen, whether the folder is adopted or what of it stands in the way', async () => {
    session = await startSession({ hash: '#page=create' });
    const page = session.page;
    const root = session.home.root;  // the session's home as well
    const plant = async (relative: string, content = 'x') => {
      await mkdir(path.dirname(path.join(root, relative)), { recursive: true });
      await writeFile(path.join(root, relative), content);
    };
    for (let i = 1; i <= 7; i += 1) await plant(`photos/IMG_000${i}.jpg`);
    await plant('Desktop/server.properties', 'server-port=25565\n');
    await plant('proxy/velocity.toml', 'bind = "0.0.0.0:25577"\n');
    await plant('proxy/velocity-3.3.0-SNAPSHOT-436.jar');
    const folder = page.getByRole('textbox', { name: '서버 폴더' });
    const note = page.getByTestId('folder-note');

    await folder.fill('~/photos');
    await expect.poll(() => note.textContent()).toBe('이 폴더에는 다른 파일이 있어 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다. '
      + '이 폴더에 있는 IMG_0001.jpg, IMG_0002.jpg, IMG_0003.jpg, IMG_0004.jpg, IMG_0005.jpg 외 2개은(는) 하나도 사용하지 않습니다.');
    await session.screenshot('create-folder-note');
    await folder.fill('~/Desktop');
    await expect.poll(() => note.textContent()).toBe('홈 폴더나 사용자 폴더에는 서버를 바로 넣지 않고 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다. '
      + '이 폴더에 있는 server.properties은(는) 하나도 사용하지 않습니다.');
    // A proxy's folder is a server's for Velocity alone.
    await folder.fill('~/proxy');
    await expect.poll(() => note.textContent()).toBe('이 폴더에는 다른 파일이 있어 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다. '
      + '이 폴더에 있는 velocity-3.3.0-SNAPSHOT-436.jar은(는) 하나도 사용하지 않습니다.');
    await page.locator('[data-core="velocity"]').click();
    await expect.poll(() => note.textContent()).toMatch(/^기존 서버 폴더입니다\./);
    const asked = session.bridge!.invocations.filter((c) => c.command === 'inspect_server_folder').map((c) => c.args);
    expect(asked).toContainEqual({ folderPath: '~/proxy', core: 'velocity' });
  });
});

describe('server creation with the recommended Fabric mods', () => {
  it('a Fabric server whose mods cannot be had is not made, and the form says why without the request\'s address', async () => {
    const jar = await readFile(FAKE_SERVER_JAR);
    service = await startHttpsService();
    const json = (value: unknown) => ({ body: JSON.stringify(value) });
    service.route('/v2/versions/game', json([{ version: '1.20.4', stable: true }]));
    service.route('/v2/versions/loader/1.20.4', json([{ loader: { version: '0.16.9', stable: true } }]));
    service.route('/v2/versions/installer', json([{ version: '1.0.1', stable: true }]));
    service.route('/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar', { type: 'application/java-archive', body: jar });
    const offline = `https://127.0.0.1:${await closedPort()}`;
    session = await startSession({
      hash: '#page=create',
      env: {
        QUELLORIN_FABRIC_META_URL: service.url, QUELLORIN_CA_FILE: service.caFile,
        QUELLORIN_MODRINTH_API_URL: offline, QUELLORIN_MODRINTH_CDN_URL: offline,
      },
    });
    const page = session.page;
    await page.locator('[data-core="fabric"]').click();
    await expect.poll(() => page.getByRole('combobox', { name: 'Minecraft 버전' }).inputValue()).toBe('1.20.4');
    expect(await page.getByRole('checkbox', { name: /기본 추천 모드 자동 설치/ }).isChecked()).toBe(true);
    await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
    await page.getByRole('button', { name: '서버 생성' }).click();
    const error = page.getByTestId('create-error');
    await error.waitFor({ timeout: 120_000 });
    // The core came; the mods step failed, and the text says so and how to go on.
    expect(service.requests).toContain('/v2/versions/loader/1.20.4/0.16.9/1.0.1/server/jar');
    expect(await error.innerText()).toBe(
      '추천 모드 설치에 실패해 서버를 만들지 않았습니다: Fabric API: Modrinth API 요청에 실패했습니다: 서버에 연결하지 못했거나 응답이 없습니다. ' +
      '\'기본 추천 모드 자동 설치\'를 끄면 추천 모드 없이 만들 수 있습니다.');
    expect(await main(page).getAttribute('data-page')).toBe('create');
    expect(await session.driver.call('list_servers')).toEqual([]);
  });
});

describe('server creation among the program\'s servers', () => {
  it('proposes a port none of them uses, and warns in amber when one is taken again, without refusing it', async () => {
    // No routes: the creation sent is refused at its download, which this test does not wait for.
    service = await startHttpsService();
    session = await startSession({
      hash: '#page=create',
      env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile },
      servers: (home) => [
        serverRecord(home, 'one', { name: '야생', port: 25565 }),
        serverRecord(home, 'two', { name: '창작', port: 25566 }),
      ],
    });
    const page = session.page;
    const port = page.getByRole('textbox', { name: '서버 포트' });
    await expect.poll(() => port.inputValue()).toBe('25567');
    expect(await page.getByTestId('port-shared').count()).toBe(0);
    await port.fill('25566');
    const warning = page.getByTestId('port-shared');
    expect(await warning.textContent()).toBe(
      '25566 포트는 Quellorin의 다른 서버(창작)도 사용하도록 설정되어 있습니다. 두 서버를 함께 켜면 나중에 켠 서버는 시작되지 않습니다.');
    expect(await warning.evaluate((el) => el.classList.contains('text-warning'))).toBe(true);
    expect(await fieldMessage(page, port)).toBeNull();
    await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
    await page.getByRole('button', { name: '서버 생성' }).click();
    await expect.poll(() => session!.bridge!.invocations.filter((c) => c.command === 'create_server').length).toBe(1);
    const [sent] = session.bridge!.invocations.filter((c) => c.command === 'create_server');
    expect((sent.args as { request: { port: number } }).request.port).toBe(25566);
  });

  it('names the server whose folder it took in its notice, which the next creation takes down', async () => {
    const jar = await readFile(FAKE_SERVER_JAR);
    service = await startHttpsService();
    routePaperVersions(service, ['1.20.4']);
    routePaperBuilds(service, 'paper', '1.20.4', [42], jar);
    session = await startSession({ hash: '#page=create', env: { QUELLORIN_PAPERMC_URL: service.url, QUELLORIN_CA_FILE: service.caFile } });
    const { page, home } = session;
    // The folder of a server the user already has.
    const folder = path.join(home.root, 'old-island');
    await mkdir(folder);
    await writeFile(path.join(folder, 'server.properties'), 'server-port=25571\n');
    const notice = page.getByRole('status').filter({ hasText: '옛 섬 서버: ' });
    const create = async (name: string, folderPath?: string) => {
      await expect.poll(() => page.getByRole('combobox', { name: 'Minecraft 버전' }).inputValue()).toBe('1.20.4');
      await page.getByRole('textbox', { name: '서버 이름', exact: true }).fill(name);
      if (folderPath) {
        await page.getByRole('textbox', { name: '서버 폴더' }).fill(folderPath);
        await expect.poll(() => page.getByRole('textbox', { name: '서버 포트' }).inputValue()).toBe('25571');
      }
      await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
      await page.getByRole('button', { name: '서버 생성' }).click();
      await expect.poll(() => page.locator('header[aria-label="선택한 서버"] h2').textContent(), { timeout: 60_000 }).toBe(name);
    };

    await create('옛 섬', folder);
    expect(await notice.innerText()).toContain('server.properties');
    expect(await notice.innerText()).toContain('25571');
    // The notice stands above whichever server is in view, and still says which one it is about.
    await page.getByRole('button', { name: '새 서버 만들기' }).click();
    await create('새 섬');
    expect(await notice.count()).toBe(0);
  });
});

describe('server creation without the bridge', () => {
  it('offers the preview versions and answers with the desktop-only text', async () => {
    session = await startSession({ bridge: false, hash: '#page=create' });
    const page = session.page;
    await page.getByTestId('version-status').getByText('브라우저 미리보기 기본값: 실행 파일에서는 코어 공식 API에서 버전을 불러옵니다.').waitFor();
    expect(await page.getByRole('combobox', { name: 'Minecraft 버전' }).inputValue()).toBe('26.1.2');
    await page.locator('[data-core="fabric"]').click();
    await page.getByText('Fabric API, Jade, Lithium, FerriteCore, spark').waitFor();
    await expect.poll(() => page.getByRole('combobox', { name: 'Minecraft 버전' }).inputValue()).toBe('1.21.11');
    await page.getByRole('checkbox', { name: /Minecraft EULA에 동의합니다/ }).check();
    await page.getByRole('button', { name: '서버 생성' }).click();
    await page.getByTestId('create-error').getByText('서버 생성 기능은 Quellorin 데스크톱 앱에서만 사용할 수 있습니다.').waitFor();
  });
});
