// One end-to-end session: a data home with a prepared registry, the headless driver on it, the
// built page on a local server, and a Chromium page with (or without) the bridge.

import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { installBridge, type PageBridge } from './bridge';
import { newBrowserContext } from './browser';
import { makeDataHome, type DataHome } from './dataHome';
import { Driver } from './driver';
import { ARTIFACTS_DIR, FRONTEND_DIST, HEADLESS_DRIVER } from './paths';
import { serveFolder, type StaticServer } from './staticServer';

export interface SessionOptions {
  // Registry records, or a function making them inside the new data home.
  servers?: unknown[] | ((home: DataHome) => unknown[] | Promise<unknown[]>);
  // What the bridge's appVersion() answers.
  appVersion?: string;
  // Appended to the page's address ("#page=java").
  hash?: string;
  // false opens the page without the bridge, in its browser preview.
  bridge?: boolean;
  // The driver program; the built headless driver by default.
  driver?: { program: string; args?: string[] };
  env?: Record<string, string>;
}

export interface Session {
  home: DataHome;
  driver: Driver;
  page: Page;
  bridge: PageBridge | null;
  url: string;
  // Has the driver raise an event once the page listens to it (a test-only command of the driver).
  emit(event: string, payload: unknown): Promise<void>;
  screenshot(name: string): Promise<string>;
  close(): Promise<void>;
}

class EngineDialogError extends Error {
  constructor(dialogs: string[]) {
    super(`the page showed the engine's own dialog: ${JSON.stringify(dialogs)}`);
  }
}

// The default covers a page that loads slowly on a loaded machine.
async function waitFor(condition: () => Promise<boolean>, what: string, timeoutMs = 60_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

export async function startSession(options: SessionOptions = {}): Promise<Session> {
  if (!existsSync(path.join(FRONTEND_DIST, 'index.html'))) {
    throw new Error(`the built page is missing: run "npm run build" in frontend/ (looked in ${FRONTEND_DIST})`);
  }
  const home = await makeDataHome();
  const cleanups: (() => Promise<unknown>)[] = [() => home.remove()];
  const cleanUp = async () => {
    let failure: unknown;
    for (const cleanup of cleanups.reverse()) {
      await cleanup().catch((error) => {
        if (error instanceof EngineDialogError) failure = error;
      });
    }
    if (failure) throw failure;
  };
  try {
    const servers = typeof options.servers === 'function' ? await options.servers(home) : options.servers ?? [];
    await home.writeRegistry(servers);

    const program = options.driver?.program ?? HEADLESS_DRIVER;
    const driver = new Driver({
      program,
      args: options.driver?.args,
      env: {
        PATH: process.env.PATH ?? '/usr/bin:/bin',
        HOME: home.root,
        LOCALAPPDATA: home.root,
        QUELLORIN_TEST_COMMANDS: '1',
        ...options.env,
      },
    });
    cleanups.push(() => driver.close());

    const server: StaticServer = await serveFolder(FRONTEND_DIST);
    cleanups.push(() => server.close());
    const context = await newBrowserContext();
    cleanups.push(() => context.close());

    const page = await context.newPage();
    // The page asks its own questions; an engine dialog (confirm, alert, prompt, beforeunload)
    // would show the engine's English text, so any one of them fails the session's test.
    const engineDialogs: string[] = [];
    page.on('dialog', (dialog) => {
      engineDialogs.push(`${dialog.type()}: ${dialog.message()}`);
      void dialog.dismiss();
    });
    cleanups.unshift(async () => {
      if (engineDialogs.length > 0) throw new EngineDialogError(engineDialogs);
    });
    const bridge = options.bridge === false ? null : await installBridge(page, driver, { appVersion: options.appVersion });
    if (bridge) cleanups.push(async () => bridge.detach());
    await page.goto(server.url + (options.hash ?? ''));

    return {
      home,
      driver,
      page,
      bridge,
      url: server.url,
      emit: async (event, payload) => {
        if (bridge) {
          const listening = bridge;
          await waitFor(async () => (await listening.listenerCount(event)) > 0, `the page to listen to ${event}`);
        }
        await driver.call('test_emit_event', { event, payload });
      },
      screenshot: async (name) => {
        await mkdir(ARTIFACTS_DIR, { recursive: true });
        const file = path.join(ARTIFACTS_DIR, `${name}.png`);
        await page.screenshot({ path: file, fullPage: true });
        return file;
      },
      close: cleanUp,
    };
  } catch (error) {
    await cleanUp();
    throw error;
  }
}
