// Gives a page the shell's bridge object, window.__QUELLORIN__, backed by the headless driver: each
// invoke is forwarded to the driver and each driver event is handed to the page's listeners; the
// updater's operations and relaunch go to the driver's shell operations, with the download's
// events handed to the page's onEvent; upload hands a file's bytes to the driver's upload, which
// answers the path of its own copy.

import type { Page } from 'playwright-core';
import type { Driver, DriverAnswer } from './driver';

export interface BridgeOptions {
  appVersion?: string;
}

export interface PageBridge {
  // Commands the page sent, in order, with the driver's answer once it came.
  readonly invocations: { command: string; args: unknown; answer?: DriverAnswer }[];
  // The paths the driver answered for the page's uploads, in order.
  readonly uploads: string[];
  // Everything the page asked of the shell beyond commands (relaunch, updater …).
  readonly shellCalls: { call: string; args: unknown[] }[];
  // How many listeners the page has for an event right now.
  listenerCount(event: string): Promise<number>;
  // Runs the page's close-request handlers; true when one of them held the close back.
  requestClose(): Promise<boolean>;
  // Ends the forwarding of driver events.
  detach(): void;
}

// Runs in the page before its own scripts.
function pageSide({ appVersion }: { appVersion: string }) {
  // Init scripts run in every frame; the shell puts its object into the top document only, so an
  // embedded page (the live map's preview) never reaches the back end.
  if (window !== window.top) return;
  type Handler = (payload: unknown) => void;
  const w = window as unknown as Record<string, unknown>;
  const toHarness = w.__quellorinE2eInvoke as (command: string, args: unknown) => Promise<DriverAnswer>;
  const jsonToHarness = w.__quellorinE2eInvokeJson as (command: string, argsJson: string[]) => Promise<DriverAnswer>;
  const shellCall = w.__quellorinE2eShell as (call: string, args: unknown[]) => Promise<DriverAnswer | null>;
  const uploadToHarness = w.__quellorinE2eUpload as (base64: string) => Promise<DriverAnswer>;
  // The shell's answer: a driver operation's reply, or its error text as the rejection.
  const shell = async (call: string, args: unknown[]) => {
    const answer = await shellCall(call, args);
    if (answer && 'error' in answer) throw answer.error;
    return answer ? answer.reply : null;
  };
  let downloadListener: ((event: unknown) => void) | null = null;
  w.__quellorinE2eDownloadEvent = (event: unknown) => downloadListener?.(event);
  const listeners = new Map<string, Set<Handler>>();
  const closeHandlers = new Set<(event: { preventDefault(): void }) => unknown>();

  w.__quellorinE2eDispatch = (event: string, payload: unknown) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
    return listeners.get(event)?.size ?? 0;
  };
  w.__quellorinE2eListeners = (event: string) => listeners.get(event)?.size ?? 0;
  w.__quellorinE2eClose = async () => {
    let held = false;
    for (const handler of closeHandlers) await handler({ preventDefault: () => (held = true) });
    return held;
  };
  w.__QUELLORIN__ = {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      const answer = await toHarness(command, args ?? {});
      if ('error' in answer) throw answer.error;
      return answer.reply;
    },
    invokeJson: async (command: string, argsJson: readonly string[]) => {
      const answer = await jsonToHarness(command, Array.from(argsJson, String));
      if ('error' in answer) throw answer.error;
      return answer.reply;
    },
    upload: async (file: Blob) => {
      const base64 = await new Promise<string>((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
        reader.onerror = () => reject(reader.error?.message ?? 'the file cannot be read');
        reader.readAsDataURL(file);
      });
      const answer = await uploadToHarness(base64);
      if ('error' in answer) throw answer.error;
      return answer.reply;
    },
    listen: async (event: string, handler: Handler) => {
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      // A handler listed twice must be released twice, as with the shell.
      const entry: Handler = (payload) => handler(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    onCloseRequested: async (handler: (event: { preventDefault(): void }) => unknown) => {
      closeHandlers.add(handler);
      return () => closeHandlers.delete(handler);
    },
    appVersion: async () => appVersion,
    relaunch: async () => void (await shell('relaunch', [])),
    updater: {
      check: (options: unknown) => shell('updater.check', [options]),
      download: async (onEvent: (event: unknown) => void, options: unknown) => {
        downloadListener = typeof onEvent === 'function' ? onEvent : null;
        try {
          await shell('updater.download', [options]);
        } finally {
          downloadListener = null;
        }
      },
      install: async () => void (await shell('updater.install', [])),
      close: async () => void (await shell('updater.close', [])),
    },
  };
}

export async function installBridge(page: Page, driver: Driver, options: BridgeOptions = {}): Promise<PageBridge> {
  const invocations: PageBridge['invocations'] = [];
  const shellCalls: PageBridge['shellCalls'] = [];
  const uploads: string[] = [];
  // The bindings reach every frame too: calls from anything but the top document are refused.
  await page.exposeBinding('__quellorinE2eInvoke', async (source, command: string, args: unknown) => {
    if (source.frame !== page.mainFrame()) return { error: 'the bridge answers the top document only' };
    const invocation: PageBridge['invocations'][number] = { command, args };
    invocations.push(invocation);
    invocation.answer = await driver.invoke(command, (args ?? {}) as Record<string, unknown>);
    return invocation.answer;
  });
  // The page's own JSON text goes to the driver as it is; the record holds what it reads as.
  await page.exposeBinding('__quellorinE2eInvokeJson', async (source, command: string, pieces: string[]) => {
    if (source.frame !== page.mainFrame()) return { error: 'the bridge answers the top document only' };
    const argsJson = pieces.join('');
    const invocation: PageBridge['invocations'][number] = { command, args: JSON.parse(argsJson) };
    invocations.push(invocation);
    invocation.answer = await driver.invokeJson(command, argsJson);
    return invocation.answer;
  });
  await page.exposeBinding('__quellorinE2eUpload', async (source, base64: string) => {
    if (source.frame !== page.mainFrame()) return { error: 'the bridge answers the top document only' };
    const answer = await driver.operation('upload', { base64 });
    if ('reply' in answer) uploads.push(String(answer.reply));
    return answer;
  });
  await page.exposeBinding('__quellorinE2eShell', async (source, call: string, args: unknown[]) => {
    if (source.frame !== page.mainFrame()) return null;
    shellCalls.push({ call, args });
    if (call !== 'relaunch' && !call.startsWith('updater.')) return null;
    // Download events reach the page before the download's answer, in order.
    let delivered = Promise.resolve();
    const onProgress = (event: unknown) => {
      delivered = delivered
        .then(() => page.evaluate((e) => {
          const hand = (window as unknown as Record<string, (event: unknown) => void>).__quellorinE2eDownloadEvent;
          hand?.(e);
        }, event))
        .catch(() => {});
    };
    const answer = await driver.operation(call, args[0] ?? {}, call === 'updater.download' ? onProgress : undefined);
    await delivered;
    return answer;
  });
  await page.addInitScript(pageSide, { appVersion: options.appVersion ?? '0.0.0-e2e' });

  // Events are handed over in the driver's order, as the shell does: whatever arrived while the page
  // was busy goes over in one call, so a flood of console lines does not queue a call per line.
  let queued: [string, unknown][] = [];
  let delivering = false;
  const deliver = async () => {
    delivering = true;
    while (queued.length) {
      const batch = queued;
      queued = [];
      await page
        .evaluate((events) => {
          const dispatch = (window as unknown as Record<string, unknown>).__quellorinE2eDispatch as
            ((event: string, payload: unknown) => number) | undefined;
          for (const [name, data] of events) dispatch?.(name, data);
        }, batch)
        .catch(() => {});
    }
    delivering = false;
  };
  const detach = driver.onEvent(({ event, payload }) => {
    queued.push([event, payload]);
    if (!delivering) void deliver();
  });

  return {
    invocations,
    uploads,
    shellCalls,
    listenerCount: (event) =>
      page.evaluate((name) => ((window as unknown as Record<string, (event: string) => number>).__quellorinE2eListeners)(name), event),
    requestClose: () => page.evaluate(() => ((window as unknown as Record<string, () => Promise<boolean>>).__quellorinE2eClose)()),
    detach,
  };
}
