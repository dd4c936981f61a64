// The window loses the focus and gets it back, as when the user goes to an editor and returns.
// Playwright keeps a page focused whatever stands in front of it; with that emulation off, another
// page brought to the front takes the focus, and the page hears the browser's own blur and focus.

import type { Page } from 'playwright-core';

export async function leaveWindow(page: Page): Promise<{ back(): Promise<void> }> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setFocusEmulationEnabled', { enabled: false });
  const other = await page.context().newPage();
  await other.bringToFront();
  await page.waitForFunction(() => !document.hasFocus());
  return {
    back: async () => {
      await page.bringToFront();
      await page.waitForFunction(() => document.hasFocus());
      await other.close();
      await cdp.detach();
    },
  };
}
