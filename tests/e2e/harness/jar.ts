// A small JAR (a zip archive) holding the given files, made with the zip tool.

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export function jarBytes(files: Record<string, string>): Buffer {
  const folder = mkdtempSync(path.join(tmpdir(), 'quellorin-e2e-jar-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(folder, 'content', name)), { recursive: true });
      writeFileSync(path.join(folder, 'content', name), text);
    }
    execFileSync('zip', ['-q', '-r', path.join(folder, 'out.jar'), '.'], { cwd: path.join(folder, 'content') });
    return readFileSync(path.join(folder, 'out.jar'));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export const pluginJar = (name: string) => jarBytes({ 'plugin.yml': `name: ${name}\nversion: 1.0\nmain: test.${name}\n` });

// The fake server's JAR with `defaults` as its "default-velocity.toml", as a Velocity JAR carries
// its default settings: started from it, the fake server plays Velocity and binds the `bind` of
// the folder's velocity.toml (tests/fixtures/fake-server/FakeServer.java).
export function fakeVelocityJar(fakeServerJar: string, defaults: string): Buffer {
  const folder = mkdtempSync(path.join(tmpdir(), 'quellorin-e2e-velocity-'));
  try {
    copyFileSync(fakeServerJar, path.join(folder, 'velocity.jar'));
    writeFileSync(path.join(folder, 'default-velocity.toml'), defaults);
    execFileSync('zip', ['-q', path.join(folder, 'velocity.jar'), 'default-velocity.toml'], { cwd: folder });
    return readFileSync(path.join(folder, 'velocity.jar'));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
