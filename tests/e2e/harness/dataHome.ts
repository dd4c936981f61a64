// A temporary data home (LOCALAPPDATA) with a prepared server registry.

import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BUILD_DIR } from './paths';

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

export const FAKE_SERVER_JAR = path.join(BUILD_DIR, 'tests', 'fixtures', 'fake-server.jar');

// A server folder holding the fake Minecraft server (its script format is at the top of
// tests/fixtures/fake-server/FakeServer.java), and its record. Minecraft 1.20.4 runs on the
// machine's Java 17. `files` are written into the folder too, by relative path.
export async function fakeServer(
  home: DataHome,
  id: string,
  script = 'done\n',
  fields: Record<string, unknown> = {},
  files: Record<string, string> = {},
) {
  const record = serverRecord(home, id, { minecraftVersion: '1.20.4', ramMb: 512, ...fields });
  await mkdir(record.path as string, { recursive: true });
  await copyFile(FAKE_SERVER_JAR, path.join(record.path as string, 'server.jar'));
  await writeFile(path.join(record.path as string, 'fake-server.script'), script);
  await writeFile(path.join(record.path as string, 'runtime.json'), JSON.stringify({
    javaPath: null, ramMb: 64, port: 25565, encoding: 'UTF-8', jarName: 'server.jar', nogui: true, extraArgs: '',
    preTouchMemory: false,
  }));
  for (const [name, text] of Object.entries(files)) {
    const file = path.join(record.path as string, name);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, text);
  }
  return record;
}
