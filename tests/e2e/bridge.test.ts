// The harness's bridge against the real headless driver: calls, errors and events cross as the
// shell's bridge would carry them.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Driver } from './harness/driver';
import { startSession, type Session } from './harness/session';

describe('harness bridge', () => {
  let session: Session;
  beforeAll(async () => {
    session = await startSession();
  });
  afterAll(() => session?.close());

  it('forwards a call and its reply', async () => {
    const reply = await session.page.evaluate(() =>
      window.__QUELLORIN__!.invoke('test_arg_kinds', { port: 25565, bytes: [0, 255], request: { name: '서버', port: 1 } }),
    );
    expect(reply).toEqual({ port: 25565, maxLines: null, flag: null, bytes: [0, 255], request: { name: '서버', port: 1 } });
  });

  it('rejects with the error text', async () => {
    const rejection = await session.page.evaluate(() =>
      window.__QUELLORIN__!.invoke('no_such_command', {}).then(() => 'resolved', (reason: unknown) => reason),
    );
    expect(rejection).toBe('command no_such_command not found');
  });

  it('hands events to the listeners in order, until they unlisten', async () => {
    const { page, driver } = session;
    await page.evaluate(async () => {
      const seen: unknown[] = [];
      (window as unknown as { seen: unknown[] }).seen = seen;
      const stop = await window.__QUELLORIN__!.listen('server-log', (payload) => {
        seen.push(payload);
        if (seen.length === 3) stop();
      });
    });
    for (let n = 1; n <= 4; n++) {
      await driver.call('test_emit_event', { event: 'server-log', payload: { serverId: 'a', line: `줄 ${n}`, at: '' } });
    }
    await expect.poll(() => driver.events.filter((e) => e.event === 'server-log').length).toBe(4);
    // The fourth line was sent after the unlisten, so only three arrive.
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { seen: { line: string }[] }).seen.map((p) => p.line)))
      .toEqual(['줄 1', '줄 2', '줄 3']);
  });
});

// A driver that is missing or ends before it answers fails the call at once, naming itself and why.
describe('harness driver that does not answer', () => {
  it.each([
    ['/nonexistent/quellorin-headless', [], /^cannot start \/nonexistent\/quellorin-headless: spawn .*ENOENT/],
    ['/bin/sh', ['-c', 'echo broken set-up >&2; exit 3'], /^\/bin\/sh ended \(exit code 3\) before answering: broken set-up$/],
    ['/bin/sh', ['-c', 'kill -SEGV $$'], /^\/bin\/sh ended \(signal SIGSEGV\) before answering/],
  ])('%s %j', async (program, args, error) => {
    const started = Date.now();
    const driver = new Driver({ program, args, env: { PATH: process.env.PATH ?? '/usr/bin:/bin' } });
    await expect(driver.call('list_servers')).rejects.toThrow(error);
    // A later call is answered alike, without waiting.
    await expect(driver.call('list_servers')).rejects.toThrow(error);
    expect(Date.now() - started).toBeLessThan(10_000);
    await driver.close();
  });
});
