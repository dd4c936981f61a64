// Server folders that run the fake Minecraft server (tests/fixtures/fake-server/FakeServer.java;
// its script format is at the top of that file): the build's fake-server.jar as server.jar, the
// script as fake-server.script, Minecraft 1.20.4 so the machine's Java 17 fits.
//
//   servers: (home) => [fakeServerRecord(home, 'alpha', 'done\n')]
//   await waitForInput(record.path, 'say hi');

import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { serverRecord, type DataHome } from './dataHome';
import { BUILD_DIR } from './paths';

export const FAKE_SERVER_JAR = path.join(BUILD_DIR, 'tests', 'fixtures', 'fake-server.jar');

export interface FakeServerOptions {
  // Registry fields over the fake server's defaults (name, core, minecraftVersion …).
  fields?: Record<string, unknown>;
  // Files written into the folder beside the JAR and the script, by relative path.
  files?: Record<string, string>;
}

// Makes the folder and returns its registry record.
export function fakeServerRecord(home: DataHome, id: string, script: string, options: FakeServerOptions = {}) {
  if (!existsSync(FAKE_SERVER_JAR)) {
    throw new Error(`the fake server is missing: build the test fixtures first (looked for ${FAKE_SERVER_JAR})`);
  }
  const record = serverRecord(home, id, { minecraftVersion: '1.20.4', ramMb: 512, ...options.fields });
  const folder = record.path as string;
  mkdirSync(folder, { recursive: true });
  copyFileSync(FAKE_SERVER_JAR, path.join(folder, 'server.jar'));
  writeFileSync(path.join(folder, 'fake-server.script'), script);
  for (const [name, text] of Object.entries(options.files ?? {})) {
    mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    writeFileSync(path.join(folder, name), text);
  }
  return record;
}

function readText(file: string): string {
  try {
    return readFileSync(file, 'utf8');
  } catch {
    return '';
  }
}

// The lines that reached the fake server's standard input so far.
export function serverInput(folder: string): string[] {
  return readText(path.join(folder, 'fake-server-input.log')).split('\n').filter((line) => line !== '');
}

// Waits until `line` reached the fake server; the lines it had then.
export async function waitForInput(folder: string, line: string, timeoutMs = 15_000): Promise<string[]> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const lines = serverInput(folder);
    if (lines.includes(line)) return lines;
    if (Date.now() > deadline) throw new Error(`"${line}" did not reach the fake server (it read ${JSON.stringify(lines)})`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// True once the fake server has written its launch record, i.e. its JVM runs the script.
export function hasLaunched(folder: string): boolean {
  return existsSync(path.join(folder, 'fake-server-launch.json'));
}
