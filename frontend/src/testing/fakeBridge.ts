// Test helpers: a stand-in for the shell's bridge that records each call.
import { vi } from 'vitest';
import type { QuellorinBridge } from '../lib/bridge';

export interface FakeBridge extends QuellorinBridge {
  // `json` is the text of a call the page made with invokeJson.
  calls: { command: string; args: Record<string, unknown>; json?: string }[];
  // The files handed to upload, in order; the n-th answers "/uploads/n.jar".
  uploads: Blob[];
}

export function installFakeBridge(reply: (command: string, args: Record<string, unknown>) => unknown = () => true): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const uploads: Blob[] = [];
  const bridge: FakeBridge = {
    calls,
    uploads,
    upload: async (file) => `/uploads/${uploads.push(file)}.jar`,
    invoke: async (command, args) => {
      calls.push({ command, args });
      return reply(command, args);
    },
    invokeJson: async (command, pieces) => {
      const json = pieces.join('');
      const args = JSON.parse(json) as Record<string, unknown>;
      calls.push({ command, args, json });
      return reply(command, args);
    },
    listen: async () => () => {},
    onCloseRequested: async () => () => {},
    appVersion: async () => '0.0.0',
    relaunch: async () => {},
    updater: { check: async () => null, download: async () => {}, install: async () => {}, close: async () => {} },
  };
  vi.stubGlobal('window', { __QUELLORIN__: bridge });
  return bridge;
}
