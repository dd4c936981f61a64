// Headless Chromium with the project's flags. Each launch gets a fresh profile (--user-data-dir in a
// new temporary folder, made by playwright); one browser serves a whole test file, and every
// session opens its own context, so pages never share storage.

import { chromium, type Browser, type BrowserContext } from 'playwright-core';
import { CHROMIUM } from './paths';

export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

let shared: Promise<Browser> | undefined;

function browser(): Promise<Browser> {
  shared ??= chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
  return shared;
}

export async function newBrowserContext(): Promise<BrowserContext> {
  return (await browser()).newContext({ viewport: { width: 1280, height: 820 }, locale: 'ko-KR' });
}

// Called after each test file (see setup.ts), so no browser outlives its tests.
export async function closeBrowser(): Promise<void> {
  const current = shared;
  shared = undefined;
  if (current) await (await current).close();
}
