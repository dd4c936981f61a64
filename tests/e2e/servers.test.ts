// The servers screen in Chromium against the real back end: the list with its filter and search,
// a fake Minecraft server started, followed and stopped from the screen, and its removal.

import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, realpathSync, renameSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import type { DataHome } from './harness/dataHome';
import { fakeServer, serverRecord } from './harness/dataHome';
import { waitForInput } from './harness/fakeServer';
import { answerDialog, nextQuestion, questionDialog } from './harness/dialogs';
import { cards, header, openServersScreen, resultText, startFromHeader, stopFromHeader } from './harness/serversScreen';
import type { Session, SessionOptions } from './harness/session';
import { leaveWindow } from './harness/windowFocus';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function openServers(options: SessionOptions = {}): Promise<Session> {
  session = await openServersScreen(options);
  return session;
}

const consoleLines = (page: Page) => page.locator('[data-console-line]');

const registry = (home: DataHome) =>
  JSON.parse(readFileSync(path.join(home.serversDir, 'servers.json'), 'utf8')) as { id: string }[];

describe('server list', () => {
  it('shows what to do without servers', async () => {
    const { page } = await openServers();
    const main = page.locator('main');
    expect(await main.locator('h1').textContent()).toBe('서버');
    const text = await main.innerText();
    for (const line of [
      '서버를 만들면 실행부터 월드, 플레이어, 백업까지 한 화면에서 관리할 수 있습니다.',
      '아직 등록된 서버가 없습니다.',
      '첫 서버를 만든 뒤 이곳에서 상태와 설정을 관리하세요.',
    ]) {
      expect(text).toContain(line);
    }
    await main.getByRole('button', { name: '첫 서버 만들기' }).click();
    await expect.poll(() => main.getAttribute('data-page')).toBe('create');
  });

  it('filters and searches; the filter and the selection stay across a reload', async () => {
    const s = await openServers({
      servers: (home) => [
        serverRecord(home, 'alpha', { name: '야생 서버', lastStartedAt: '2025-05-01T10:00:00+09:00' }),
        serverRecord(home, 'beta', { name: '크리에이티브', status: 'error', core: 'purpur', coreDisplayName: 'Purpur' }),
        serverRecord(home, 'gamma', { name: '미니게임', minecraftVersion: '1.20.4' }),
      ],
    });
    const { page } = s;
    await expect.poll(() => cards(page).count()).toBe(3);
    expect(await page.getByTestId('shown-count').textContent()).toBe('3개 표시');
    // Most recently started first, then by name; the first of that order is selected.
    expect(await cards(page).getByTestId('server-name').allTextContents()).toEqual(['야생 서버', '미니게임', '크리에이티브']);
    expect(await page.locator('[data-selected-server]').getAttribute('data-selected-server')).toBe('alpha');
    await s.screenshot('servers-list');

    await page.getByLabel('실행 상태').selectOption('error');
    expect(await cards(page).getByTestId('server-name').allTextContents()).toEqual(['크리에이티브']);
    await page.getByLabel('실행 상태').selectOption('all');
    await page.getByLabel('서버 검색').fill('1.20.4');
    expect(await cards(page).getByTestId('server-name').allTextContents()).toEqual(['미니게임']);
    await page.getByLabel('서버 검색').fill('PURPUR');
    expect(await cards(page).getByTestId('server-name').allTextContents()).toEqual(['크리에이티브']);
    await page.getByLabel('서버 검색').fill('없는 이름');
    expect(await page.locator('main').innerText()).toContain('조건에 맞는 서버가 없습니다.');
    expect(await page.locator('main').innerText()).toContain('검색어를 지우거나 실행 상태 필터를 변경해 보세요.');
    await page.getByRole('button', { name: '필터 초기화' }).click();
    await expect.poll(() => cards(page).count()).toBe(3);
    expect(await page.getByLabel('서버 검색').inputValue()).toBe('');

    await page.getByLabel('실행 상태').selectOption('stopped');
    await cards(page).filter({ hasText: '미니게임' }).getByRole('button', { name: /미니게임/ }).click();
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('미니게임');
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('quellorin:control-center-ui')))!)).toEqual({
      schemaVersion: 1, statusFilter: 'stopped', selectedServerId: 'gamma',
    });

    await page.reload();
    await page.locator('[data-servers-loaded="true"]').waitFor();
    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('미니게임');
    expect(await page.getByLabel('실행 상태').inputValue()).toBe('stopped');
    expect(await cards(page).getByTestId('server-name').allTextContents()).toEqual(['야생 서버', '미니게임']);
  });

  it('falls back to all for a stored record of another schema', async () => {
    const s = await openServers({ servers: (home) => [serverRecord(home, 'alpha', { status: 'error' })] });
    await s.page.evaluate(() =>
      localStorage.setItem('quellorin:control-center-ui', JSON.stringify({ schemaVersion: 2, statusFilter: 'running' })),
    );
    await s.page.reload();
    await s.page.locator('[data-servers-loaded="true"]').waitFor();
    await s.page.locator('aside').getByRole('button', { name: '서버' }).click();
    await expect.poll(() => s.page.getByLabel('실행 상태').inputValue()).toBe('all');
    expect(await cards(s.page).count()).toBe(1);
  });
});

describe('two servers on one port', () => {
  it('starts the one asked for and warns in amber that another server has its port', async () => {
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'first', 'done\n', { name: '첫째', port: 25570 }),
        serverRecord(home, 'second', { name: '둘째', port: 25570 }),
      ],
    });
    const { page } = s;
    await cards(page).filter({ hasText: '첫째' }).getByRole('button', { name: /첫째/ }).click();
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('첫째');
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toBe(
      '첫째 서버 시작 작업을 요청했습니다. 25570 포트는 Quellorin의 다른 서버(둘째)도 사용하도록 설정되어 있습니다. 두 서버를 함께 켜면 나중에 켠 서버는 시작되지 않습니다.');
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('amber');
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
    await header(page).getByRole('button', { name: '종료', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('꺼짐');
  });
});

// A port held by a listener of another program on this PC, for the life of the test.
async function holdPort(host = '0.0.0.0'): Promise<{ port: number; close(): Promise<void> }> {
  const listener = createServer();
  await new Promise<void>((resolve) => listener.listen(0, host, resolve));
  const { port } = listener.address() as AddressInfo;
  return { port, close: () => new Promise((resolve) => listener.close(() => resolve())) };
}

const cardPort = (page: Page, name: string) => cards(page).filter({ hasText: name }).getByText(/^포트 \d+$/).textContent();
const overviewPort = (page: Page) => page.locator('dt', { hasText: /^포트$/ }).locator('xpath=following-sibling::dd[1]').textContent();

describe('one port everywhere', () => {
  let held: { port: number; close(): Promise<void> } | undefined;
  afterEach(async () => {
    await held?.close();
    held = undefined;
  });

  it('shows a port edited in server.properties outside the program once the list is read again', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'edited', 'done\n', { name: '손본 서버', port: 25567 },
          { 'server.properties': 'motd=x\nserver-port=25567\n' });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await expect.poll(() => cardPort(page, '손본 서버')).toBe('포트 25567');
    writeFileSync(path.join(folder, 'server.properties'), 'motd=x\nserver-port=25581\n');
    await page.reload();
    await page.locator('[data-servers-loaded="true"]').waitFor();
    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await expect.poll(() => cardPort(page, '손본 서버')).toBe('포트 25581');
    expect(await overviewPort(page)).toBe('25581');
    expect((registry(s.home) as unknown as { port: number }[])[0].port).toBe(25581);
  });

  it('a stopped server\'s screens take a port written into its server.properties while the window was away', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'edited', 'done\n', { name: '손본 서버', port: 25567 },
          { 'server.properties': 'motd=x\nserver-port=25567\n' });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await page.getByRole('tab', { name: '서버 설정' }).click();
    await expect.poll(() => page.getByLabel('서버 포트').inputValue()).toBe('25567');
    expect(await cardPort(page, '손본 서버')).toBe('포트 25567');
    // Set on the page: a reload would take it away.
    await page.evaluate(() => Object.assign(window, { stillTheSamePage: true }));

    const away = await leaveWindow(page);
    writeFileSync(path.join(folder, 'server.properties'), 'motd=x\nserver-port=25582\n');
    await away.back();
    await expect.poll(() => cardPort(page, '손본 서버')).toBe('포트 25582');
    // The editor loaded with the old port takes the new one as saved, so a save keeps the file's.
    expect(await page.getByLabel('서버 포트').inputValue()).toBe('25582');
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);
    await page.getByRole('tab', { name: '개요' }).click();
    expect(await overviewPort(page)).toBe('25582');
    expect(await page.evaluate(() => 'stillTheSamePage' in window)).toBe(true);
  });

  it('refuses a start whose server-port the server could not bind, and starts nothing', async () => {
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'wide', 'done\n', { name: '넓은 포트', port: 25591 }, { 'server.properties': 'server-port=99999\n' }),
      ],
    });
    const { page } = s;
    // The file holds no port the server could bind: every screen keeps the record's.
    await expect.poll(() => cardPort(page, '넓은 포트')).toBe('포트 25591');
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toBe(
      'server.properties의 server-port 값 "99999"는 포트로 쓸 수 없어 서버를 시작하지 않았습니다. 서버 포트는 1부터 65535 사이로 설정하세요.');
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('red');
    expect(await header(page).innerText()).toContain('꺼짐');
    expect(existsSync(path.join(s.home.serversDir, 'wide', 'fake-server-launch.json'))).toBe(false);
  });

  it('holds a start back while another program holds its port, and moves it to a free one on the word', async () => {
    held = await holdPort();
    const port = held.port;
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'blocked', 'done\n', { name: '막힌 서버', port }, { 'server.properties': `server-port=${port}\n` }),
      ],
    });
    const { page } = s;
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 })
      .toBe(`${port} 포트를 다른 프로그램이 사용 중입니다. 그래도 시작하면 접속할 수 없을 수 있습니다.`);
    const strip = page.getByRole('status').filter({ has: resultText(page) });
    expect(await strip.getAttribute('data-tone')).toBe('amber');
    expect(await strip.getByRole('button').allTextContents()).toEqual(['빈 포트로 변경', '그래도 시작', '닫기']);
    // The start waits for the word.
    expect(s.bridge!.invocations.filter((call) => call.command === 'start_server')).toHaveLength(0);
    expect(await header(page).innerText()).toContain('꺼짐');

    await strip.getByRole('button', { name: '빈 포트로 변경' }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toMatch(/^server\.properties 포트를 \d+(으)?로 변경했습니다\. 막힌 서버 시작 작업을 요청했습니다\.$/);
    const moved = Number(/포트를 (\d+)(?:으)?로/.exec((await resultText(page).textContent())!)![1]);
    expect(moved).not.toBe(port);
    // Shown at once, on the card and on the overview.
    expect(await cardPort(page, '막힌 서버')).toBe(`포트 ${moved}`);
    expect(await overviewPort(page)).toBe(String(moved));
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
    await header(page).getByRole('button', { name: '종료', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('꺼짐');
  });

  it('a running server shows the port it was started on; a start checks the port the file gives it', async () => {
    // Ports no program holds now, as a test's listener finds them.
    const freePort = async () => {
      const probe = await holdPort();
      await probe.close();
      return probe.port;
    };
    const [first, second, edited] = [await freePort(), await freePort(), await freePort()];
    const folders: Record<string, string> = {};
    const s = await openServers({
      servers: async (home) => {
        const records = [
          await fakeServer(home, 'first', 'done\n', { name: '원래 서버', port: first, lastStartedAt: '2025-05-02T10:00:00+09:00' },
            { 'server.properties': `motd=a\nserver-port=${first}\n` }),
          await fakeServer(home, 'second', 'done\n', { name: '두번째 서버', port: second }, { 'server.properties': `server-port=${second}\n` }),
        ];
        for (const record of records) folders[record.id] = record.path as string;
        return records;
      },
    });
    const { page } = s;
    const select = (name: string) => cards(page).filter({ hasText: name }).getByRole('button', { name: new RegExp(name) }).click();
    // An editor saves a new file over the old one.
    const saveOver = (id: string, text: string) => {
      const file = path.join(folders[id], 'server.properties');
      writeFileSync(`${file}.edit`, text);
      renameSync(`${file}.edit`, file);
    };
    const startHeld = async (text: string) => {
      await header(page).getByRole('button', { name: '시작', exact: true }).click();
      await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toBe(text);
      const strip = page.getByRole('status').filter({ has: resultText(page) });
      expect(await strip.getAttribute('data-tone')).toBe('amber');
      await strip.getByRole('button', { name: '닫기' }).click();
      expect(await header(page).innerText()).toContain('꺼짐');
    };

    await startFromHeader(page);
    saveOver('first', `motd=a\nserver-port=${edited}\n`);
    await page.reload();
    await page.locator('[data-servers-loaded="true"]').waitFor();
    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await select('원래 서버');
    // The list has read the edit; the running server still holds the port it was started on.
    await expect.poll(() => page.getByTestId('next-start-port').textContent())
      .toMatch(new RegExp(`^실행 중인 서버는 ${first} 포트를 사용합니다\\. server\\.properties의 포트 ${edited}[은는] 다음 시작부터 적용됩니다\\.$`));
    expect(await cardPort(page, '원래 서버')).toBe(`포트 ${first}`);
    expect(await overviewPort(page)).toBe(String(first));
    await page.getByRole('tab', { name: '서버 설정' }).click();
    await page.getByRole('button', { name: '네트워크' }).click();
    await expect.poll(() => page.getByTestId('server-address').textContent()).toMatch(new RegExp(`:${first}$`));
    expect(await page.getByTestId('next-start-port').count()).toBe(1);
    await page.getByRole('tab', { name: '개요' }).click();

    // The second server's file is edited to the running server's port: the list has not seen it,
    // the check before the start reads it and names the program's own server that holds it.
    await select('두번째 서버');
    saveOver('second', `server-port=${first}\n`);
    await startHeld(`${first} 포트를 실행 중인 Quellorin 서버(원래 서버)가 사용 중입니다. 그래도 시작하면 이 서버는 포트를 열지 못해 접속할 수 없습니다.`);
    const checks = s.bridge!.invocations.filter((call) => call.command === 'check_start_port');
    expect(checks.at(-1)!.args).toEqual({ serverId: 'second' });

    // A port a real listener holds on 127.0.0.1; the start is asked for on the settings tab, and
    // the fix chosen there reports there, with the port the file gave moved.
    const held = await holdPort('127.0.0.1');
    try {
      saveOver('second', `server-port=${held.port}\n`);
      await startHeld(`${held.port} 포트를 다른 프로그램이 사용 중입니다. 그래도 시작하면 접속할 수 없을 수 있습니다.`);
      await page.getByRole('tab', { name: '서버 설정' }).click();
      await header(page).getByRole('button', { name: '시작', exact: true }).click();
      await page.getByRole('status').filter({ has: resultText(page) }).getByRole('button', { name: '빈 포트로 변경' }).click();
      await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 })
        .toMatch(/^server\.properties 포트를 \d+(으)?로 변경했습니다\. 두번째 서버 시작 작업을 요청했습니다\.$/);
      const moved = Number(/포트를 (\d+)/.exec((await resultText(page).textContent())!)![1]);
      expect([held.port, first]).not.toContain(moved);
      expect(readFileSync(path.join(folders.second, 'server.properties'), 'utf8')).toBe(`server-port=${moved}\n`);
      await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
      await stopFromHeader(page);
      await page.getByRole('tab', { name: '개요' }).click();
    } finally {
      await held.close();
    }

    // A value the start refuses is named as written, its trailing blank marked; nothing starts.
    rmSync(path.join(folders.second, 'fake-server-launch.json'));
    saveOver('second', 'server-port=70000 \n');
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toBe(
      'server.properties의 server-port 값 "70000 "(끝에 공백)은 포트로 쓸 수 없어 서버를 시작하지 않았습니다. 서버 포트는 1부터 65535 사이로 설정하세요.');
    expect(existsSync(path.join(folders.second, 'fake-server-launch.json'))).toBe(false);

    // The core tool opens on the server it was asked from, not the first of the list.
    await page.getByRole('tab', { name: '서버 설정' }).click();
    await page.getByRole('button', { name: '코어 관리 열기' }).click();
    await expect.poll(() => page.locator('main').getAttribute('data-page')).toBe('cores');
    expect(await page.getByRole('combobox', { name: '대상 서버' }).inputValue()).toBe('second');

    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await select('원래 서버');
    await stopFromHeader(page);
  });

  it('starts anyway on the word, and the log fix\'s new port shows at once', async () => {
    held = await holdPort();
    const port = held.port;
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'busy', 'done\n', { name: '바쁜 서버', port }, { 'server.properties': `server-port=${port}\n` });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    const strip = page.getByRole('status').filter({ has: resultText(page) });
    await strip.getByRole('button', { name: '그래도 시작' }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toBe('바쁜 서버 시작 작업을 요청했습니다.');
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
    await header(page).getByRole('button', { name: '종료', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('꺼짐');

    // The run's log, as a real server leaves it when the port is held.
    mkdirSync(path.join(folder, 'logs'), { recursive: true });
    writeFileSync(path.join(folder, 'logs', 'latest.log'),
      '[12:00:00 WARN]: **** FAILED TO BIND TO PORT!\njava.net.BindException: Address already in use\n');
    const panel = page.locator('section').filter({ has: page.getByRole('heading', { name: '최근 로그 진단' }) }).last();
    await panel.getByRole('button', { name: '검사' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('로그 분석이 끝났습니다.');
    await panel.locator('[data-finding="port_conflict"]').getByRole('button', { name: '빈 포트로 변경' }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toMatch(/^server\.properties 포트를 \d+(으)?로 변경했습니다\.$/);
    const moved = Number(/포트를 (\d+)(?:으)?로/.exec((await resultText(page).textContent())!)![1]);
    await expect.poll(() => cardPort(page, '바쁜 서버')).toBe(`포트 ${moved}`);
    expect(await overviewPort(page)).toBe(String(moved));
    // The properties loaded before the fix take its port too: a later save keeps it.
    await page.getByRole('tab', { name: '프로퍼티' }).click();
    await expect.poll(() => page.getByLabel('server-port', { exact: true }).inputValue()).toBe(String(moved));
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);
  });

  it('a strip about another server than the selected one names it; one about the selected server does not', async () => {
    held = await holdPort();
    const own = await holdPort();
    try {
      const s = await openServers({
        servers: async (home) => [
          await fakeServer(home, 'main', 'done\n', { name: '본섬', port: own.port, lastStartedAt: '2025-05-02T10:00:00+09:00' },
            { 'server.properties': `server-port=${own.port}\n` }),
          await fakeServer(home, 'lobby', 'done\n', { name: '로비', port: held!.port }, { 'server.properties': `server-port=${held!.port}\n` }),
        ],
      });
      const { page } = s;
      await expect.poll(() => header(page).locator('h2').textContent()).toBe('본섬');
      const lobby = cards(page).filter({ hasText: '로비' });
      const close = () => page.getByRole('status').filter({ has: resultText(page) }).getByRole('button', { name: '닫기' }).click();

      await lobby.getByRole('button', { name: '시작', exact: true }).click();
      await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 })
        .toBe(`로비 서버: ${held.port} 포트를 다른 프로그램이 사용 중입니다. 그래도 시작하면 접속할 수 없을 수 있습니다.`);
      expect(await header(page).locator('h2').textContent()).toBe('본섬');
      await close();

      await header(page).getByRole('button', { name: '시작', exact: true }).click();
      await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 })
        .toBe(`${own.port} 포트를 다른 프로그램이 사용 중입니다. 그래도 시작하면 접속할 수 없을 수 있습니다.`);
      await close();

      const removal = answerDialog(page, true);
      await lobby.getByRole('button', { name: '목록만 제거' }).click();
      await removal;
      await expect.poll(() => resultText(page).textContent())
        .toBe('로비 서버를 Quellorin 목록에서 제거했습니다. 서버 폴더는 그대로 남아 있습니다.');
      expect(await header(page).locator('h2').textContent()).toBe('본섬');
    } finally {
      await own.close();
    }
  });
});

describe('running a fake server from the screen', () => {
  it('streams the console, sends commands, and stops', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(
          home,
          'live',
          // The flood waits for the test's word, given once the screen shows the server's first lines.
          'print <img src=x onerror="window.hacked=1"> joined\ndone\nawait flood now\nflood 1000\n',
          { name: '라이브 서버' },
        );
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await page.getByRole('tab', { name: '콘솔' }).click();
    expect(await page.getByTestId('console-lines').innerText()).toBe('서버가 꺼져 있어 표시할 실시간 로그가 없습니다.');
    expect(await page.getByLabel('콘솔 명령').isDisabled()).toBe(true);

    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
    // The request's report stands on the overview tab only; the console shows the run itself.
    expect(await resultText(page).count()).toBe(0);
    await page.getByRole('tab', { name: '개요' }).click();
    expect(await resultText(page).textContent()).toBe('라이브 서버 시작 작업을 요청했습니다.');
    await page.getByRole('tab', { name: '콘솔' }).click();
    expect(await resultText(page).count()).toBe(0);

    // Outside text is shown as text and runs nothing.
    await expect
      .poll(() => consoleLines(page).allTextContents(), { timeout: 60_000 })
      .toContain('<img src=x onerror="window.hacked=1"> joined');
    expect(await page.locator('[data-testid="console-lines"] img').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { hacked?: number }).hacked)).toBeUndefined();

    // The flood leaves the newest 800 lines. The word that lets it go is read and not answered.
    await s.driver.call('send_command', { serverId: 'live', commandLine: 'flood now' });
    await expect.poll(() => consoleLines(page).last().textContent(), { timeout: 60_000 }).toBe('flood line 1000');
    expect(await consoleLines(page).count()).toBe(800);
    expect(await consoleLines(page).first().textContent()).toBe('flood line 201');
    // The view follows the newest line.
    const scrolled = await page.getByTestId('console-lines').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    expect(scrolled).toBeLessThan(2);
    await s.screenshot('servers-console');

    await page.getByLabel('콘솔 명령').fill('  say 안녕  ');
    await page.getByRole('button', { name: '전송' }).click();
    await expect.poll(() => consoleLines(page).allTextContents()).toContain('> say 안녕');
    expect(await page.getByLabel('콘솔 명령').inputValue()).toBe('');
    await waitForInput(folder, 'say 안녕');
    // The echo is in the console log ahead of the answer, so both stay after a tab switch.
    const answered = async () => {
      const lines = await consoleLines(page).allTextContents();
      const echo = lines.lastIndexOf('> say 안녕');
      return echo >= 0 && lines.indexOf('[12:00:00 INFO]: Unknown command: say 안녕', echo) > echo;
    };
    await expect.poll(answered).toBe(true);
    await page.getByRole('tab', { name: '개요' }).click();
    await page.getByRole('tab', { name: '콘솔' }).click();
    await expect.poll(answered).toBe(true);
    // Another page and back: the console is read again from the log.
    await page.locator('aside').getByRole('button', { name: '설정' }).click();
    await page.getByRole('heading', { name: '설정', exact: true }).waitFor();
    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await page.getByRole('tab', { name: '콘솔' }).click();
    await expect.poll(answered).toBe(true);
    expect((await consoleLines(page).allTextContents()).filter((line) => line === '> say 안녕')).toHaveLength(1);

    await page.getByLabel('콘솔 명령').fill('stop');
    await page.getByRole('button', { name: '전송' }).click();
    await waitForInput(folder, 'stop');
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('꺼짐');
    // The run's lines stay until the next start, ending with how it ended.
    await expect.poll(() => consoleLines(page).last().textContent()).toBe('Quellorin: 서버 프로세스가 종료되었습니다.');
    expect(await consoleLines(page).allTextContents()).toContain('[12:00:00 INFO]: Unknown command: say 안녕');
    await page.getByTestId('console-last-run').waitFor();
    expect(await cards(page).first().innerText()).toContain('꺼짐');
    // A clean end is no failure.
    await page.getByRole('tab', { name: '개요' }).click();
    expect(await page.getByTestId('failed-run').count()).toBe(0);
  });

  it('leaves the answers to the program\'s own "list" out of the console while the players tab asks, and shows the user\'s', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'quiet', 'done\njoin Steve\n', { name: '조용한 서버' });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    const isAnswer = (line: string) => /^\[12:00:00 INFO\]: There are 1 of a max of \d+ players online: Steve$/.test(line);
    const answersInLog = () =>
      readFileSync(path.join(folder, 'logs', 'quellorin-console.log'), 'utf8').split('\n').filter(isAnswer).length;
    const shownAnswers = async () => (await consoleLines(page).allTextContents()).filter(isAnswer).length;

    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
    // The players tab asks every 3 s; each answer goes into the log.
    await page.getByRole('tab', { name: '플레이어' }).click();
    await expect.poll(answersInLog, { timeout: 60_000 }).toBeGreaterThanOrEqual(2);
    await page.getByRole('tab', { name: '콘솔' }).click();
    await expect.poll(() => consoleLines(page).allTextContents(), { timeout: 60_000 }).toContain('[12:00:00 INFO]: Steve joined the game');
    expect(await shownAnswers()).toBe(0);

    // Asked while the console is open (as the scheduler asks): the live line stays out too.
    const before = answersInLog();
    await s.driver.call('get_online_players', { serverId: 'quiet' });
    await expect.poll(answersInLog).toBe(before + 1);
    await page.getByLabel('콘솔 명령').fill('list');
    await page.getByRole('button', { name: '전송' }).click();
    await expect.poll(shownAnswers, { timeout: 60_000 }).toBe(1);
    const [echo, answered] = (await consoleLines(page).allTextContents()).slice(-2);
    expect(echo).toBe('> list');
    expect(isAnswer(answered)).toBe(true);

    // Read back from the log after another tab: the same lines.
    await page.getByRole('tab', { name: '개요' }).click();
    await page.getByRole('tab', { name: '콘솔' }).click();
    await expect.poll(() => consoleLines(page).allTextContents()).toContain('> list');
    expect(await shownAnswers()).toBe(1);
    expect(answersInLog()).toBe(before + 2);
  });

  it('shows a refused start in red, though its text names no failure', async () => {
    const s = await openServers({
      servers: async (home) => [await fakeServer(home, 'new', 'done\n', { name: '새 버전', minecraftVersion: '1.21.4' })],
    });
    const { page } = s;
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 }).toMatch(/^Minecraft 1\.21\.4 서버에는 Java 21 이상이 필요합니다\./);
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('red');
  });

  it('a server whose JVM ends at once leaves its lines, its exit code and its log file on screen', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'broken', 'eprint Error: Could not find or load main class net.minecraft.Main\nexit 1\n', {
          name: '고장 서버',
        });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    const strip = page.getByRole('status').filter({ has: resultText(page) });
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    // The strip that said the start was requested says how the run ended, in red.
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 })
      .toBe('고장 서버: 서버 프로세스가 오류 코드 1로 종료되었습니다.');
    expect(await strip.getAttribute('data-tone')).toBe('red');
    await expect.poll(() => header(page).innerText()).toContain('오류');

    const failed = page.getByTestId('failed-run');
    await failed.waitFor();
    expect(await failed.getByTestId('failed-run-end').textContent()).toBe('서버 프로세스가 오류 코드 1로 종료되었습니다.');
    expect(await failed.innerText()).toContain('종료 코드 1');
    expect(await failed.getByTestId('failed-run-lines').textContent()).toBe('Error: Could not find or load main class net.minecraft.Main');
    const log = path.join(folder, 'logs', 'quellorin-console.log');
    expect(await failed.getByTestId('failed-run-log').textContent()).toBe(log);
    expect(readFileSync(log, 'utf8')).toContain('Error: Could not find or load main class net.minecraft.Main');
    await s.screenshot('servers-failed-start');

    await failed.getByRole('button', { name: '콘솔 열기' }).click();
    await expect.poll(() => consoleLines(page).allTextContents()).toEqual([
      'Quellorin: 서버를 백그라운드에서 시작합니다. 창을 따로 띄우지 않고 이 콘솔에 로그를 표시합니다.',
      'Error: Could not find or load main class net.minecraft.Main',
      'Quellorin: 서버 프로세스가 오류 코드 1로 종료되었습니다.',
    ]);
    await s.screenshot('servers-failed-start-console');

    // The next start replaces the lines with its own run.
    await strip.getByRole('button', { name: '닫기' }).click();
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => resultText(page).textContent(), { timeout: 60_000 })
      .toBe('고장 서버: 서버 프로세스가 오류 코드 1로 종료되었습니다.');
    await expect.poll(() => consoleLines(page).count()).toBe(3);
  });

  it('refuses to remove a running server before asking; "목록만 제거" keeps the folder', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'keep', 'done\n', { name: '보관 서버' });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await header(page).getByRole('button', { name: '시작', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');

    await header(page).getByRole('button', { name: '목록만 제거' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('서버를 먼저 종료해야 목록에서 제거할 수 있습니다.');
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('amber');
    expect(await header(page).getByRole('button', { name: '전체 삭제' }).isDisabled()).toBe(true);
    // Refused before any question.
    expect(await questionDialog(page).count()).toBe(0);

    await header(page).getByRole('button', { name: '종료', exact: true }).click();
    await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('꺼짐');

    const declined = answerDialog(page, false);
    await header(page).getByRole('button', { name: '목록만 제거' }).click();
    expect(await declined).toBe('"보관 서버" 서버를 Quellorin 목록에서만 제거할까요?\n\n서버 폴더와 월드 파일은 삭제하지 않고 그대로 둡니다.');
    expect(registry(s.home).map((server) => server.id)).toEqual(['keep']);

    const accepted = answerDialog(page, true);
    await header(page).getByRole('button', { name: '목록만 제거' }).click();
    await accepted;
    await expect.poll(() => page.locator('main').innerText()).toContain('아직 등록된 서버가 없습니다.');
    expect(registry(s.home)).toEqual([]);
    expect(existsSync(path.join(folder, 'server.jar'))).toBe(true);
  });

  it('"전체 삭제" removes the folder once confirmed', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const other = serverRecord(home, 'other', { name: '다른 서버', lastStartedAt: '2020-01-01T00:00:00+09:00' });
        const record = await fakeServer(home, 'gone', 'done\n', { name: '지울 서버', lastStartedAt: '2025-01-01T00:00:00+09:00' }, {
          'backups/worlds/world-20250101-000000/level.dat': 'saved',
        });
        folder = record.path as string;
        return [other, record];
      },
    });
    const { page } = s;
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('지울 서버');
    await header(page).getByRole('button', { name: '전체 삭제' }).click();
    const asked = await nextQuestion(page);
    expect(asked.text).toBe(
      `"지울 서버" 서버를 전체 삭제할까요?\n\n삭제할 폴더: ${folder}\n\n` +
      '서버 목록뿐 아니라 서버 폴더, 월드, 로그, 모드, 플러그인 파일과 이 서버의 백업까지 삭제됩니다.\n이 작업은 되돌릴 수 없습니다.',
    );
    expect([asked.focused, asked.confirmLabel]).toEqual(['no', '전체 삭제']);
    await s.screenshot('question-full-delete');
    // A stray Enter gives the safe answer.
    await page.keyboard.press('Enter');
    await questionDialog(page).waitFor({ state: 'detached' });
    expect(existsSync(path.join(folder, 'backups'))).toBe(true);

    // The fake server's own script is no file of a real server's folder.
    rmSync(path.join(folder, 'fake-server.script'));
    const question = answerDialog(page, true);
    await header(page).getByRole('button', { name: '전체 삭제' }).click();
    await question;
    // The strip stands under the next server's header: it names the one it removed.
    await expect.poll(() => resultText(page).textContent()).toBe('지울 서버를 목록에서 지우고 서버 폴더까지 전체 삭제했습니다.');
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('다른 서버');
    expect(existsSync(folder)).toBe(false);
  });

  it('"전체 삭제" of a server made straight in a folder of the user\'s own leaves the user\'s files and says where', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const other = serverRecord(home, 'other', { name: '다른 서버', lastStartedAt: '2020-01-01T00:00:00+09:00' });
        const record = await fakeServer(home, 'desk', 'done\n', { name: '바탕화면 서버', lastStartedAt: '2025-01-01T00:00:00+09:00' }, {
          'photos/a.png': 'png',
          'notes.txt': 'the user\'s notes',
          'logs/latest.log': 'log',
        });
        folder = record.path as string;
        return [other, record];
      },
    });
    const { page } = s;
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('바탕화면 서버');
    rmSync(path.join(folder, 'fake-server.script'));
    const question = answerDialog(page, true);
    await header(page).getByRole('button', { name: '전체 삭제' }).click();
    await question;
    await expect.poll(() => resultText(page).textContent())
      .toBe(`바탕화면 서버의 서버 파일을 삭제했습니다. 서버 파일이 아닌 2개 항목은 ${folder}에 남겨 두었습니다.`);
    expect(registry(s.home).map((server) => server.id)).toEqual(['other']);
    expect(readdirSync(folder).sort()).toEqual(['notes.txt', 'photos']);
    expect(readFileSync(path.join(folder, 'photos', 'a.png'), 'utf8')).toBe('png');
  });

  it('"전체 삭제" of a server whose folder is a link removes the link alone and says where the files still are', async () => {
    let link = '';
    let target = '';
    const s = await openServers({
      servers: async (home) => {
        const other = serverRecord(home, 'other', { name: '다른 서버', lastStartedAt: '2020-01-01T00:00:00+09:00' });
        const record = await fakeServer(home, 'usb', 'done\n', { name: '외장 디스크 서버', lastStartedAt: '2025-01-01T00:00:00+09:00' });
        link = record.path as string;
        target = path.join(home.root, 'usb-disk', 'server');
        mkdirSync(path.dirname(target), { recursive: true });
        renameSync(link, target);
        symlinkSync(target, link);
        return [other, record];
      },
    });
    const { page } = s;
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('외장 디스크 서버');
    const question = answerDialog(page, true);
    await header(page).getByRole('button', { name: '전체 삭제' }).click();
    await question;
    await expect.poll(() => resultText(page).textContent()).toBe(
      `외장 디스크 서버를 목록에서 삭제했습니다. 서버 폴더가 링크여서 링크만 지웠고, 서버 파일은 ${realpathSync(target)}에 남아 있습니다.`,
    );
    expect(registry(s.home).map((server) => server.id)).toEqual(['other']);
    expect(() => lstatSync(link)).toThrow();
    expect(existsSync(path.join(target, 'fake-server.script'))).toBe(true);
  });

  it('shows once, on the overview, what an interrupted restore set aside before any screen showed it', async () => {
    const text = '중단된 복원 작업의 기록 a.json을(를) 적용하지 않고 b.json(으)로 옮겨 두었습니다: 기록된 서버 폴더가 지금의 서버 폴더가 아닙니다.';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'cut', 'done\n', { name: '복원 서버' }, {
          '.quellorin-folder-id': '0123456789abcdef0123456789abcdef\n',
        });
        // As a scheduled backup's recovery keeps it, found again by the folder's id.
        const journals = path.join(home.root, 'Quellorin', 'swap-journals');
        mkdirSync(journals, { recursive: true });
        writeFileSync(path.join(journals, 'report-1740865500000-0a1b2c3d.json'), JSON.stringify({
          folderId: '0123456789abcdef0123456789abcdef', device: 0, inode: 0, serverFolder: record.path, text,
        }));
        return [record];
      },
    });
    const { page } = s;
    const notice = page.getByTestId('recovery-notice');
    await expect.poll(() => notice.textContent()).toContain(text);
    await notice.getByRole('button', { name: '확인' }).click();
    await notice.waitFor({ state: 'detached' });
    // Shown once: the backups tab lists the backups without it.
    await page.getByRole('tab', { name: '백업' }).click();
    await page.getByRole('tab', { name: '개요' }).click();
    expect(await notice.count()).toBe(0);
    expect(readdirSync(path.join(s.home.root, 'Quellorin', 'swap-journals')).filter((name) => name.startsWith('report-'))).toEqual([]);
  });

  it('opens the server folder through the shell', async () => {
    const s = await openServers({ servers: async (home) => [await fakeServer(home, 'folder', 'done\n')] });
    await header(s.page).getByRole('button', { name: '폴더' }).click();
    await expect.poll(() => s.driver.shellRequests.find((request) => request.shell === 'open')).toBeDefined();
    expect(s.driver.shellRequests.find((request) => request.shell === 'open')!.target).toBe(path.join(s.home.serversDir, 'folder'));
  });
});

// Each tab's commands come from the back end's server-file services; until the driver has them the
// tab's tests are skipped.
async function skipWithout(s: Session, command: string, skip: (note: string) => void) {
  await expect.poll(() => s.bridge!.invocations.find((call) => call.command === command)?.answer, { timeout: 60_000 }).toBeDefined();
  const answer = s.bridge!.invocations.find((call) => call.command === command)!.answer!;
  if ('error' in answer && answer.error === `command ${command} not found`) skip(`the driver has no ${command} yet`);
}

const PROPERTIES_FILE = '# 직접 적은 설명\nmotd=원래 이름\nserver-port=25565\n\nplugin.rcon-bridge=on\n';

// The properties tab of one server whose folder holds `file` as its server.properties.
async function openPropertiesTab(id: string, file: string, skip: (note: string) => void) {
  let folder = '';
  const s = await openServers({
    servers: async (home) => {
      const record = await fakeServer(home, id, 'done\n', {}, { 'server.properties': file });
      folder = record.path as string;
      return [record];
    },
  });
  await skipWithout(s, 'read_server_properties', skip);
  await s.page.getByRole('tab', { name: '프로퍼티' }).click();
  return { s, page: s.page, folder };
}

describe('properties tab', () => {
  it('saves an edited value keeping the rest of the file, with a backup copy', async ({ skip }) => {
    const { s, page, folder } = await openPropertiesTab('props', PROPERTIES_FILE, skip);
    const motd = page.getByLabel('motd', { exact: true });
    await expect.poll(() => motd.inputValue()).toBe('원래 이름');

    // A key the file lacks shows its default and is no change.
    await page.getByRole('button', { name: '게임 규칙' }).click();
    expect(await page.locator('[data-property-key="allow-flight"]').innerText()).toContain('꺼짐');
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);

    // The search also finds the file's own keys.
    await page.getByLabel('설정 검색').fill('rcon');
    expect(await page.locator('main').innerText()).toContain("'rcon' 검색 결과");
    expect(await page.locator('[data-property-key]').evaluateAll((cards) => cards.map((card) => card.getAttribute('data-property-key'))))
      .toEqual(['enable-rcon', 'rcon.port', 'rcon.password', 'broadcast-rcon-to-ops', 'plugin.rcon-bridge']);
    expect(await page.getByLabel('rcon.password').getAttribute('type')).toBe('password');
    await s.screenshot('servers-properties-search');
    await page.getByLabel('설정 검색').fill('');

    await page.getByRole('button', { name: '기본', exact: true }).click();
    await motd.fill('새 이름');
    await page.getByText('저장하지 않은 변경 사항').waitFor();
    await s.screenshot('servers-properties');
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    await expect.poll(() => resultText(page).textContent()).toBe('server.properties를 저장했습니다. 실행 중인 서버는 재시작 후 반영됩니다.');
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);

    const saved = readFileSync(path.join(folder, 'server.properties'), 'utf8');
    // Written so that every server version reads the Korean text (\uXXXX escapes).
    expect(saved).toContain('# 직접 적은 설명\nmotd=\\uC0C8 \\uC774\\uB984\nserver-port=25565\n\nplugin.rcon-bridge=on\n');
    // The defaults shown for missing keys went along with the save.
    expect(saved).toContain('allow-flight=false');
    const copies = readdirSync(path.join(folder, 'backups', 'properties'));
    expect(copies).toHaveLength(1);
    expect(readFileSync(path.join(folder, 'backups', 'properties', copies[0]), 'utf8')).toBe(PROPERTIES_FILE);
  });

  it('keeps the category buttons where they stand when a shorter category is chosen', async ({ skip }) => {
    const { page } = await openPropertiesTab('jump', PROPERTIES_FILE, skip);
    // A tall window: a short category then leaves the page too short to stay where it was.
    await page.setViewportSize({ width: 1280, height: 1440 });
    await page.getByRole('button', { name: '게임 규칙' }).click();
    await page.locator('[data-property-key]').first().waitFor();
    const group = page.getByRole('group', { name: '설정 분류' });
    // Scrolled so that the buttons stand at the window's top, as after reading a long category.
    await group.evaluate((element) => {
      const main = element.closest('main')!;
      main.scrollTop += element.getBoundingClientRect().top - main.getBoundingClientRect().top;
    });
    for (const name of ['리소스팩', '원격 관리', '기본']) {
      const before = (await group.boundingBox())!.y;
      await page.getByRole('button', { name, exact: true }).click();
      await expect.poll(() => page.getByRole('button', { name, exact: true }).getAttribute('aria-pressed')).toBe('true');
      expect(Math.abs((await group.boundingBox())!.y - before)).toBeLessThanOrEqual(1);
    }
  });

  it('shows a refused save and keeps the edits', async ({ skip }) => {
    const { page, folder } = await openPropertiesTab('refuse', PROPERTIES_FILE, skip);
    await page.getByRole('button', { name: '월드 생성' }).click();
    const level = page.getByLabel('level-name');
    await level.fill('backups');
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    await expect.poll(() => resultText(page).textContent()).toBe('server.properties 항목이 안전하지 않습니다: level-name');
    expect(await level.inputValue()).toBe('backups');
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(1);
    expect(readFileSync(path.join(folder, 'server.properties'), 'utf8')).toBe(PROPERTIES_FILE);
  });

  // The server reads the file with Java's Properties.load: each changed value is written so that it
  // reads back the text as typed, on servers that read the file as ISO-8859-1 too.
  it('writes typed values so that the server reads them as typed', async ({ skip }) => {
    const { page, folder } = await openPropertiesTab('java', PROPERTIES_FILE, skip);
    const motd = page.getByLabel('motd', { exact: true });
    await expect.poll(() => motd.inputValue()).toBe('원래 이름');
    await motd.fill('\\u00A7a한국 서버 \\');
    await page.getByRole('button', { name: '월드 생성' }).click();
    await page.getByLabel('generator-settings').fill('{"layers":\n[]}');
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    await expect.poll(() => resultText(page).textContent()).toBe('server.properties를 저장했습니다. 실행 중인 서버는 재시작 후 반영됩니다.');
    const saved = readFileSync(path.join(folder, 'server.properties'), 'utf8');
    expect(saved).toContain('# 직접 적은 설명\nmotd=\\u00A7a\\uD55C\\uAD6D \\uC11C\\uBC84 \\\\\nserver-port=25565\n');
    expect(saved).toContain('generator-settings={"layers":\\n[]}\n');
    // The field shows the value as saved, read back as the server reads it, and nothing is left to save.
    await page.getByRole('button', { name: '기본', exact: true }).click();
    await expect.poll(() => motd.inputValue()).toBe('§a한국 서버 \\');
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);
  });

  it('refuses a changed port outside 1 to 65535 at its field, and shows a saved one on the card', async ({ skip }) => {
    const { s, page, folder } = await openPropertiesTab('port', PROPERTIES_FILE, skip);
    const port = page.getByLabel('server-port', { exact: true });
    await expect.poll(() => port.inputValue()).toBe('25565');
    await port.fill('99999');
    await page.getByRole('button', { name: '게임 규칙' }).click();
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    const refusal = '서버 포트: 1부터 65535 사이의 정수로 입력해 주세요.';
    await expect.poll(() => resultText(page).textContent()).toBe(refusal);
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('red');
    await expect.poll(() => page.locator('[data-property-key="server-port"]').getByRole('alert').textContent()).toBe(refusal);
    expect(readFileSync(path.join(folder, 'server.properties'), 'utf8')).toBe(PROPERTIES_FILE);
    expect(s.bridge!.invocations.filter((call) => call.command === 'save_server_properties')).toHaveLength(0);

    // A leading "+" is read by Java; the saved port is the one every screen shows.
    await port.fill('+25571');
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    await expect.poll(() => resultText(page).textContent()).toBe('server.properties를 저장했습니다. 실행 중인 서버는 재시작 후 반영됩니다.');
    await expect.poll(() => cards(page).first().innerText()).toContain('포트 25571');
  });

  it('shows a Korean motd that the server wrote as escapes in Korean, and keeps its line', async ({ skip }) => {
    const file = 'motd=\\uD55C\\uAD6D \\uC11C\\uBC84 \\u00A7e\\uCD08\\uBCF4 \\uD658\\uC601\r\nwhite-list=false\r\n';
    const { s, page, folder } = await openPropertiesTab('korean', file, skip);
    const motd = page.getByLabel('motd', { exact: true });
    await expect.poll(() => motd.inputValue()).toBe('한국 서버 §e초보 환영');
    await s.screenshot('servers-properties-escaped-motd');
    await page.getByRole('button', { name: '접속·보안' }).click();
    await page.getByRole('checkbox', { name: 'white-list', exact: true }).click();
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    await expect.poll(() => resultText(page).textContent()).toBe('server.properties를 저장했습니다. 실행 중인 서버는 재시작 후 반영됩니다.');
    const saved = readFileSync(path.join(folder, 'server.properties'), 'utf8');
    expect(saved.startsWith(file.replace('white-list=false', 'white-list=true'))).toBe(true);
  });

  it('shows a line without an editable entry as the file\'s own, read-only, and a save keeps it', async ({ skip }) => {
    // A merge marker left in the file reads as an entry without a key, a byte order mark as part of
    // the first key: neither is the user's to edit, and neither blocks a save of another value.
    const file = '\ufeffmotd=a\n=======\nwhite-list=true\n';
    const { page, folder } = await openPropertiesTab('marker', file, skip);
    await page.getByRole('button', { name: '전체 항목' }).click();
    const marker = page.locator('[data-file-line=""]');
    await expect.poll(() => marker.locator('code').textContent()).toBe('=======');
    expect(await marker.innerText()).toContain('편집할 수 있는 설정 항목이 아니라서 파일에 그대로 둡니다.');
    expect(await page.locator('[data-file-line="\ufeffmotd"]').count()).toBe(1);
    expect(await page.getByLabel('', { exact: true }).count()).toBe(0);
    await page.getByRole('button', { name: '접속·보안' }).click();
    await page.getByRole('checkbox', { name: 'white-list', exact: true }).click();
    await page.getByRole('button', { name: '변경 사항 저장' }).last().click();
    await expect.poll(() => resultText(page).textContent()).toBe('server.properties를 저장했습니다. 실행 중인 서버는 재시작 후 반영됩니다.');
    // Its lines stay as they were (the editor's defaults for keys the file lacks follow them).
    expect(readFileSync(path.join(folder, 'server.properties'), 'utf8').startsWith('\ufeffmotd=a\n=======\nwhite-list=false\n')).toBe(true);
  });

  it('asks before another server is chosen over unsaved edits', async ({ skip }) => {
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'first', 'done\n', { name: '첫째', lastStartedAt: '2025-02-01T00:00:00+09:00' }),
        await fakeServer(home, 'second', 'done\n', { name: '둘째' }),
      ],
    });
    const { page } = s;
    await skipWithout(s, 'read_server_properties', skip);
    await page.getByRole('tab', { name: '프로퍼티' }).click();
    await page.getByLabel('motd', { exact: true }).fill('바꾼 이름');
    await page.getByText('저장하지 않은 변경 사항').waitFor();

    const declined = answerDialog(page, false);
    await cards(page).filter({ hasText: '둘째' }).getByRole('button', { name: /둘째/ }).click();
    expect(await declined).toBe('저장하지 않은 서버 설정이 있습니다. 변경 내용을 버리고 이동할까요?');
    expect(await header(page).locator('h2').textContent()).toBe('첫째');
    expect(await page.getByLabel('motd', { exact: true }).inputValue()).toBe('바꾼 이름');

    const accepted = answerDialog(page, true);
    await cards(page).filter({ hasText: '둘째' }).getByRole('button', { name: /둘째/ }).click();
    await accepted;
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('둘째');
    // A new selection opens the overview.
    expect(await page.getByRole('tab', { selected: true }).textContent()).toBe('개요');
  });
});

describe('anti-xray tab', () => {
  it('saves strong protection on a Paper server and shows the new status', async ({ skip }) => {
    const s = await openServers({ servers: async (home) => [await fakeServer(home, 'paper', 'done\n', { minecraftVersion: '1.21.4' })] });
    const { page } = s;
    await skipWithout(s, 'read_anti_xray_config', skip);
    await page.getByRole('tab', { name: '안티 엑스레이' }).click();
    await page.getByRole('radio', { name: /강력 보호/ }).click();
    expect(await page.getByRole('radio', { name: /강력 보호/ }).getAttribute('aria-checked')).toBe('true');
    expect(await page.locator('[role="tabpanel"] select').first().inputValue()).toBe('2');
    await s.screenshot('servers-anti-xray');
    await page.getByRole('button', { name: '안티 엑스레이 저장' }).click();
    await expect.poll(() => s.bridge!.invocations.find((call) => call.command === 'save_anti_xray_config')?.answer).toBeDefined();
    const saved = s.bridge!.invocations.find((call) => call.command === 'save_anti_xray_config')!;
    if ('error' in saved.answer! && saved.answer.error === 'command save_anti_xray_config not found') skip('the driver has no save_anti_xray_config yet');
    expect(saved.answer).toMatchObject({ reply: { config: { enabled: true, engineMode: 2 } } });
    const status = (saved.answer as { reply: { message: string } }).reply;
    await expect.poll(() => resultText(page).textContent()).toBe(status.message);
    expect(await page.getByTestId('anti-xray-message').textContent()).toBe(status.message);
    expect(await page.getByText('보호 중').count()).toBeGreaterThan(0);
    expect(await page.getByText('저장하지 않은 변경 사항').count()).toBe(0);

    await page.getByRole('button', { name: '다시 읽기' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('안티 엑스레이 설정 파일을 다시 읽었습니다.');
    expect(await page.getByRole('radio', { name: /강력 보호/ }).getAttribute('aria-checked')).toBe('true');
  });

  it('marks the held values a change would have to mend, and switching off saves with them kept', async ({ skip }) => {
    // Paper's generated hidden list has a chest; the owner set mode 2 and a radius of 5.
    const defaults = [
      '_version: 30', 'anticheat:', '  anti-xray:', '    enabled: true', '    engine-mode: 2', '    hidden-blocks:',
      '    - chest', '    - diamond_ore', '    lava-obscures: false', '    max-block-height: 64', '    replacement-blocks:',
      '    - stone', '    update-radius: 5', '    use-permission: false', '',
    ].join('\n');
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'paper', 'done\n', { minecraftVersion: '1.21.4' }, {
          'config/paper-world-defaults.yml': defaults,
          'world_nether/paper-world.yml': '_version: 30\n',
        });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    await skipWithout(s, 'read_anti_xray_config', skip);
    await page.getByRole('tab', { name: '안티 엑스레이' }).click();
    const held = page.getByTestId('held-refusals');
    await held.waitFor();
    expect(await held.locator('[data-held-field]').allTextContents()).toEqual([
      '블록 갱신 반경: 블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다.',
      '숨길 블록: 엔진 모드 2 또는 3의 숨길 블록에는 상자·엔더 상자·스포너를 넣을 수 없습니다. 대체 대상 블록에 넣으세요.',
    ]);
    await held.scrollIntoViewIfNeeded();
    await s.screenshot('servers-anti-xray-held');

    await page.getByRole('radio', { name: /꺼짐/ }).click();
    await page.getByRole('button', { name: '안티 엑스레이 저장' }).click();
    await expect.poll(() => s.bridge!.invocations.find((call) => call.command === 'save_anti_xray_config')?.answer).toBeDefined();
    const saved = s.bridge!.invocations.find((call) => call.command === 'save_anti_xray_config')!;
    expect(saved.answer).toMatchObject({ reply: { config: { enabled: false, engineMode: 2, updateRadius: 5 } } });
    await expect.poll(() => resultText(page).textContent()).toBe('안티 엑스레이를 껐습니다. 서버를 재시작하면 적용됩니다.');
    // Only the switch changed in the file; the nether inherits it and its file stays as it was.
    expect(readFileSync(path.join(folder, 'config', 'paper-world-defaults.yml'), 'utf8'))
      .toBe(defaults.replace('enabled: true', 'enabled: false'));
    expect(readFileSync(path.join(folder, 'world_nether', 'paper-world.yml'), 'utf8')).toBe('_version: 30\n');
    expect(existsSync(path.join(folder, 'world_the_end'))).toBe(false);
  });

  it('tells a Fabric server that it has no Paper anti-xray', async () => {
    const s = await openServers({
      servers: async (home) => [await fakeServer(home, 'fabric', 'done\n', { core: 'fabric', coreDisplayName: 'Fabric' })],
    });
    await s.page.getByRole('tab', { name: '안티 엑스레이' }).click();
    const text = await s.page.locator('[role="tabpanel"]').innerText();
    expect(text).toContain('Paper 계열 서버에서 사용할 수 있습니다');
    expect(text).toContain('Fabric·Forge 서버는 해당 로더용 안티 엑스레이 모드를 사용해야 합니다.');
  });
});

describe('console tab: saved logs', () => {
  it('lists the log files and shows the tail of latest.log as text', async ({ skip }) => {
    const latest = Array.from({ length: 200 }, (_, n) => `[12:00:00 INFO]: line ${n + 1}`).concat('<b>굵게</b> 끝').join('\n');
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'logs', 'done\n', {}, {
          'logs/latest.log': `${latest}\n`, 'crash-reports/crash-2025-01-01.txt': '---- Minecraft Crash Report ----\n',
        }),
      ],
    });
    const { page } = s;
    await page.getByRole('tab', { name: '콘솔' }).click();
    await skipWithout(s, 'list_server_logs', skip);
    await page.getByText('저장된 로그 파일과 오류 진단').click();
    const files = page.getByRole('list', { name: '로그 파일' }).locator('li');
    await expect.poll(() => files.count()).toBe(2);
    const rows = (await files.allInnerTexts()).map((row) => row.replace(/\s+/g, ' ').trim());
    expect(rows.some((row) => row.startsWith('latest.log 로그'))).toBe(true);
    expect(rows.some((row) => row.startsWith('crash-2025-01-01.txt 크래시'))).toBe(true);

    // The last 160 lines, markup shown as it stands.
    const text = await page.getByTestId('latest-log').textContent();
    expect(text!.split('\n')).toHaveLength(160);
    expect(text!.split('\n')[0]).toBe('[12:00:00 INFO]: line 42');
    expect(text!.endsWith('<b>굵게</b> 끝')).toBe(true);
    expect(await page.getByTestId('latest-log').locator('b').count()).toBe(0);

    // The tray's own lines come and go with the running servers: only the opener counts here.
    const opens = () => s.driver.shellRequests.filter((request) => request.shell === 'open');
    const opened = opens().length;
    await page.getByRole('list', { name: '로그 파일' }).locator('xpath=../..').getByRole('button', { name: '폴더' }).click();
    await expect.poll(() => opens().length).toBe(opened + 1);
    expect(opens().at(-1)).toMatchObject({ shell: 'open', target: path.join(s.home.serversDir, 'logs', 'logs') });
    await s.screenshot('servers-console-logs');
  });
});

describe('log diagnosis', () => {
  it('shows the findings of latest.log, or that there are none', async ({ skip }) => {
    const s = await openServers({
      servers: async (home) => [
        await fakeServer(home, 'bound', 'done\n', { name: '포트 충돌', lastStartedAt: '2025-03-01T00:00:00+09:00' }, {
          'logs/latest.log': '[12:00:00 WARN]: **** FAILED TO BIND TO PORT!\njava.net.BindException: Address already in use\n',
        }),
        await fakeServer(home, 'clean', 'done\n', { name: '깨끗한 서버' }, { 'logs/latest.log': '[12:00:00 INFO]: Done\n' }),
        await fakeServer(home, 'plugin-port', 'done\n', { name: '플러그인 포트' }, {
          'logs/latest.log': '[12:00:02 ERROR]: [BlueMap] Failed to start the web server: Address already in use\n',
        }),
      ],
    });
    const { page } = s;
    const panel = page.locator('section').filter({ has: page.getByRole('heading', { name: '최근 로그 진단' }) }).last();
    expect(await panel.innerText()).toContain('아직 실행한 진단이 없습니다.');
    await panel.getByRole('button', { name: '검사' }).click();
    await expect.poll(() => s.bridge!.invocations.find((call) => call.command === 'analyze_latest_log')?.answer).toBeDefined();
    const answer = s.bridge!.invocations.find((call) => call.command === 'analyze_latest_log')!.answer!;
    if ('error' in answer && answer.error === 'command analyze_latest_log not found') skip('the driver has no analyze_latest_log yet');
    await expect.poll(() => resultText(page).textContent()).toBe('로그 분석이 끝났습니다.');
    const findings = panel.getByRole('list', { name: '진단 결과' }).locator('li');
    expect(await findings.count()).toBeGreaterThan(0);
    expect(await findings.count()).toBeLessThanOrEqual(3);
    const first = (answer as { reply: { severity: string; summary: string }[] }).reply[0];
    expect(await findings.first().innerText()).toContain(first.summary);
    // A port another program holds offers the move to a free one.
    expect(await panel.locator('[data-finding="port_conflict"]').getByRole('button', { name: '빈 포트로 변경' }).count()).toBe(1);

    await cards(page).filter({ hasText: '깨끗한 서버' }).getByRole('button', { name: /깨끗한 서버/ }).click();
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('깨끗한 서버');
    await panel.getByRole('button', { name: '검사' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('감지된 오류가 없습니다.');
    // A check that succeeded is green, whatever words its text holds.
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('green');
    expect(await panel.innerText()).toContain('감지된 오류가 없습니다.');

    // A plugin's own listener that cannot bind: the server's port is not the one taken.
    await cards(page).filter({ hasText: '플러그인 포트' }).getByRole('button', { name: /플러그인 포트/ }).click();
    await expect.poll(() => header(page).locator('h2').textContent()).toBe('플러그인 포트');
    await panel.getByRole('button', { name: '검사' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('로그 분석이 끝났습니다.');
    const port = panel.locator('[data-finding="port_conflict"]');
    await expect.poll(() => port.innerText()).toContain('플러그인이 쓰려는 포트를 다른 프로그램이 사용 중입니다.');
    expect(await panel.locator('[data-finding="plugin_error"]').count()).toBe(1);
    expect(await panel.getByRole('button', { name: '빈 포트로 변경' }).count()).toBe(0);
  });

  it('applies the fix a finding offers, shows its answer in the strip and checks the log again', async () => {
    let folder = '';
    const s = await openServers({
      servers: async (home) => {
        const record = await fakeServer(home, 'eula', 'done\n', { name: 'EULA 서버' }, {
          'eula.txt': 'eula=false\n',
          'logs/latest.log': '[12:00:00 INFO]: Loading properties\n' +
            '[12:00:00 WARN]: You need to agree to the EULA in order to run the server. Go to eula.txt for more info.\n',
        });
        folder = record.path as string;
        return [record];
      },
    });
    const { page } = s;
    const analyses = () => s.bridge!.invocations.filter((call) => call.command === 'analyze_latest_log');
    const panel = page.locator('section').filter({ has: page.getByRole('heading', { name: '최근 로그 진단' }) }).last();
    await panel.getByRole('button', { name: '검사' }).click();
    await expect.poll(() => resultText(page).textContent()).toBe('로그 분석이 끝났습니다.');
    const finding = panel.locator('[data-finding="eula"]');
    await finding.getByRole('button', { name: 'EULA 동의 처리' }).click();

    await expect.poll(() => resultText(page).textContent()).toBe('EULA 동의 처리를 완료했습니다.');
    expect(await page.getByRole('status').filter({ has: resultText(page) }).getAttribute('data-tone')).toBe('green');
    const fixes = s.bridge!.invocations.filter((call) => call.command === 'apply_diagnostic_fix');
    expect(fixes.map((call) => call.args)).toEqual([{ serverId: 'eula', fix: 'accept_eula' }]);
    expect(readFileSync(path.join(folder, 'eula.txt'), 'utf8')).toContain('eula=true');
    // The check runs again once the fix answered; its answer keeps the fix's text in the strip.
    await expect.poll(() => analyses().length).toBe(2);
    await expect.poll(() => analyses()[1].answer).toBeDefined();
    expect(s.bridge!.invocations.indexOf(analyses()[1])).toBeGreaterThan(s.bridge!.invocations.indexOf(fixes[0]));
    await expect.poll(() => panel.getByRole('button', { name: 'EULA 동의 처리' }).isEnabled()).toBe(true);
    expect(await resultText(page).textContent()).toBe('EULA 동의 처리를 완료했습니다.');
    await s.screenshot('servers-overview-fix');
  });
});
