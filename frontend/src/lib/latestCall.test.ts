import { describe, expect, it } from 'vitest';
import { LatestAnswer, LatestCalls } from './latestCall';

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// One call of `calls`, recording what reached its apply and its failure.
function call(calls: LatestCalls, name: string) {
  const answer = deferred<string>();
  const seen = { applied: [] as string[], failed: [] as unknown[] };
  const done = calls.run(name, () => answer.promise, (value) => seen.applied.push(value), (reason) => seen.failed.push(reason));
  return { answer, seen, done };
}

describe('latest calls', () => {
  // An older call ends (with an answer or a failure) after something made it stale: a newer call
  // of the same name, a reset, or a reset followed by a new call.
  it.each([
    ['answers after a newer call of the same name', 'answer', 'newer call', ['load']],
    ['fails after a newer call of the same name', 'failure', 'newer call', ['load']],
    ['answers after a reset', 'answer', 'reset', []],
    ['fails after a reset', 'failure', 'reset', []],
    ['answers after a reset and a new call', 'answer', 'reset and newer call', ['load']],
  ] as const)('a stale call that %s reaches neither its apply nor its failure', async (_, ending, staleBy, busyAfter) => {
    const calls = new LatestCalls();
    const older = call(calls, 'load');
    expect([...calls.busy()]).toEqual(['load']);
    if (staleBy !== 'newer call') calls.reset();
    const newer = staleBy === 'reset' ? null : call(calls, 'load');

    if (ending === 'answer') older.answer.resolve('old');
    else older.answer.reject(new Error('old failure'));
    await older.done;
    expect(older.seen).toEqual({ applied: [], failed: [] });
    // The older call leaves the newer call's busy mark alone.
    expect([...calls.busy()]).toEqual(busyAfter);

    if (!newer) return;
    newer.answer.resolve('new');
    await newer.done;
    expect(newer.seen).toEqual({ applied: ['new'], failed: [] });
    expect([...calls.busy()]).toEqual([]);
  });

  it('keeps calls of other names apart, and tells its listeners of every change of the marks', async () => {
    const calls = new LatestCalls();
    let changes = 0;
    const stop = calls.subscribe(() => changes++);
    const runtime = call(calls, 'runtime');
    const properties = call(calls, 'properties');
    expect([...calls.busy()].sort()).toEqual(['properties', 'runtime']);
    properties.answer.reject('읽지 못했습니다');
    await properties.done;
    expect(properties.seen).toEqual({ applied: [], failed: ['읽지 못했습니다'] });
    expect([...calls.busy()]).toEqual(['runtime']);
    runtime.answer.resolve('read');
    await runtime.done;
    expect(runtime.seen.applied).toEqual(['read']);
    expect(changes).toBe(4);
    stop();
    calls.reset();
    expect(changes).toBe(4);
  });
});

describe('late answers', () => {
  it('drops an answer after a newer request of the same item or a new selection', () => {
    const answers = new LatestAnswer();
    const first = answers.begin('properties');
    const other = answers.begin('runtime');
    const second = answers.begin('properties');
    expect([answers.isCurrent(first), answers.isCurrent(second), answers.isCurrent(other)]).toEqual([false, true, true]);
    answers.reset();
    expect([answers.isCurrent(second), answers.isCurrent(other)]).toEqual([false, false]);
    expect(answers.isCurrent(answers.begin('properties'))).toBe(true);
  });
});
