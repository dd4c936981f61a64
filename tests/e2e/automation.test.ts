// The automation screen in Chromium against the real back end: a schedule for a fake server made,
// edited, paused, resumed, run now and deleted; the editor's refusals and the conflict check; and
// outside names shown as text.

import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeServer } from './harness/dataHome';
import { answerDialog } from './harness/dialogs';
import { startSession, type Session, type SessionOptions } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

async function openAutomation(options: SessionOptions): Promise<Session> {
  session = await startSession({ hash: '#page=automation', ...options });
  await session.page.locator('[data-servers-loaded="true"]').waitFor();
  await session.page.locator('main[data-page="automation"] h1').waitFor();
  return session;
}

const editor = (page: Page) => page.getByRole('dialog');
// The screen's own button comes first; the empty list repeats it.
const newSchedule = (page: Page) => page.getByRole('button', { name: '예약 만들기' }).first();
const result = (page: Page) => page.getByTestId('automation-result');
const rows = (page: Page) => page.getByRole('list', { name: '예약 목록' }).locator('li');
const runs = (page: Page) => page.getByRole('list', { name: '실행 기록' }).locator('li');
// Polls wait on the back end or a reload, which a loaded machine can slow down.
const SLOW = { timeout: 60_000 };
const sent = (s: Session, command: string) => s.bridge!.invocations.filter((call) => call.command === command);

interface StoredSchedule {
  id: string;
  enabled: boolean;
  action: string;
  trigger: Record<string, unknown>;
}
// The frame reloads schedule data on a schedule event; its toast is closed again.
async function announceRun(s: Session, serverId: string) {
  await s.emit('schedule-run-finished', { serverId, action: 'backup', status: 'completed' });
  await s.page.getByRole('alert').getByRole('button', { name: '닫기' }).click();
}

const storedSchedules = async (s: Session) => (await s.driver.call('list_schedules', {})) as StoredSchedule[];

// A schedule made by the back end directly, as another window would.
const backupRequest = (serverId: string, minutes = 30) => ({
  schemaVersion: 2, serverId, action: 'backup', trigger: { kind: 'after_minutes', minutes }, enabled: true,
  announcement: { enabled: false, offsetsSeconds: [], message: '' }, backupAfterStop: false, playerPolicy: 'proceed',
  playerDelayMinutes: 10, maxPlayerDelays: 3, missedRunGraceMinutes: 15,
});

describe('automation screen', () => {
  it('creates, edits, pauses, resumes, runs now and deletes a schedule', async () => {
    const s = await openAutomation({ servers: async (home) => [await fakeServer(home, 'alpha', 'done\n', { name: '야생' })] });
    const { page } = s;
    await page.getByText('표시할 예약이 없습니다.').waitFor();
    expect(await page.getByTestId('tile-next-value').textContent()).toBe('없음');

    await newSchedule(page).click();
    await expect.poll(() => editor(page).getAttribute('aria-label'), SLOW).toBe('새 예약 만들기');
    expect(await editor(page).getByLabel('서버', { exact: true }).inputValue()).toBe('alpha');
    expect(await editor(page).getByLabel('몇 분 뒤 실행').inputValue()).toBe('30');
    await editor(page).getByLabel('작업', { exact: true }).selectOption('backup');
    // However quickly it is pressed twice, one schedule is made.
    await editor(page).getByRole('button', { name: '예약 만들기' }).evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    await result(page).getByText('새 예약을 만들었습니다.').waitFor();
    expect(sent(s, 'create_schedule')).toHaveLength(1);
    expect(await editor(page).count()).toBe(0);
    const [created] = await storedSchedules(s);
    expect(created).toMatchObject({ action: 'backup', enabled: true, trigger: { kind: 'after_minutes', minutes: 30 } });
    const row = page.locator(`[data-schedule="${created.id}"]`);
    await row.getByText('30분 뒤 한 번').waitFor();
    expect(await row.getByTestId('schedule-server').textContent()).toBe('야생');
    expect(await page.getByTestId('tile-next-value').textContent()).toMatch(/^(29|30)분 뒤$/);
    expect(await page.getByTestId('tile-next-detail').textContent()).toBe('야생 · 서버 백업');
    expect(await page.getByTestId('tile-active-value').textContent()).toBe('1개');

    await row.getByRole('button', { name: '예약 수정' }).click();
    await expect.poll(() => editor(page).getAttribute('aria-label'), SLOW).toBe('예약 수정');
    await editor(page).getByRole('radio', { name: '매일' }).check();
    await editor(page).getByLabel('반복 시각').fill('04:30');
    await editor(page).getByRole('button', { name: '변경사항 저장' }).click();
    await result(page).getByText('예약을 수정했습니다.').waitFor();
    await row.getByText('매일 04:30').waitFor();
    const [edited] = await storedSchedules(s);
    expect(edited.id).toBe(created.id);
    expect(edited.trigger).toMatchObject({ kind: 'daily', time: '04:30' });
    expect(typeof edited.trigger.timezone).toBe('string');

    await row.getByRole('button', { name: '일시 정지' }).click();
    await result(page).getByText('예약을 일시 정지했습니다.').waitFor();
    await row.getByText('일시 정지됨').waitFor();
    expect((await storedSchedules(s))[0].enabled).toBe(false);
    await row.getByRole('button', { name: '재활성' }).click();
    await result(page).getByText('예약을 다시 활성화했습니다.').waitFor();
    expect((await storedSchedules(s))[0].enabled).toBe(true);

    const question = answerDialog(page, true);
    await row.getByRole('button', { name: '즉시 실행' }).click();
    expect(await question).toBe("'야생' 서버의 '서버 백업' 작업을 지금 실행할까요?");
    await result(page).getByText('즉시 실행을 요청했습니다. 실행 기록에서 결과를 확인할 수 있습니다.').waitFor({ timeout: 60_000 });
    await expect.poll(() => runs(page).count(), SLOW).toBe(1);
    expect(await runs(page).first().innerText()).toMatch(/완료[\s\S]*야생[\s\S]*서버 백업[\s\S]*예정 .* · 완료 /);
    expect(await page.getByTestId('tile-completed-value').textContent()).toBe('1건');
    await s.screenshot('automation-list-and-history');

    const refusal = answerDialog(page, false);
    await row.getByRole('button', { name: '예약 삭제' }).click();
    expect(await refusal).toBe("'야생' 서버의 '서버 백업' 예약을 삭제할까요?\n삭제한 예약은 되돌릴 수 없습니다.");
    expect(await storedSchedules(s)).toHaveLength(1);
    const deletion = answerDialog(page, true);
    await row.getByRole('button', { name: '예약 삭제' }).click();
    await deletion;
    await result(page).getByText('예약을 삭제했습니다.').waitFor();
    await page.getByText('표시할 예약이 없습니다.').waitFor();
    expect(await storedSchedules(s)).toEqual([]);
    // The run stays in the history.
    expect(await runs(page).count()).toBe(1);
  });

  it('refuses a past "at" and every other error at its field, sending nothing', async () => {
    const s = await openAutomation({ servers: async (home) => [await fakeServer(home, 'alpha')] });
    const { page } = s;
    await newSchedule(page).click();
    await editor(page).getByLabel('작업', { exact: true }).selectOption('restart');
    await editor(page).getByRole('radio', { name: '지정 시각' }).check();
    const minuteAgo = await page.evaluate(() => {
      const d = new Date(Date.now() - 60_000);
      const p = (n: number) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
    });
    await editor(page).getByLabel('날짜와 시각').fill(minuteAgo);
    await editor(page).getByText('종료 전 공지').click();
    for (const offset of ['10분 전', '5분 전', '1분 전', '30초 전', '10초 전']) {
      await editor(page).getByRole('button', { name: offset, exact: true }).click();
    }
    await editor(page).getByLabel('늦은 실행 허용 시간').fill('1441');
    const before = s.bridge!.invocations.length;
    await editor(page).getByRole('button', { name: '예약 만들기' }).click();
    const errorOf = (field: string) => editor(page).locator(`[data-error-for="${field}"]`);
    await errorOf('at').waitFor();
    expect(await errorOf('at').textContent()).toBe('현재보다 뒤의 시각을 선택해 주세요.');
    expect(await errorOf('offsets').textContent()).toBe('공지 시점을 하나 이상 선택해 주세요.');
    expect(await errorOf('grace').textContent()).toBe('허용 시간은 0분부터 1440분 사이로 입력해 주세요.');
    await s.screenshot('automation-editor-errors');
    expect(s.bridge!.invocations.slice(before)).toEqual([]);

    // Any change clears the errors.
    await editor(page).getByLabel('늦은 실행 허용 시간').fill('15');
    expect(await editor(page).locator('[data-error-for]').count()).toBe(0);
    await editor(page).getByRole('button', { name: '취소' }).click();
    expect(await editor(page).count()).toBe(0);
    expect(sent(s, 'create_schedule')).toEqual([]);
  });

  it('lists the conflicts the back end finds and saves only after they are confirmed', async () => {
    const s = await openAutomation({ servers: async (home) => [await fakeServer(home, 'alpha', 'done\n', { name: '야생' })] });
    const { page } = s;
    const existing = (await s.driver.call('create_schedule', { request: backupRequest('alpha', 32) })) as { id: string };
    await announceRun(s, 'alpha');
    await expect.poll(() => rows(page).count(), SLOW).toBe(1);

    await newSchedule(page).click();
    await editor(page).getByLabel('작업', { exact: true }).selectOption('stop');
    const save = editor(page).getByRole('button', { name: '예약 만들기' });
    // A double press checks once.
    await save.evaluate((button: HTMLButtonElement) => {
      button.click();
      button.click();
    });
    const conflicts = editor(page).getByTestId('conflicts');
    await conflicts.waitFor();
    expect(sent(s, 'check_schedule_conflicts')).toHaveLength(1);
    const text = await conflicts.innerText();
    expect(text).toContain('충돌 가능성이 있습니다');
    expect(text).toContain('이미 정지된 서버');
    expect(text).toContain('현재 정지된 서버에 종료 예약을 만들고 있습니다.');
    expect(text).toContain('예약 시간 충돌');
    expect(text).toContain('백업 예약과 종료 예약이 5분 이내에 겹칩니다.');
    expect(await save.isDisabled()).toBe(true);
    expect(sent(s, 'check_schedule_conflicts')[0].args).toMatchObject({ excludeScheduleId: null, request: { action: 'stop', schemaVersion: 2 } });

    const declined = answerDialog(page, false);
    await editor(page).getByRole('button', { name: '충돌을 확인하고 저장' }).click();
    expect(await declined).toBe('표시된 충돌 가능성을 확인했습니까? 그래도 예약을 저장할까요?');
    expect(sent(s, 'create_schedule')).toEqual([]);

    const accepted = answerDialog(page, true);
    await editor(page).getByRole('button', { name: '충돌을 확인하고 저장' }).click();
    await accepted;
    await result(page).getByText('새 예약을 만들었습니다.').waitFor();
    expect(sent(s, 'create_schedule')).toHaveLength(1);
    expect(sent(s, 'check_schedule_conflicts')).toHaveLength(1);
    const stored = await storedSchedules(s);
    expect(stored.map((x) => x.action).sort()).toEqual(['backup', 'stop']);
    expect(stored.find((x) => x.action === 'stop')).toMatchObject({ enabled: true });

    // Editing leaves the schedule itself out of the check.
    await page.locator(`[data-schedule="${existing.id}"]`).getByRole('button', { name: '예약 수정' }).click();
    await editor(page).getByRole('button', { name: '변경사항 저장' }).click();
    await editor(page).getByTestId('conflicts').waitFor();
    expect(sent(s, 'check_schedule_conflicts')[1].args).toMatchObject({ excludeScheduleId: existing.id });
    expect(await editor(page).getByTestId('conflicts').innerText()).toContain('종료 예약과 백업 예약이 5분 이내에 겹칩니다.');
  });

  // What closing the window does with an active schedule, as the desktop has it: the tray where
  // its icon shows, the taskbar where none can.
  for (const [desktop, env, hint] of [
    ['with a tray icon', {}, '활성 예약이 있는 동안 X를 누르면 Quellorin이 트레이에서 계속 실행됩니다.'],
    ['without one', { QUELLORIN_TEST_NO_TRAY_HOST: '1' }, '활성 예약이 있는 동안 X를 누르면 창이 최소화되고 예약은 계속 실행됩니다.'],
  ] as const) {
    it(`tells what closing the window does on a desktop ${desktop}`, async () => {
      const s = await openAutomation({ env, servers: async (home) => [await fakeServer(home, 'alpha', 'done\n', { name: '야생' })] });
      const { page } = s;
      await page.getByText('표시할 예약이 없습니다.').waitFor();
      expect(await page.getByTestId('close-hint').count()).toBe(0);
      await s.driver.call('create_schedule', { request: backupRequest('alpha') });
      await announceRun(s, 'alpha');
      await expect.poll(() => page.getByTestId('close-hint').textContent(), SLOW).toMatch(new RegExp(`^${hint}`));
      expect(await page.getByText('트레이 아이콘의 메뉴로 다시 열 수 있습니다', { exact: false }).count())
        .toBe(desktop === 'without one' ? 0 : 1);
    });
  }

  it('shows a server name made of markup as text in the rows and the history', async () => {
    const name = '<img src=x onerror="window.__injected=1">';
    const s = await openAutomation({ servers: async (home) => [await fakeServer(home, 'odd', 'done\n', { name })] });
    const { page } = s;
    const made = (await s.driver.call('create_schedule', { request: backupRequest('odd') })) as { id: string };
    await s.driver.call('run_schedule_now', { scheduleId: made.id });
    await announceRun(s, 'odd');
    await expect.poll(() => runs(page).count(), SLOW).toBe(1);
    expect(await rows(page).first().getByTestId('schedule-server').textContent()).toBe(name);
    expect(await runs(page).first().getByTestId('run-server').textContent()).toBe(name);
    expect(await page.locator('main img').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __injected?: number }).__injected)).toBeUndefined();
    await s.screenshot('automation-markup-name');
  });

  it('offers a failed run again from the history', async () => {
    // A file where the backups folder belongs: the backup fails.
    const s = await openAutomation({
      servers: async (home) => [await fakeServer(home, 'gone', 'done\n', { name: '막힌 서버' }, { backups: 'not a folder' })],
    });
    const { page } = s;
    const made = (await s.driver.call('create_schedule', { request: backupRequest('gone') })) as { id: string };
    await s.driver.call('run_schedule_now', { scheduleId: made.id });
    await announceRun(s, 'gone');
    await expect.poll(() => runs(page).count(), SLOW).toBe(1);
    const failed = runs(page).first();
    expect(await failed.innerText()).toContain('실패');
    expect(await failed.getByTestId('run-detail').getAttribute('class')).toContain('text-danger');
    expect(await page.getByTestId('tile-failed-value').textContent()).toBe('1건');
    expect(await page.locator(`[data-schedule="${made.id}"]`).getByText('최근 오류:').count()).toBe(1);

    const question = answerDialog(page, true);
    await failed.getByRole('button', { name: '지금 다시 실행' }).click();
    expect(await question).toBe("'막힌 서버' 서버의 '서버 백업' 작업을 지금 실행할까요?");
    await expect.poll(() => runs(page).count(), SLOW).toBe(2);
    expect(await page.getByTestId('tile-failed-value').textContent()).toBe('2건');
  });

  it('opens on the server another screen asks for', async () => {
    session = await startSession({
      servers: async (home) => [await fakeServer(home, 'alpha', 'done\n', { name: '야생' }), await fakeServer(home, 'beta', 'done\n', { name: '창작' })],
    });
    const s = session;
    await s.driver.call('create_schedule', { request: backupRequest('alpha') });
    await s.driver.call('create_schedule', { request: backupRequest('beta') });
    await s.page.locator('[data-server="beta"]').getByRole('button', { name: '예약' }).click();
    await s.page.locator('main[data-page="automation"] h1').waitFor();
    await expect.poll(() => s.page.getByLabel('서버 필터').inputValue(), SLOW).toBe('beta');
    await expect.poll(() => rows(s.page).getByTestId('schedule-server').allTextContents(), SLOW).toEqual(['창작']);
    await s.page.getByLabel('서버 필터').selectOption('');
    await expect.poll(() => rows(s.page).count(), SLOW).toBe(2);
  });
});
