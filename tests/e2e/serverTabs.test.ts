// The servers screen's content, worlds, players, backups and settings tabs in Chromium against the
// real back end, on fake Minecraft servers.

import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createServer as createHttpServer, type Server as HttpServer } from 'node:http';
import { createServer as createTcpServer, type Server as TcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeServer } from './harness/dataHome';
import { pluginJar } from './harness/jar';
import { answerDialog } from './harness/dialogs';
import { cards, header, openServersScreen, resultText, startFromHeader, stopFromHeader } from './harness/serversScreen';
import type { Session, SessionOptions } from './harness/session';

let session: Session | undefined;
const cleanups: (() => Promise<unknown>)[] = [];
afterEach(async () => {
  await session?.close();
  session = undefined;
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup().catch(() => {});
});

async function openServers(options: SessionOptions = {}): Promise<Session> {
  session = await openServersScreen(options);
  return session;
}

// A session on one fake server; its folder is where the test looks for what the screen did.
async function openOneServer(
  id: string,
  fields: Record<string, unknown> = {},
  files: Record<string, string> = {},
  options: SessionOptions = {},
): Promise<{ s: Session; page: Page; folder: string }> {
  let folder = '';
  const s = await openServers({
    ...options,
    servers: async (home) => {
      const record = await fakeServer(home, id, 'done\n', fields, files);
      folder = record.path as string;
      return [record];
    },
  });
  return { s, page: s.page, folder };
}

const openTab = (page: Page, name: string) => page.getByRole('tab', { name, exact: true }).click();
const panel = (page: Page) => page.locator('[role="tabpanel"]');
const calls = (s: Session, command: string) => s.bridge!.invocations.filter((call) => call.command === command);

async function tempFolder(prefix: string): Promise<string> {
  const folder = await mkdtemp(path.join(tmpdir(), prefix));
  cleanups.push(() => rm(folder, { recursive: true, force: true }));
  return folder;
}

async function listen<T extends HttpServer | TcpServer>(server: T, host: string): Promise<number> {
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  cleanups.push(() => new Promise((resolve) => server.close(resolve)));
  return (server.address() as { port: number }).port;
}

// Files dropped on an element, as the browser hands them to the page.
async function dropFiles(page: Page, testId: string, files: { name: string; bytes: Buffer }[]) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const file of list) data.items.add(new File([new Uint8Array(file.bytes)], file.name));
    return data;
  }, files.map((file) => ({ name: file.name, bytes: [...file.bytes] })));
  await page.getByTestId(testId).dispatchEvent('drop', { dataTransfer: transfer });
}

describe('content tab', () => {
  it('adds plugins by file choice and by a drop, lists and removes them, and refuses while running', async () => {
    const { s, page, folder } = await openOneServer('plugins', { name: '플러그인 서버' });
    await openTab(page, '플러그인·모드');
    await page.getByText('설치된 플러그인이 없습니다.').waitFor();
    expect(await panel(page).innerText()).not.toContain('모드 서버가 아닙니다');

    // Only the .jar goes on; the failing archive stops the sequence and the file before it stays.
    await page.getByLabel('플러그인 파일').setInputFiles([
      { name: 'alpha.jar', mimeType: 'application/java-archive', buffer: pluginJar('Alpha') },
      { name: 'readme.txt', mimeType: 'text/plain', buffer: Buffer.from('x') },
      { name: 'broken.jar', mimeType: 'application/java-archive', buffer: Buffer.from('not a zip') },
      { name: 'gamma.jar', mimeType: 'application/java-archive', buffer: pluginJar('Gamma') },
    ]);
    await expect.poll(() => resultText(page).textContent()).toMatch(/^JAR ZIP 구조를 읽지 못했습니다/);
    expect(calls(s, 'add_plugin_file').map((call) => (call.args as { fileName: string }).fileName)).toEqual(['alpha.jar', 'broken.jar']);
    await expect.poll(() => page.locator('[data-plugin]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-plugin'))))
      .toEqual(['alpha.jar']);

    const beta = pluginJar('Beta');
    await dropFiles(page, 'plugin-drop-zone', [{ name: 'beta.jar', bytes: beta }]);
    await expect.poll(() => resultText(page).textContent()).toBe('1개 플러그인을 plugins 폴더에 추가했습니다.');
    await expect.poll(() => page.locator('[data-plugin]').count()).toBe(2);
    expect(readFileSync(path.join(folder, 'plugins', 'beta.jar'))).toEqual(beta);
    await s.screenshot('servers-content');

    await page.locator('[data-plugin="alpha.jar"]').getByRole('button', { name: '삭제' }).click();
    await expect.poll(() => page.locator('[data-plugin]').count()).toBe(1);
    expect(existsSync(path.join(folder, 'plugins', 'alpha.jar'))).toBe(false);

    await startFromHeader(page);
    expect(await page.getByText('서버 실행 중에는 플러그인 교체를 막습니다.').count()).toBe(1);
    expect(await page.locator('[data-plugin="beta.jar"]').getByRole('button', { name: '삭제' }).isDisabled()).toBe(true);
    const sent = calls(s, 'add_plugin_file').length;
    await dropFiles(page, 'plugin-drop-zone', [{ name: 'late.jar', bytes: pluginJar('Late') }]);
    await expect.poll(() => resultText(page).textContent()).toBe('서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.');
    expect(calls(s, 'add_plugin_file')).toHaveLength(sent);
    await stopFromHeader(page);
  });

  it("lists a Fabric server's mods and removes one", async () => {
    const { s, page, folder } = await openOneServer('fabric', { core: 'fabric', coreDisplayName: 'Fabric' }, {
      'mods/lithium-fabric-0.11.jar': 'jar', 'mods/<b>jade<b>.jar': 'jar',
    });
    await openTab(page, '플러그인·모드');
    await expect.poll(() => page.locator('[data-mod]').count()).toBe(2);
    const text = await panel(page).innerText();
    for (const name of ['Fabric API', 'Jade', 'Lithium', 'FerriteCore', 'spark', 'lithium-fabric-0.11', '<b>jade<b>.jar']) {
      expect(text).toContain(name);
    }
    expect(await panel(page).locator('b').count()).toBe(0);
    // A Fabric server has no plugin section.
    expect(text).not.toContain('플러그인 추가');
    expect(await page.getByRole('button', { name: 'Fabric 추천 설치' }).isDisabled()).toBe(false);

    await page.locator('[data-mod="lithium-fabric-0.11.jar"]').getByRole('button', { name: '삭제' }).click();
    await expect.poll(() => page.locator('[data-mod]').count()).toBe(1);
    expect(readdirSync(path.join(folder, 'mods'))).toEqual(['<b>jade<b>.jar']);
  });
});

describe('worlds tab', () => {
  it('previews a picked world and applies it after the question, with the old world backed up', async () => {
    const picks = await tempFolder('quellorin-e2e-pick-');
    const world = path.join(picks, '내 싱글 월드');
    await mkdir(path.join(world, 'DIM-1'), { recursive: true });
    await mkdir(path.join(world, 'playerdata'), { recursive: true });
    await writeFile(path.join(world, 'level.dat'), 'new level');
    await writeFile(path.join(world, 'playerdata', 'a.dat'), 'p');
    await writeFile(path.join(world, 'playerdata', 'b.dat'), 'p');
    const { s, page, folder } = await openOneServer(
      'worlds', { name: '월드 서버' }, { 'world/level.dat': 'old level', 'world/paper-world.yml': 'own: settings\n' },
      { env: { QUELLORIN_TEST_PICK: world } },
    );
    await openTab(page, '월드·지도');
    await expect.poll(() => page.locator('[data-world]').count()).toBe(1);
    expect(await page.locator('[data-world="world"]').innerText()).toContain('차원:');

    await page.getByRole('button', { name: '월드 폴더 선택' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('월드 폴더를 확인했습니다. 아래 정보를 확인한 뒤 적용하세요.');
    const chosen = page.getByRole('article', { name: '선택한 월드' });
    const shown = await chosen.innerText();
    for (const line of ['내 싱글 월드', '정상 월드', world, '플레이어 데이터: 2개', '네더: 포함', '엔드: 없음']) expect(shown).toContain(line);
    expect(shown).toMatch(/크기: \d/);
    await s.screenshot('servers-worlds');

    const declined = answerDialog(page, false);
    await chosen.getByRole('button', { name: '이 월드 사용' }).click();
    expect(await declined).toBe(
      '"내 싱글 월드" 월드를 이 서버에서 사용할까요?\n\n월드 서버 서버의 월드를 바꿉니다. 바뀌는 월드의 Paper 월드 설정은 새 월드로 옮겨집니다.\n현재 월드는 자동으로 backups/worlds에 백업한 뒤 교체합니다. Minecraft 버전이 다르면 첫 실행 때 월드 변환이 진행될 수 있습니다.',
    );
    expect(await readFile(path.join(folder, 'world', 'level.dat'), 'utf8')).toBe('old level');

    const accepted = answerDialog(page, true);
    await chosen.getByRole('button', { name: '이 월드 사용' }).click();
    await accepted;
    await expect.poll(() => resultText(page).textContent()).toMatch(/적용된 차원: /);
    const report = (await resultText(page).textContent())!;
    const backups = readdirSync(path.join(folder, 'backups', 'worlds'));
    expect(backups).toHaveLength(1);
    expect(report).toBe(
      `기존 월드를 백업하고 선택한 월드로 교체했습니다. 적용된 차원: 오버월드, 네더 · 기존 월드 백업: ${path.join(folder, 'backups', 'worlds', backups[0])}`,
    );
    expect(await readFile(path.join(folder, 'world', 'level.dat'), 'utf8')).toBe('new level');
    // The world's own Paper settings went with the world name into the new world.
    expect(await readFile(path.join(folder, 'world', 'paper-world.yml'), 'utf8')).toBe('own: settings\n');
    expect(await chosen.count()).toBe(0);
  });

  it('refuses to pick a world while the server runs', async () => {
    const s = await openServers({ servers: async (home) => [await fakeServer(home, 'busy', 'done\n')] });
    const { page } = s;
    await startFromHeader(page);
    await openTab(page, '월드·지도');
    expect(await panel(page).innerText()).toContain('월드 손상을 막기 위해 서버가 완전히 꺼져 있을 때만 변경할 수 있습니다.');
    await page.getByRole('button', { name: '월드 폴더 선택' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('서버를 완전히 종료한 뒤 기존 월드를 가져올 수 있습니다.');
    expect(calls(s, 'select_world_folder')).toHaveLength(0);
    await stopFromHeader(page);
  });

  it('installs the map plugin on a Paper server and previews the map page', async () => {
    // A local page stands in for the plugin's web map; the plugin's configuration names its port.
    const map = createHttpServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end('<!doctype html><title>map</title><h1>대역 지도 페이지</h1>');
    });
    const port = await listen(map, '127.0.0.1');
    const { s, page, folder } = await openOneServer('map', { name: '지도 서버' }, {
      'plugins/QuellorinMap/config.yml': `web:\n  port: ${port}\n`,
    });
    await openTab(page, '월드·지도');
    await expect.poll(() => panel(page).innerText()).toContain('지도 플러그인 없음');
    expect(await page.getByRole('button', { name: '미리보기 열기' }).isDisabled()).toBe(true);
    expect(await page.getByTestId('map-local-url').textContent()).toBe('http://127.0.0.1:8124/');

    await page.getByRole('button', { name: 'Quellorin 지도 설치' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe(
      'Quellorin 지도 플러그인을 plugins 폴더에 설치했습니다. 서버를 다시 시작하면 실시간 지도가 열립니다.',
    );
    expect(existsSync(path.join(folder, 'plugins', 'QuellorinMap.jar'))).toBe(true);
    await expect.poll(() => panel(page).innerText()).toContain('QuellorinMap 감지됨');
    // Our own plugin can be updated in place.
    expect(await page.getByRole('button', { name: '지도 업데이트' }).count()).toBe(1);
    expect(await page.getByTestId('map-message').textContent()).toBe(
      'QuellorinMap 플러그인이 감지되었습니다. 서버가 켜져 있으면 실시간 지도를 볼 수 있습니다.',
    );
    expect(await page.getByTestId('map-local-url').textContent()).toBe(`http://127.0.0.1:${port}/`);
    expect(await page.getByTestId('map-lan-url').textContent()).toMatch(new RegExp(`^http://[0-9.]+:${port}/$`));
    expect(await panel(page).innerText()).toContain('서버가 꺼져 있으면 지도가 열리지 않습니다.');

    await page.getByRole('button', { name: '미리보기 열기' }).click();
    const frame = page.frameLocator('iframe[title="Quellorin 실시간 지도"]');
    await frame.getByRole('heading', { name: '대역 지도 페이지' }).waitFor();
    // The embedded page gets no bridge to the back end.
    const embedded = page.frames().find((candidate) => candidate.url().startsWith(`http://127.0.0.1:${port}`))!;
    expect(await embedded.evaluate(() => '__QUELLORIN__' in window)).toBe(false);
    expect(await page.locator('iframe[title="Quellorin 실시간 지도"]').evaluate((el) => el.getBoundingClientRect().height)).toBe(360);
    await s.screenshot('servers-worlds-map');

    await page.getByRole('button', { name: '브라우저에서 열기' }).click();
    await expect.poll(() => s.driver.shellRequests.find((request) => request.shell === 'open')?.target).toBe(`http://127.0.0.1:${port}/`);
    await page.getByRole('button', { name: '미리보기 닫기' }).click();
    expect(await page.locator('iframe').count()).toBe(0);
  });
});

describe('players tab', () => {
  it('shows joined players and the player lists as text, polling only while the tab is open on a running server', async () => {
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'live', 'done\njoin Alex\njoin Steve\nleave Steve\n', {
          name: '접속 서버', lastStartedAt: '2025-06-01T00:00:00+09:00',
        }, {
          'server.properties': 'max-players=12\n',
          'ops.json': JSON.stringify([{ uuid: '11111111-1111-1111-1111-111111111111', name: 'Alex', level: 4 }]),
          'usercache.json': JSON.stringify([
            { name: '<b>x</b>', uuid: '22222222-2222-2222-2222-222222222222', expiresOn: '2030-01-01 00:00:00 +0900' },
            { name: 'Alex', uuid: '11111111-1111-1111-1111-111111111111', expiresOn: '2030-01-01 00:00:00 +0900' },
          ]),
        }),
        await fakeServer(home, 'quiet', 'done\n', { name: '꺼진 서버' }),
      ],
    });
    const { page } = s;
    await startFromHeader(page);
    await openTab(page, '플레이어');
    await expect.poll(() => page.getByTestId('online-badge').textContent(), { timeout: 60_000 }).toBe('1 / 12명');
    // The server's own answer to "list" gives the count, with its player limit (a JVM busy starting
    // may miss one poll's wait, and that poll gives the log scan's same count).
    await expect.poll(() => page.getByTestId('online-message').textContent(), { timeout: 60_000 })
      .toBe('서버 콘솔에서 현재 접속자 1명을 확인했습니다.');
    expect(await page.locator('[data-online-player]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-online-player'))))
      .toEqual(['Alex']);
    const known = page.locator('[data-player-list="known"] [data-player-name]');
    await expect.poll(() => known.allTextContents()).toEqual(['<b>x</b>', 'Alex']);
    expect(await panel(page).locator('b').count()).toBe(0);
    expect(await page.locator('[data-player-list="ops"]').innerText()).toContain('11111111-1111-1111-1111-111111111111');
    expect(await panel(page).innerText()).toContain('표시할 플레이어가 없습니다.');
    await s.screenshot('servers-players');

    // Every 3 s while open and running.
    const online = () => calls(s, 'get_online_players').filter((call) => (call.args as { serverId: string }).serverId === 'live').length;
    const seen = online();
    await expect.poll(online, { timeout: 60_000 }).toBe(seen + 1);
    const first = Date.now();
    await expect.poll(online, { timeout: 60_000 }).toBe(seen + 2);
    const interval = Date.now() - first;
    expect(interval).toBeGreaterThan(2_400);
    expect(interval).toBeLessThan(4_500);

    // Closing the tab ends the poll.
    await openTab(page, '개요');
    await expect.poll(() => calls(s, 'get_online_players').every((call) => call.answer)).toBe(true);
    const closed = online();
    await new Promise((resolve) => setTimeout(resolve, 4_000));
    expect(online()).toBe(closed);

    // A stopped server is asked once per opening.
    await cards(page).filter({ hasText: '꺼진 서버' }).getByRole('button', { name: /꺼진 서버/ }).click();
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('꺼진 서버');
    await openTab(page, '플레이어');
    await expect.poll(() => page.getByTestId('online-badge').textContent()).toBe('0명');
    expect(await page.getByTestId('online-message').textContent()).toBe('서버가 꺼져 있어 접속 중인 플레이어가 없습니다.');
    await new Promise((resolve) => setTimeout(resolve, 4_000));
    expect(calls(s, 'get_online_players').filter((call) => (call.args as { serverId: string }).serverId === 'quiet')).toHaveLength(1);
    expect(online()).toBe(closed);

    await cards(page).filter({ hasText: '접속 서버' }).getByRole('button', { name: /접속 서버/ }).click();
    await stopFromHeader(page);
  });
});

describe('players count', () => {
  it('shows the count and names of the server\'s own "list" answer, also a name the log scan cannot read', async () => {
    // "김철수" is outside the name class the log scan reads: it would count one player.
    const { page } = await openServers({
      servers: async (home) => [await fakeServer(home, 'mixed', 'done\njoin Steve\njoin 김철수\n', { name: '혼합 서버' })],
    });
    await startFromHeader(page);
    await openTab(page, '플레이어');
    await expect.poll(() => page.getByTestId('online-badge').textContent(), { timeout: 60_000 }).toBe('2 / 20명');
    expect(await page.locator('[data-online-player]').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-online-player'))))
      .toEqual(['Steve', '김철수']);
    expect(await page.getByTestId('online-message').textContent()).toBe('서버 콘솔에서 현재 접속자 2명을 확인했습니다.');
    await stopFromHeader(page);
  });
});

describe('backups tab', () => {
  it('names the anti-xray save\'s copy in Korean, as every kind', async () => {
    const { page } = await openOneServer('copies', { name: '복사본 서버' }, {
      'backups/config/anti-xray-20240101-000000/world-paper-world.yml': 'anticheat: {}\n',
    });
    await openTab(page, '백업');
    const row = page.locator('[data-backup="anti-xray-20240101-000000"]');
    await row.waitFor();
    expect(await row.locator('span').first().textContent()).toBe('설정 파일');
  });

  it('lists backups newest first, offers the kinds the core has, names the one to restore and waits for a stopped server', async () => {
    const { s, page, folder } = await openOneServer('safe', { name: '백업 서버' }, {
      'world/level.dat': 'first',
      'backups/plugins/plugins-20240101-000000/keep.txt': 'old',
    });
    await openTab(page, '백업');
    const rows = page.locator('[data-backup]');
    const listed = () => rows.evaluateAll((items) => items.map((item) => item.getAttribute('data-backup')));
    await expect.poll(() => rows.count()).toBe(1);
    expect(await rows.first().innerText()).toContain('플러그인');
    // The kinds read as the user names them; a Paper server has no mods to back up.
    expect(await page.getByRole('button', { name: /^(서버 JAR|모드|플러그인|월드|전체)$/ }).allTextContents())
      .toEqual(['서버 JAR', '플러그인', '월드', '전체']);

    // Three kinds one after another: the listing goes by folder and name (world, plugins, jar, full),
    // the tab by time.
    const made: string[] = [];
    for (const kind of ['월드', '서버 JAR', '전체']) {
      await page.getByRole('button', { name: kind, exact: true }).click();
      await expect.poll(() => resultText(page).textContent()).toBe(`백업 서버의 ${kind} 백업을 만들었습니다.`);
      await expect.poll(() => rows.count()).toBe(made.length + 2);
      made.unshift(((calls(s, 'create_backup').at(-1)!.answer as { reply: { id: string } }).reply).id);
    }
    expect(made.map((id) => id.split('-')[0])).toEqual(['full', 'jar', 'world']);
    await expect.poll(listed).toEqual([...made, 'plugins-20240101-000000']);
    await s.screenshot('servers-backups');

    await writeFile(path.join(folder, 'world', 'level.dat'), 'changed');
    const worldRow = rows.filter({ hasText: made[2] });
    const question = answerDialog(page, true);
    await worldRow.getByRole('button', { name: '복원' }).click();
    const shownTime = await worldRow.getByTestId('backup-time').textContent();
    // The page's own time of the backup, in Korean.
    expect(shownTime).toMatch(/^\d{4}\. \d{1,2}\. \d{1,2}\. (오전|오후) \d{1,2}:\d{2}:\d{2}$/);
    expect(await question).toBe(
      `"백업 서버" 서버에 ${shownTime}의 월드 백업을 복원할까요?\n\n현재 파일이 교체될 수 있으므로 대상 서버 이름과 백업 종류를 다시 확인하세요.`,
    );
    await expect.poll(() => resultText(page).textContent()).toBe('백업 서버에 백업을 복원했습니다.');
    // The restore's safety copy is listed as what it is, not as a full backup, and as the newest.
    await expect.poll(() => rows.first().innerText()).toContain('복원 전 안전 백업');
    // Its size is the world it keeps ("changed", 7 bytes), not that and its manifest.
    expect(await rows.filter({ hasText: '복원 전 안전 백업' }).innerText()).toContain('7 B');
    expect(await rows.filter({ hasText: '전체' }).count()).toBe(1);
    expect(await readFile(path.join(folder, 'world', 'level.dat'), 'utf8')).toBe('first');

    // While the server runs every backup button is off, with the reason beside them.
    expect(await page.getByTestId('backups-blocked').count()).toBe(0);
    await startFromHeader(page);
    expect(await page.getByTestId('backups-blocked').textContent()).toBe('서버 실행 중에는 백업을 생성하거나 복원할 수 없습니다.');
    for (const button of await panel(page).getByRole('button', { name: /^(서버 JAR|플러그인|월드|전체|복원)$/ }).all()) {
      expect(await button.isDisabled()).toBe(true);
    }
    await s.screenshot('servers-backups-running');
    await stopFromHeader(page);
    await expect.poll(() => page.getByTestId('backups-blocked').count()).toBe(0);

    // The header's report of a request shows on the overview tab only, and stays for it; a tab's
    // own result stays with that tab.
    expect(await resultText(page).count()).toBe(0);
    await openTab(page, '개요');
    expect(await resultText(page).textContent()).toBe('백업 서버 종료 작업을 요청했습니다.');
    await openTab(page, '백업');
    await page.getByRole('button', { name: '플러그인', exact: true }).click();
    await expect.poll(() => resultText(page).textContent()).toMatch(/^(백업 서버의 플러그인 백업을 만들었습니다\.|백업할 plugins 폴더가 없습니다\.)$/);
    await openTab(page, '플레이어');
    expect(await resultText(page).count()).toBe(0);
  });
});

describe('settings tab', () => {
  it('chooses the machine Java, saves it with the memory into runtime.json and start.bat, and opens the tool pages', async () => {
    const { s, page, folder } = await openOneServer('java', { name: '자바 서버' });
    await openTab(page, '서버 설정');
    await page.getByRole('button', { name: '고급 실행 설정' }).click();
    await expect.poll(() => calls(s, 'detect_java_versions')[0]?.answer, { timeout: 60_000 }).toBeDefined();
    const detected = (calls(s, 'detect_java_versions')[0].answer as { reply: { path: string; majorVersion: number }[] }).reply;
    // Minecraft 1.20.4 asks for Java 17, which the machine has; "java" is the runtime's own choice.
    expect(detected.some((java) => java.path === 'java' && java.majorVersion === 17)).toBe(true);
    await expect.poll(() => page.getByTestId('java-fit').textContent()).toBe('권장');
    expect(await page.getByTestId('java-version').textContent()).toMatch(/^Java 17/);
    expect(await panel(page).innerText()).toContain('Java 17 권장');

    // The links to the machine's one Java 17 are one entry, under the first path found ("java"),
    // which is already the choice: nothing to apply.
    expect(detected.filter((java) => java.majorVersion === 17).map((java) => java.path)).toEqual(['java']);
    const apply = page.getByRole('button', { name: '권장 Java 17 적용' });
    expect(await apply.count()).toBe(0);
    const chosen = await page.getByTestId('java-path').textContent();
    expect(detected.find((java) => java.path === chosen)?.majorVersion).toBe(17);
    // A value out of range is refused at the field, in Korean.
    await page.getByLabel('RAM (MB)').fill('40000');
    expect(await page.getByTestId('field-error').textContent()).toBe('1024MB부터 32768MB 사이의 정수로 입력해 주세요.');
    // The field shows what would be saved or its error, never another number: not the partial
    // 9999 on the way to 99999, nor the amount held before a typed 0.
    const ramError = '1024MB부터 32768MB 사이의 정수로 입력해 주세요.';
    const ramRange = `RAM: ${ramError}`;
    await page.getByLabel('RAM (MB)').fill('9999');
    expect(await page.getByTestId('ram-shown').textContent()).toMatch(/^9999 MB /);
    await page.getByLabel('RAM (MB)').press('End');
    await page.getByLabel('RAM (MB)').press('9');
    expect(await page.getByLabel('RAM (MB)').inputValue()).toBe('99999');
    expect(await page.getByTestId('ram-shown').textContent()).toBe(ramError);
    await page.getByLabel('RAM (MB)').fill('0');
    expect(await page.getByTestId('field-error').textContent()).toBe('1024MB부터 32768MB 사이의 정수로 입력해 주세요.');
    expect(await page.getByTestId('ram-shown').textContent()).toBe(ramError);
    expect(await page.getByTestId('command-preview').textContent()).toBe(ramRange);
    await page.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => resultText(page).textContent()).toBe(ramRange);
    expect(await page.locator('[role="status"][data-tone]').getAttribute('data-tone')).toBe('amber');
    expect(calls(s, 'save_runtime_config')).toHaveLength(0);
    await page.getByLabel('RAM (MB)').fill('');
    expect(await page.getByTestId('field-error').textContent()).toBe('값을 입력해 주세요.');
    await page.getByLabel('RAM (MB)').fill('2048');
    expect(await page.getByTestId('field-error').count()).toBe(0);
    await page.getByText('저장하지 않은 변경 사항').waitFor();
    const preview = await page.getByTestId('command-preview').textContent();
    expect(preview).toBe(`"${chosen}" -Xms2048M -Xmx2048M -Dfile.encoding=UTF-8 -jar "server.jar" nogui`);
    await s.screenshot('servers-settings-advanced');

    await page.getByRole('button', { name: '저장', exact: true }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('실행 설정을 저장하고 start.sh를 다시 만들었습니다.');
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);
    const runtime = JSON.parse(readFileSync(path.join(folder, 'runtime.json'), 'utf8'));
    expect(runtime).toMatchObject({ ramMb: 2048, preTouchMemory: false, nogui: true });
    expect([null, chosen]).toContain(runtime.javaPath);
    expect(readFileSync(path.join(folder, 'start.bat'), 'utf8').split('\r\n')[2]).toBe(preview);
    expect(readFileSync(path.join(folder, 'start.sh'), 'utf8')).toContain('-Xmx2048M');

    // A basic port change also sets "server-port"; both documents count as changed until saved.
    await page.getByRole('button', { name: '기본 설정' }).click();
    await page.getByLabel('서버 포트').fill('25590');
    await page.getByRole('button', { name: '프로퍼티', exact: true }).last().click();
    expect(await page.getByLabel('서버 포트').inputValue()).toBe('25590');
    await page.getByRole('button', { name: '기본 설정' }).click();
    await page.getByLabel('서버 포트').fill('25565');

    await page.getByRole('button', { name: 'Java 관리 열기' }).last().click();
    await expect.poll(() => page.locator('main').getAttribute('data-page')).toBe('java');
    expect(await page.locator('main h1').textContent()).toBe('Java 관리');
    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await openTab(page, '서버 설정');
    await page.getByRole('button', { name: '코어 관리 열기' }).click();
    await expect.poll(() => page.locator('main').getAttribute('data-page')).toBe('cores');
    expect(await page.locator('main h1').textContent()).toBe('코어 관리');
  });

  it('does not warn about the newer Java the program picks when the recommended one is missing', async () => {
    // A Java 25 home of its own, as a new Minecraft 1.21.4 server gets on a PC without Java 21.
    const javaHome = await mkdtemp(path.join(tmpdir(), 'quellorin-e2e-java25-'));
    cleanups.push(() => rm(javaHome, { recursive: true, force: true }));
    const java25 = path.join(javaHome, 'bin', 'java');
    await mkdir(path.dirname(java25), { recursive: true });
    await writeFile(java25, '#!/bin/sh\necho \'openjdk version "25.0.1" 2025-10-21\' >&2\n', { mode: 0o755 });
    const runtimeFile = JSON.stringify({
      javaPath: java25, ramMb: 1024, port: 25565, encoding: 'UTF-8', jarName: 'server.jar', nogui: true, extraArgs: '', preTouchMemory: false,
    });
    const { s, page } = await openOneServer('j25', { name: '최신 서버', minecraftVersion: '1.21.4', javaPath: java25 },
      { 'runtime.json': runtimeFile }, { env: { JAVA_HOME: javaHome } });
    await openTab(page, '서버 설정');
    await page.getByRole('button', { name: '고급 실행 설정' }).click();
    await expect.poll(() => calls(s, 'detect_java_versions')[0]?.answer, { timeout: 60_000 }).toBeDefined();
    const detected = (calls(s, 'detect_java_versions')[0].answer as { reply: { path: string; majorVersion: number }[] }).reply;
    expect(detected.some((java) => java.path === java25 && java.majorVersion === 25)).toBe(true);
    expect(detected.filter((java) => java.majorVersion === 21), 'this check needs a machine without Java 21').toEqual([]);
    await expect.poll(() => page.getByTestId('java-version').textContent()).toBe('Java 25.0.1');
    const choice = page.getByLabel('현재 선택');
    expect(await page.getByTestId('java-fit').textContent()).toBe('권장보다 최신');
    expect(await choice.locator('.text-warning').count()).toBe(0);
    expect(await choice.innerText()).not.toContain('권장합니다');
  });

  it('checks the server port when it is held and shows the suggestion', async () => {
    const holder = createTcpServer();
    const port = await listen(holder, '0.0.0.0');
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'net', 'done\n', { name: '네트워크 서버' }, { 'server.properties': `server-port=${port}\n` }),
      ],
    });
    const { page } = s;
    await openTab(page, '서버 설정');
    await page.getByRole('button', { name: '네트워크', exact: true }).click();
    expect(await panel(page).innerText()).toContain('기본 포트는 25565입니다. 충돌이 있으면 다른 포트를 추천합니다.');
    await expect.poll(() => page.getByTestId('server-address').textContent()).toMatch(new RegExp(`^[0-9.]+:${port}$`));
    await page.getByRole('button', { name: '포트 검사' }).click();
    const check = page.getByTestId('port-check');
    await check.waitFor();
    const answer = (calls(s, 'check_port')[0].answer as { reply: { message: string; suggestedPort: number; address: string; lanIp: string } }).reply;
    expect((calls(s, 'check_port')[0].args as { port: number }).port).toBe(port);
    expect(await check.getAttribute('data-available')).toBe('false');
    const text = await check.innerText();
    expect(text).toContain(answer.message);
    expect(text).toContain(`추천 포트: ${answer.suggestedPort}`);
    expect(text).toContain(answer.address);
    expect(await page.getByTestId('server-address').textContent()).toBe(`${answer.lanIp}:${port}`);
    await s.screenshot('servers-settings-network');
  });

  it('never recommends a port another server of the program is set to', async () => {
    const holder = createTcpServer();
    const port = await listen(holder, '0.0.0.0');
    // 25566 is the range's first port: free on this PC, it would be the suggestion.
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'net', 'done\n', { name: '가 서버', port }, { 'server.properties': `server-port=${port}\n` }),
        await fakeServer(home, 'other', 'done\n', { name: '나 서버', port: 25566 }),
      ],
    });
    const { page } = s;
    await cards(page).filter({ hasText: '가 서버' }).getByRole('button', { name: /가 서버/ }).click();
    await openTab(page, '서버 설정');
    await page.getByRole('button', { name: '네트워크', exact: true }).click();
    await page.getByRole('button', { name: '포트 검사' }).click();
    await page.getByTestId('port-check').waitFor();
    const answer = (calls(s, 'check_port')[0].answer as { reply: { suggestedPort: number | null } }).reply;
    expect(answer.suggestedPort).not.toBe(25566);
    expect(answer.suggestedPort).not.toBe(port);
    if (answer.suggestedPort !== null) expect(await page.getByTestId('port-check').innerText()).toContain(`추천 포트: ${answer.suggestedPort}`);
  });
});
