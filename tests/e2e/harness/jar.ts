// A small JAR (a zip archive) holding the given files, made with the zip tool.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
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
