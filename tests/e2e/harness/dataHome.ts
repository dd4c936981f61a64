// A temporary data home (LOCALAPPDATA) with a prepared server registry.

import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

export interface DataHome {
  root: string;
  serversDir: string;
  writeRegistry(servers: unknown[]): Promise<void>;
  remove(): Promise<void>;
}

export async function makeDataHome(servers: unknown[] = []): Promise<DataHome> {
  const root = await mkdtemp(path.join(tmpdir(), 'quellorin-e2e-'));
  const serversDir = path.join(root, 'Quellorin', 'servers');
  await mkdir(serversDir, { recursive: true });
  const home: DataHome = {
    root,
    serversDir,
    writeRegistry: (list) => writeFile(path.join(serversDir, 'servers.json'), JSON.stringify(list, null, 2)),
    remove: () => rm(root, { recursive: true, force: true }),
  };
  await home.writeRegistry(servers);
  return home;
}

// A server record as the registry stores it; its folder lies inside the data home.
export function serverRecord(home: DataHome, id: string, fields: Record<string, unknown> = {}) {
  return {
    id,
    name: id,
    path: path.join(home.serversDir, id),
    minecraftVersion: '1.21.1',
    core: 'paper',
    coreDisplayName: 'Paper',
    ramMb: 4096,
    port: 25565,
    status: 'stopped',
    javaPath: null,
    createdAt: '2025-01-02T03:04:05+09:00',
    lastStartedAt: null,
    autoUpdate: false,
    updateNotifications: true,
    ...fields,
  };
}
