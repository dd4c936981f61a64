// The page frame in Chromium against the real back end: navigation, layout, toasts and notices for
// the back end's events, the close request, and the background kept across a reload.

import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { answerDialog } from './harness/dialogs';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function open(): Promise<Session> {
  session = await startSession();
  await session.page.getByRole('navigation', { name: '주요 메뉴' }).first().waitFor();
  return session;
}

const notice = (page: Page) => page.getByRole('status');

describe('frame', () => {
  it('shows the sidebar and moves between the entries', async () => {
    const { page } = await open();
    const sidebar = page.locator('aside');
    expect(await sidebar.getByText('Quellorin', { exact: true }).isVisible()).toBe(true);
    expect(await sidebar.getByText('Minecraft 서버 도우미').isVisible()).toBe(true);
    const nav = sidebar.getByRole('navigation', { name: '주요 메뉴' });
    expect(await nav.getByRole('button').allTextContents()).toEqual(['대시보드', '서버', '마켓', '자동화', '설정']);
    expect(await nav.locator('[aria-current="page"]').textContent()).toBe('대시보드');

    for (const [entry, page_] of [['서버', 'servers'], ['마켓', 'market'], ['자동화', 'automation'], ['설정', 'settings']]) {
      await nav.getByRole('button', { name: entry }).click();
      await expect.poll(() => page.locator('main').getAttribute('data-page')).toBe(page_);
      expect(await nav.locator('[aria-current="page"]').textContent()).toBe(entry);
      expect(await page.locator('main h1').textContent()).toBe(entry);
    }
    await session!.screenshot('frame-wide');

    // A page opens at its top, whatever the previous page was scrolled to.
    const main = page.locator('main');
    await expect.poll(() => main.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    await main.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    expect(await main.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    // The creation form is long too: without the reset it would open half-way down.
    await page.evaluate(() => {
      window.location.hash = '#page=create';
    });
    await expect.poll(() => main.getAttribute('data-page')).toBe('create');
    expect(await main.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    expect(await main.evaluate((el) => el.scrollTop)).toBe(0);
  });

  it('puts the entries in a bottom bar on a narrow window', async () => {
    const { page } = await open();
    await page.setViewportSize({ width: 760, height: 700 });
    expect(await page.locator('aside').isVisible()).toBe(false);
    const bar = page.locator('nav[aria-label="주요 메뉴"]:visible');
    expect(await bar.getByRole('button').allTextContents()).toEqual(['대시보드', '서버', '마켓', '자동화', '설정']);
    await bar.getByRole('button', { name: '마켓' }).click();
    await expect.poll(() => page.locator('main').getAttribute('data-page')).toBe('market');
    await session!.screenshot('frame-narrow');
  });

  it('shows a toast for a finished schedule run and reloads the servers', async () => {
    const s = await open();
    const reloads = () => s.bridge!.invocations.filter((call) => call.command === 'list_servers').length;
    await expect.poll(reloads).toBe(1);
    await s.emit('schedule-run-finished', {
      id: 'run-1', scheduleId: 'a', serverId: 'gone', action: 'restart', status: 'failed', error: ' 서버가 응답하지 않습니다. ',
    });
    const toast = s.page.getByRole('alert');
    await toast.waitFor();
    expect(await toast.getAttribute('data-tone')).toBe('error');
    expect(await toast.innerText()).toContain('예약 작업 실패');
    expect(await toast.innerText()).toContain('선택한 서버의 서버 재시작 예약에 실패했습니다. 서버가 응답하지 않습니다.');
    await expect.poll(reloads).toBe(2);
    await s.screenshot('frame-toast');
    await toast.getByRole('button', { name: '닫기' }).click();
    expect(await toast.count()).toBe(0);
  });

  it('shows the outside text of an event as text', async () => {
    const s = await open();
    await s.emit('schedule-engine-error', { scheduleId: 'a', error: '<img src=x onerror="window.hacked=1">' });
    await s.page.getByRole('alert').waitFor();
    expect(await s.page.getByRole('alert').innerText()).toContain('(예약 a): <img src=x onerror="window.hacked=1">');
    expect(await s.page.evaluate(() => (window as unknown as { hacked?: number }).hacked)).toBeUndefined();
  });

  it('says so when the window was minimised because the desktop shows no tray icon', async () => {
    const s = await open();
    await s.emit('scheduler-window-minimized', {
      activeScheduleCount: 1, runningServerCount: 0, shouldMinimizeToTray: true, warning: null,
    });
    await expect.poll(() => notice(s.page).innerText()).toContain('트레이 아이콘을 표시할 수 없어 창을 최소화했습니다. 예약은 계속 실행됩니다.');
  });

  // The notice says where the window went; once the window is in front of the user again it goes,
  // on whichever page the user is.
  for (const [event, text] of [
    ['scheduler-window-minimized', '트레이 아이콘을 표시할 수 없어 창을 최소화했습니다.'],
    ['scheduler-minimized-to-tray', '활성 예약 1개가 있어 Quellorin을 계속 실행합니다.'],
  ]) {
    it(`takes the notice of ${event} down once the window is back`, async () => {
      const s = await open();
      await s.emit(event, { activeScheduleCount: 1, runningServerCount: 0, shouldMinimizeToTray: true, warning: null });
      await expect.poll(() => notice(s.page).innerText()).toContain(text);
      await s.page.locator('aside').getByRole('button', { name: '자동화' }).click();
      await s.page.locator('main[data-page="automation"] h1').waitFor();
      expect(await notice(s.page).first().innerText()).toContain(text);
      await s.page.evaluate(() => window.dispatchEvent(new Event('focus')));
      await expect.poll(() => s.page.getByRole('status').filter({ hasText: text }).count()).toBe(0);
    });
  }

  it('shows a notice when the window went to the tray', async () => {
    const s = await open();
    await s.emit('scheduler-minimized-to-tray', {
      activeScheduleCount: 2, runningServerCount: 0, shouldMinimizeToTray: true, warning: null,
    });
    await expect
      .poll(() => notice(s.page).innerText())
      .toContain('활성 예약 2개가 있어 Quellorin을 계속 실행합니다. 패널에 있는 Quellorin 트레이 아이콘의 메뉴에서 다시 열 수 있습니다.');
    await notice(s.page).getByRole('button', { name: '닫기' }).click();
    expect(await notice(s.page).count()).toBe(0);
  });

  it('asks before exiting with active schedules', async () => {
    const s = await open();
    const policy = { activeScheduleCount: 3, runningServerCount: 0, shouldMinimizeToTray: true, warning: null };

    let question = answerDialog(s.page, false);
    await s.emit('scheduler-exit-confirmation-required', policy);
    expect(await question).toBe(
      '활성 예약이 3개 있습니다.\n\nQuellorin을 완전히 종료하면 활성 예약이 모두 해제되고 더 이상 실행되지 않습니다. 그래도 완전히 종료할까요?',
    );
    await expect.poll(() => notice(s.page).innerText()).toContain('완전 종료를 취소했습니다. Quellorin은 트레이에서 예약을 계속 실행합니다.');

    question = answerDialog(s.page, true);
    await s.emit('scheduler-exit-confirmation-required', policy);
    await question;
    await expect.poll(() => s.bridge!.invocations.find((call) => call.command === 'exit_app_completely')?.answer).toBeDefined();
    const exit = s.bridge!.invocations.find((call) => call.command === 'exit_app_completely')!;
    expect(exit.args).toEqual({ confirmActiveSchedules: true });
    expect(exit.answer).toEqual({ reply: true });
  });

  it('holds a close request back and leaves by the exit path when no schedule is active and no server runs', async () => {
    const s = await open();
    expect(await s.bridge!.requestClose()).toBe(true);
    const policy = () => s.bridge!.invocations.find((call) => call.command === 'get_close_policy');
    await expect.poll(() => policy()?.answer).toBeDefined();
    expect(policy()!.answer).toEqual({
      reply: { activeScheduleCount: 0, runningServerCount: 0, shouldMinimizeToTray: false, warning: null },
    });
    await expect.poll(() => s.bridge!.invocations.some((call) => call.command === 'exit_app')).toBe(true);
  });
});

describe('background', () => {
  const rootStyle = (page: Page, name: string) =>
    page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);

  it('keeps the chosen preset and values across a reload', async () => {
    const { page } = await open();
    expect(await page.evaluate(() => document.documentElement.dataset.backgroundPreset)).toBe('graphite');
    await page.evaluate(() =>
      localStorage.setItem(
        'quellorin.background.preferences.v2',
        JSON.stringify({ schemaVersion: 2, preset: 'ember', dim: 0.6, blur: 5, panelOpacity: 0.5 }),
      ),
    );
    await page.reload();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.backgroundPreset)).toBe('ember');
    expect(await rootStyle(page, '--app-background-dim')).toBe('0.60');
    expect(await rootStyle(page, '--app-background-blur')).toBe('5px');
    expect(await rootStyle(page, '--app-panel-opacity')).toBe('0.5');
    expect(await rootStyle(page, '--app-inset-opacity')).toBe('0.36');
    expect(await rootStyle(page, '--app-preset-background')).toContain('#512724');
    await session!.screenshot('frame-background-ember');
  });

  it('shows the stored custom image after a reload', async () => {
    const { page } = await open();
    await page.evaluate(async () => {
      const canvas = Object.assign(document.createElement('canvas'), { width: 8, height: 8 });
      const context = canvas.getContext('2d')!;
      context.fillStyle = '#3366ff';
      context.fillRect(0, 0, 8, 8);
      const image = await new Promise<Blob>((resolve) => canvas.toBlob((blob) => resolve(blob!), 'image/png'));
      await new Promise<void>((resolve, reject) => {
        const request = indexedDB.open('quellorin-ui', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('assets');
        request.onsuccess = () => {
          const transaction = request.result.transaction('assets', 'readwrite');
          transaction.objectStore('assets').put(image, 'custom-background');
          transaction.oncomplete = () => {
            request.result.close();
            resolve();
          };
          transaction.onerror = () => reject(transaction.error);
        };
        request.onerror = () => reject(request.error);
      });
      localStorage.setItem('quellorin.background.preferences.v2', JSON.stringify({ schemaVersion: 2, preset: 'custom' }));
    });
    await page.reload();
    await expect.poll(() => rootStyle(page, '--app-wallpaper')).toMatch(/^url\("blob:/);
    expect(await rootStyle(page, '--app-preset-background')).toContain('#172033');
  });

  it('migrates the older record on first read', async () => {
    const { page } = await open();
    await page.evaluate(() =>
      localStorage.setItem('quellorin.background.preferences.v1', JSON.stringify({ preset: 'forest', dim: 0.8, panelOpacity: 0.48 })),
    );
    await page.reload();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.backgroundPreset)).toBe('forest');
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem('quellorin.background.preferences.v2')))!);
    expect(stored).toMatchObject({ schemaVersion: 2, preset: 'forest', dim: 0.46 });
    expect(stored.panelOpacity).toBeCloseTo(0.14, 10);
  });
});
