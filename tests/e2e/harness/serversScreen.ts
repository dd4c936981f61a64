// The servers screen as end-to-end tests reach it: a session opened on the screen, its parts, and
// the answers to its questions.

import type { Dialog, Page } from 'playwright-core';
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

// Answers the next dialog and hands back its text.
export function answerDialog(page: Page, accept: boolean): Promise<string> {
  return new Promise((resolve) => {
    page.once('dialog', (dialog: Dialog) => {
      resolve(dialog.message());
      void (accept ? dialog.accept() : dialog.dismiss());
    });
  });
}

// Declines every dialog from now on; the texts of those asked.
export function refuseDialogs(page: Page): string[] {
  const asked: string[] = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.message());
    void dialog.dismiss();
  });
  return asked;
}
