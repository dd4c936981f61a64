// The screens at the window's smallest size (1024×650) and at its opening size (1280×820): a server
// with a 60-character name and the market with Modrinth out of reach fit the window, with no
// sideways scroll, and the servers screen keeps its list beside the details.

import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { serverRecord } from './harness/dataHome';
import { closedPort } from './harness/httpsService';
import { cards, header, openServersScreen } from './harness/serversScreen';
import { startSession, type Session } from './harness/session';

let session: Session | undefined;
afterEach(async () => {
  await session?.close();
  session = undefined;
});

const SIZES = [
  { width: 1024, height: 650 },
  { width: 1280, height: 820 },
];

// No blank in it: the worst case for a line that must wrap or cut it.
const LONG_NAME = '겨울방학_우리반_친구들과_함께하는_야생생존서버_시즌3_모드없음_화이트리스트전용_매일백업_저녁여덟시자동재시작함';
if ([...LONG_NAME].length !== 60) throw new Error(`the long name has ${[...LONG_NAME].length} characters`);

// A port on the loopback address where nothing listens.
// What runs past the window sideways: the document or the scrolled main view.
const sidewaysScroll = (page: Page) => page.evaluate(() => {
  const found: string[] = [];
  for (const box of [document.documentElement, document.querySelector('main')!]) {
    if (box.scrollWidth > box.clientWidth) found.push(`${box.tagName} ${box.scrollWidth} > ${box.clientWidth}`);
  }
  return found;
});

// Where `inner` runs out of `outer` on either side, in pixels (0 when it fits).
async function runsOut(page: Page, inner: string, outer: string): Promise<number> {
  const [a, b] = await Promise.all([page.locator(inner).first().boundingBox(), page.locator(outer).first().boundingBox()]);
  if (!a || !b) throw new Error(`not on screen: ${a ? outer : inner}`);
  return Math.max(0, b.x - a.x, a.x + a.width - (b.x + b.width));
}

// The lines a button's text takes.
const textLines = (page: Page, name: string) => page.getByRole('button', { name, exact: true }).first().evaluate((button) => {
  const range = document.createRange();
  range.selectNodeContents(button);
  return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
});

describe('the window at its smallest and its opening size', () => {
  for (const size of SIZES) {
    it(`servers screen with a 60-character name at ${size.width}×${size.height}`, async () => {
      session = await openServersScreen({
        servers: (home) => [serverRecord(home, 'long', { name: LONG_NAME, coreDisplayName: 'SpongeVanilla' }), serverRecord(home, 'short', { name: '야생' })],
      });
      const { page } = session;
      await page.setViewportSize(size);
      await header(page).waitFor();
      expect(await sidewaysScroll(page)).toEqual([]);

      // The list and the details side by side.
      const list = (await page.getByRole('list', { name: '서버 목록' }).boundingBox())!;
      const details = (await page.locator('[data-selected-server]').boundingBox())!;
      expect(list.x + list.width).toBeLessThanOrEqual(details.x);
      expect(details.y).toBeLessThan(list.y + list.height);

      // The name is cut inside its card, with the whole name as its title; the header wraps it.
      const card = '[data-server-id="long"]';
      expect(await runsOut(page, `${card} [data-testid="server-name"]`, card)).toBe(0);
      expect(await page.locator(`${card} [data-testid="server-name"]`).getAttribute('title')).toBe(LONG_NAME);
      expect(await runsOut(page, '[data-testid="detail-server-name"]', 'header[aria-label="선택한 서버"]')).toBe(0);
      expect(await cards(page).count()).toBe(2);

      // The overview's tiles hold their values.
      for (const tile of await page.locator('[data-tab="overview"] dl > div').all()) {
        expect(await tile.evaluate((box) => box.scrollWidth <= box.clientWidth)).toBe(true);
      }
      await session.screenshot(`layout-servers-${size.width}x${size.height}`);

      await page.locator('nav[aria-label="서버 관리 탭"]').getByRole('tab', { name: '콘솔' }).click();
      await page.getByRole('button', { name: '전송' }).waitFor();
      expect(await textLines(page, '전송')).toBe(1);
      // At both sizes the command field stands under the lines inside the window, the page not
      // scrolled; the lines keep a view of their own.
      expect(await page.locator('main').evaluate((main) => main.scrollTop)).toBe(0);
      const field = (await page.getByRole('textbox', { name: '콘솔 명령' }).boundingBox())!;
      expect(field.y + field.height).toBeLessThanOrEqual(size.height);
      expect((await page.getByTestId('console-lines').boundingBox())!.height).toBeGreaterThanOrEqual(size.height >= 820 ? 192 : 96);
      expect(await sidewaysScroll(page)).toEqual([]);
      await page.locator('nav[aria-label="서버 관리 탭"]').getByRole('tab', { name: '서버 설정' }).click();
      await page.locator('[data-tab="settings"]').waitFor();
      expect(await sidewaysScroll(page)).toEqual([]);
    });

    it(`market with Modrinth out of reach at ${size.width}×${size.height}`, async () => {
      const port = await closedPort();
      session = await startSession({
        hash: '#page=market',
        servers: (home) => [serverRecord(home, 'long', { name: LONG_NAME })],
        env: { QUELLORIN_MODRINTH_API_URL: `https://127.0.0.1:${port}`, QUELLORIN_MODRINTH_CDN_URL: `https://127.0.0.1:${port}` },
      });
      const { page } = session;
      await page.setViewportSize(size);
      const failure = page.getByTestId('market-search-failure');
      await failure.waitFor({ timeout: 30_000 });
      // The service's name stays, the request's address (with its whole query) goes.
      const shown = (await page.getByTestId('market-search-failure-text').textContent())!;
      expect(shown).toMatch(/^Modrinth/);
      expect(shown).not.toMatch(/https?:|127\.0\.0\.1/);
      expect(await sidewaysScroll(page)).toEqual([]);
      expect(await runsOut(page, '[data-testid="market-search-failure-text"]', '[data-testid="market-search-failure"]')).toBe(0);
      expect(await runsOut(page, '[data-testid="market-search-failure"]', 'main')).toBe(0);
      // The filters beside the results.
      const side = (await page.getByRole('combobox', { name: '대상 서버' }).boundingBox())!;
      expect(side.x + side.width).toBeLessThanOrEqual((await failure.boundingBox())!.x);
      await failure.scrollIntoViewIfNeeded();
      await session.screenshot(`layout-market-offline-${size.width}x${size.height}`);
    });
  }
});
