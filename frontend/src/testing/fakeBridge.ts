// Test helpers: a stand-in for the shell's bridge that records each call.
import { vi } from 'vitest';
import type { QuellorinBridge } from '../lib/bridge';

export interface FakeBridge extends QuellorinBridge {
  calls: { command: string; args: Record<string, unknown> }[];
}

export function installFakeBridge(reply: (command: string, args: Record<string, unknown>) => unknown = () => true): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const bridge: FakeBridge = {
    calls,
    invoke: async (command, args) => {
      calls.push({ command, args });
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
