// The servers screen as end-to-end tests reach it: a session opened on the screen, its parts, and
// where its results show (the dialogs are in dialogs.ts).

import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import { startSession, type Session, type SessionOptions } from './session';

export async function openServersScreen(options: SessionOptions = {}): Promise<Session> {
  const session = await startSession(options);
  const { page } = session;
  try {
    await page.locator('[data-servers-loaded="true"]').waitFor();
    await page.locator('aside').getByRole('button', { name: '서버' }).click();
    await page.locator('main[data-page="servers"] h1').waitFor();
  } catch (error) {
    await session.close();
    throw error;
  }
  return session;
}

export const header = (page: Page) => page.locator('header[aria-label="선택한 서버"]');
export const resultText = (page: Page) => page.getByTestId('result-text');
export const cards = (page: Page) => page.getByRole('list', { name: '서버 목록' }).locator('li');

// The selected server started (or stopped) from its header, once its status says so.
export async function startFromHeader(page: Page) {
  await header(page).getByRole('button', { name: '시작', exact: true }).click();
  await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('실행 중');
}

export async function stopFromHeader(page: Page) {
  await header(page).getByRole('button', { name: '종료', exact: true }).click();
  await expect.poll(() => header(page).innerText(), { timeout: 60_000 }).toContain('꺼짐');
}
