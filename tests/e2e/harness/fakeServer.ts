// What reached a fake Minecraft server (the folders come from `fakeServer` in dataHome.ts): every
// line it read on its standard input is in its "fake-server-input.log".

import { readFileSync } from 'node:fs';
import path from 'node:path';

export function serverInput(folder: string): string[] {
  try {
    return readFileSync(path.join(folder, 'fake-server-input.log'), 'utf8').split('\n').filter((line) => line !== '');
  } catch {
    return [];
  }
}

// Waits until `line` reached the fake server; the lines it had then. The default covers a JVM
// that reads its input late on a loaded machine.
export async function waitForInput(folder: string, line: string, timeoutMs = 120_000): Promise<string[]> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const lines = serverInput(folder);
    if (lines.includes(line)) return lines;
    if (Date.now() > deadline) throw new Error(`"${line}" did not reach the fake server (it read ${JSON.stringify(lines)})`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
