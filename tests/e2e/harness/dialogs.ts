// The page's own questions, drawn by the page as an alert dialog. The engine's confirm, alert and
// prompt never reach the user: a session fails on any of them (see session.ts).

import type { Locator, Page } from 'playwright-core';

export const questionDialog = (page: Page): Locator => page.getByRole('alertdialog');

export interface ShownQuestion {
  // The question as asked: its heading, then the lines below it.
  text: string;
  // The button that has the focus, "yes" or "no".
  focused: string | null;
  confirmLabel: string;
  answer(yes: boolean): Promise<void>;
}

// Waits for the next question on screen.
export async function nextQuestion(page: Page): Promise<ShownQuestion> {
  const dialog = questionDialog(page);
  await dialog.waitFor();
  const titleId = await dialog.getAttribute('aria-labelledby');
  const title = (await dialog.getByTestId('question-title').textContent()) ?? '';
  const body = dialog.getByTestId('question-body');
  const text = (await body.count()) > 0 ? `${title}\n${await body.textContent()}` : title;
  const focused = await dialog.evaluate((element) =>
    element.contains(document.activeElement) ? document.activeElement?.getAttribute('data-answer') ?? null : null);
  const confirmLabel = (await dialog.locator('[data-answer="yes"]').textContent()) ?? '';
  return {
    text,
    focused,
    confirmLabel,
    answer: async (yes) => {
      await dialog.locator(`[data-answer="${yes ? 'yes' : 'no'}"]`).click();
      // Gone before the next question can be looked for.
      await page.locator(`[role="alertdialog"][aria-labelledby="${titleId}"]`).waitFor({ state: 'detached' });
    },
  };
}

// Answers the next question and hands back its text.
export async function answerDialog(page: Page, accept: boolean): Promise<string> {
  const question = await nextQuestion(page);
  await question.answer(accept);
  return question.text;
}
