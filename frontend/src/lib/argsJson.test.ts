import { describe, expect, it } from 'vitest';
import { argsJson, byteArrayJson, holdsBytes } from './argsJson';

const noPause = async () => {};
// What the page sent before: the bytes as an array of numbers through JSON.stringify.
const plain = (value: unknown): string =>
  JSON.stringify(value, (_key, v: unknown) => (v instanceof Uint8Array ? Array.from(v) : v));

describe('byte arrays as JSON text', () => {
  it.each([
    ['empty', []],
    ['0', [0]],
    ['255', [255]],
    ['edges', [0, 9, 10, 99, 100, 255, 0]],
    ['every value', Array.from({ length: 256 }, (_, i) => i)],
  ])('%s reads as JSON.stringify writes it', async (_name, values) => {
    const bytes = new Uint8Array(values);
    expect((await byteArrayJson(bytes, noPause)).join('')).toBe(JSON.stringify(values));
  });

  it('makes a long array a slice at a time, pausing between slices', async () => {
    const bytes = new Uint8Array(1_300_000).map((_, i) => (i * 31) % 256);
    let pauses = 0;
    const pieces = await byteArrayJson(bytes, async () => { pauses++; });
    expect(pieces.join('')).toBe(JSON.stringify(Array.from(bytes)));
    expect(pauses).toBe(2);
    expect(pieces).toHaveLength(5);
  });

  it.each([
    ['no bytes', { serverId: 's', maxLines: 5, names: ['a'], nothing: null, skipped: undefined }],
    ['a request with a file', { request: { name: '이름 "따옴표" \u0000', externalJarFileName: 'a.jar', externalJarBytes: new Uint8Array([0, 255, 1]) } }],
    ['an empty file', { request: { externalJarBytes: new Uint8Array(0) } }],
    ['several, nested in arrays', { files: [new Uint8Array([1]), { bytes: new Uint8Array([2, 3]) }], after: '\u0000bytes-x-0' }],
    ['a text that looks like a stand-in', { a: new Uint8Array([7]), b: '\u0000bytes-', c: 'x' }],
  ])('the arguments: %s', async (_name, args) => {
    expect((await argsJson(args, noPause)).join('')).toBe(plain(args));
  });

  it('finds bytes anywhere in the arguments', () => {
    expect(holdsBytes({ request: { externalJarBytes: new Uint8Array(1) } })).toBe(true);
    expect(holdsBytes({ files: [{ bytes: new Uint8Array(0) }] })).toBe(true);
    expect(holdsBytes({ request: { externalJarBytes: [1, 2] }, name: 'x', n: null })).toBe(false);
  });
});
