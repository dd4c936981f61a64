// The settings screen, the update controller and the Java list in Chromium against the real back
// end: the update flow against a signed local feed (the test build of the driver, run from a copy
// that the install replaces), the community link, the background across a reload, and the preview.

import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeServer } from './harness/dataHome';
import { startHttpsService, type HttpsService } from './harness/httpsService';
import { startSession, type Session } from './harness/session';
import { driverCopy, feedDocument, signPackage, updateFeedPort } from './harness/updates';

let session: Session | undefined;
let feed: HttpsService | undefined;
let program: string | undefined;
afterEach(async () => {
  await session?.close();
  await feed?.close();
  if (program) await rm(path.dirname(program), { recursive: true, force: true });
  session = feed = program = undefined;
});

const NOTES = '<img src="x" onerror="window.__pwned=1"><script>window.__pwned=2</script>\n## 새 기능\n- 빠른 <b>시작</b>';
const NEW_PROGRAM = '#!/bin/sh\necho "$@" > "$(dirname "$0")/relaunched"\n';

// A feed offering 2.3.0, and a session whose driver is a copy of the test build with one running
// fake server (ignoring "stop" when asked).
async function updateSession(serverScript: string): Promise<Session> {
  program = driverCopy();
  const packageFile = path.join(path.dirname(program), 'package.bin');
  await writeFile(packageFile, NEW_PROGRAM);
  const signature = signPackage(packageFile, '2.3.0');
  feed = await startHttpsService(updateFeedPort());
  feed.route('/package.bin', { type: 'application/octet-stream', body: NEW_PROGRAM });
  feed.route('/updates/stable/latest.json', {
    body: feedDocument('2.3.0', `${feed.url}/package.bin`, signature, Buffer.byteLength(NEW_PROGRAM), NOTES),
  });
  session = await startSession({
    driver: { program },
    appVersion: '2.2.2',
    env: { QUELLORIN_CA_FILE: feed.caFile },
    servers: async (home) => [await fakeServer(home, 'alpha', serverScript, { name: '야생' })],
  });
  await session.driver.call('start_server', { serverId: 'alpha' });
  return session;
}

const dialog = (page: Page) => page.getByRole('dialog', { name: 'QUELLORIN 앱 업데이트' });

describe('update flow with the bridge', () => {
  it('shows the banner and notes as text, stops the servers politely, installs and asks for the relaunch', async () => {
    const s = await updateSession('done\n');
    await s.page.getByText('새로운 Quellorin 2.3.0 버전을 사용할 수 있습니다.').first().waitFor();
    await s.page.getByRole('button', { name: '변경사항 보기' }).click();
    const notes = dialog(s.page).getByTestId('update-notes');
    // The tags are gone and what stood between them is text.
    const lines = async () => (await notes.innerText()).split('\n').filter((line) => line.trim());
    await expect.poll(lines).toEqual(['window.__pwned=2', '새 기능', '• 빠른 시작']);
    expect(await notes.locator('img, script, b').count()).toBe(0);
    expect(await s.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

    await dialog(s.page).getByRole('button', { name: '다운로드 및 업데이트' }).click();
    const guard = dialog(s.page).getByTestId('update-guard');
    await guard.getByText('실행 중인 서버가 있어 업데이트를 설치할 수 없습니다.').waitFor();
    const size = Buffer.byteLength(NEW_PROGRAM);
    expect(await dialog(s.page).getByTestId('update-progress').innerText()).toContain(`${size} B / ${size} B`);
    await s.screenshot('update-dialog-guard');
    await guard.getByRole('button', { name: '서버를 안전하게 종료하고 업데이트' }).click();

    // The polite stop of the server's JVM comes first.
    await expect.poll(() => s.bridge!.shellCalls.map((c) => c.call), { timeout: 120_000 }).toContain('relaunch');
    expect(s.bridge!.shellCalls.map((c) => c.call)).toEqual(['updater.check', 'updater.download', 'updater.install', 'relaunch']);
    expect(s.bridge!.invocations.map((c) => c.command)).toContain('stop_all_servers_for_update');
    expect(await readFile(program!, 'utf8')).toBe(NEW_PROGRAM);
    await expect.poll(() => readFile(path.join(path.dirname(program!), 'relaunched'), 'utf8').catch(() => ''), { timeout: 60_000 })
      .toBe('serve\n');
  });

  it('a server ignoring "stop" ends the attempt with the back end message and keeps running', { timeout: 150_000 }, async () => {
    const s = await updateSession('done\non-stop ignore\n');
    await s.page.getByRole('button', { name: '업데이트', exact: true }).click();
    const guard = dialog(s.page).getByTestId('update-guard');
    await guard.getByRole('button', { name: '서버를 안전하게 종료하고 업데이트' }).click();
    await dialog(s.page).getByTestId('update-error')
      .getByText('제한 시간 안에 종료되지 않은 서버가 있어 업데이트를 중단했습니다. 서버를 강제 종료하지 않았습니다.')
      .waitFor({ timeout: 120_000 });
    await dialog(s.page).getByText('서버를 강제로 종료하지 않았으며 업데이트 설치를 취소했습니다.').waitFor();
    expect(await s.driver.call('running_server_count')).toBe(1);
    expect(s.bridge!.shellCalls.map((c) => c.call)).not.toContain('updater.install');
  });
});

describe('update check offline', () => {
  it('says the connection failed, not that the answer was malformed', async () => {
    // Nothing listens on the feed's port: the request fails as it does without a network.
    program = driverCopy();
    session = await startSession({ driver: { program }, appVersion: '2.2.2' });
    const s = session;
    await s.page.getByRole('navigation', { name: '주요 메뉴' }).first().getByRole('button', { name: '설정' }).click();
    const panel = s.page.getByTestId('update-panel');
    await panel.getByRole('button', { name: '업데이트 확인' }).click();
    await panel.getByText('인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.').waitFor();
    await panel.getByText('Quellorin 앱 업데이트 확인에 실패했습니다.').waitFor();
    expect(await panel.getByText('업데이트 서버의 응답 형식이 올바르지 않습니다', { exact: false }).count()).toBe(0);
  });
});

describe('settings with the bridge', () => {
  it('opens Discord through the shell and keeps the background choice across a reload', async () => {
    session = await startSession();
    const s = session;
    await s.page.getByRole('navigation', { name: '주요 메뉴' }).first().getByRole('button', { name: '설정' }).click();
    await s.page.getByRole('heading', { name: '설정', exact: true }).waitFor();
    await s.page.getByTestId('update-panel').getByText('설치판').waitFor();
    // No switch that nothing reads: the core update and download switches are gone.
    for (const label of ['코어 업데이트 알림', '코어 자동 업데이트', '다운로드 전 백업', 'API 캐시 사용']) {
      expect(await s.page.getByText(label).count(), label).toBe(0);
    }
    await s.page.getByRole('button', { name: 'Discord 열기' }).click();
    await expect.poll(() => s.driver.shellRequests.find((r) => r.shell === 'open')?.target).toMatch(/^https:\/\/discord/);
    await s.page.locator('[data-preset="forest"]').click();
    await s.page.getByLabel('배경 흐림').fill('9');
    await s.screenshot('settings');
    await s.page.reload();
    await s.page.getByRole('navigation', { name: '주요 메뉴' }).first().getByRole('button', { name: '설정' }).click();
    await expect.poll(() => s.page.locator('[data-preset="forest"]').getAttribute('aria-pressed')).toBe('true');
    expect(await s.page.getByLabel('배경 흐림').inputValue()).toBe('9');
  });

  it('"Java 감지" lists the machine\'s Java', async () => {
    // Beside the machine's Java 17, a Java 21 under JAVA_HOME (a script that answers as one does).
    const javaHome = await mkdtemp(path.join(tmpdir(), 'quellorin-e2e-java-'));
    await mkdir(path.join(javaHome, 'bin'));
    await writeFile(path.join(javaHome, 'bin', 'java'), '#!/bin/sh\necho \'openjdk version "21.0.2" 2024-01-16\' >&2\n', { mode: 0o755 });
    session = await startSession({ hash: '#page=java', env: { JAVA_HOME: javaHome } });
    const s = session;
    await s.page.getByRole('button', { name: 'Java 감지' }).click();
    await s.page.getByTestId('java-message').getByText('설치된 Java를 감지했습니다.').waitFor();
    expect(await s.page.getByTestId('java-list').innerText()).toMatch(/Java 17/);
    // Every word of the list is Korean: the major version's badge too.
    expect(await s.page.getByTestId('java-list').innerText()).toMatch(/주 버전 17/);
    expect(await s.page.getByTestId('java-list').innerText()).not.toMatch(/major/i);
    // The recommended one's badge names its Java, as the server settings' badge does.
    const java21 = s.page.getByTestId('java-list').locator('li').filter({ hasText: 'Java 21.0.2' });
    expect(await java21.innerText()).toContain('Java 21 권장');
    await s.screenshot('java');
    await rm(javaHome, { recursive: true, force: true });
  });
});

describe('settings without the bridge', () => {
  it('a manual check explains the preview, and the Java list finds nothing', async () => {
    session = await startSession({ bridge: false });
    const s = session;
    await s.page.getByRole('navigation', { name: '주요 메뉴' }).first().getByRole('button', { name: '설정' }).click();
    await s.page.getByTestId('update-panel').getByText('포터블판').waitFor();
    await s.page.getByRole('button', { name: '업데이트 확인' }).click();
    await s.page.getByText('브라우저 미리보기에서는 앱 업데이트를 확인할 수 없습니다.').waitFor();
    await s.page.getByText('배포 공개키가 등록되기 전에는 보안을 위해 다운로드와 설치가 차단됩니다.').waitFor();
    await s.page.goto(`${s.url}#page=java`);
    await s.page.reload();
    await s.page.getByRole('button', { name: 'Java 감지' }).click();
    await s.page.getByText('감지된 Java가 없습니다.').waitFor();
  });
});
