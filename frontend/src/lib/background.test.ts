import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BACKGROUND_CHANGE_EVENT, BACKGROUND_KEY_V1, BACKGROUND_KEY_V2, DEFAULT_BACKGROUND, normalizeBackground,
  readBackgroundPreferences, saveBackgroundPreferences, storeBackgroundImage,
} from './background';

function memoryStorage(entries: Record<string, unknown> = {}) {
  const map = new Map(Object.entries(entries).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]));
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    stored: (key: string) => JSON.parse(map.get(key) ?? 'null'),
  };
}

afterEach(() => vi.unstubAllGlobals());

describe('normalising', () => {
  it.each([
    ['dim above its range', { dim: 5 }, { dim: 0.92 }],
    ['dim below its range', { dim: 0.1 }, { dim: 0.35 }],
    ['dim as text', { dim: '0.5' }, { dim: 0.46 }],
    ['dim not finite', { dim: Infinity }, { dim: 0.46 }],
    ['blur out of range', { blur: -3 }, { blur: 0 }],
    ['blur too strong', { blur: 40 }, { blur: 16 }],
    ['panel opacity null', { panelOpacity: null }, { panelOpacity: 0.14 }],
    ['panel opacity too high', { panelOpacity: 1 }, { panelOpacity: 0.65 }],
    ['an unknown preset', { preset: 'neon' }, { preset: 'graphite' }],
    ['the custom preset', { preset: 'custom' }, { preset: 'custom' }],
    ['values in range', { dim: 0.5, blur: 4, panelOpacity: 0.3 }, { dim: 0.5, blur: 4, panelOpacity: 0.3 }],
  ])('%s', (_, input, expected) => {
    expect(normalizeBackground(input)).toEqual({ ...DEFAULT_BACKGROUND, ...expected });
  });

  it.each([null, 'graphite', 7, []])('%o becomes the defaults', (input) => {
    expect(normalizeBackground(input)).toEqual(DEFAULT_BACKGROUND);
  });
});

describe('reading', () => {
  it('reads a stored record with dim 5 as 0.92 and leaves the record alone', () => {
    const storage = memoryStorage({ [BACKGROUND_KEY_V2]: { schemaVersion: 2, preset: 'steel', dim: 5, blur: 2, panelOpacity: 0.2 } });
    const before = storage.map.get(BACKGROUND_KEY_V2);
    expect(readBackgroundPreferences(storage)).toEqual({ schemaVersion: 2, preset: 'steel', dim: 0.92, blur: 2, panelOpacity: 0.2 });
    expect(storage.map.get(BACKGROUND_KEY_V2)).toBe(before);
  });

  it('writes back a record of another schema version, normalised', () => {
    const storage = memoryStorage({ [BACKGROUND_KEY_V2]: { schemaVersion: 1, preset: 'forest', dim: 'x' } });
    const read = readBackgroundPreferences(storage);
    expect(read).toEqual({ ...DEFAULT_BACKGROUND, preset: 'forest' });
    expect(storage.stored(BACKGROUND_KEY_V2)).toEqual(read);
  });

  it.each([
    ['panel opacity 0.48 and no dim', { preset: 'ember', panelOpacity: 0.48 }, { preset: 'ember', dim: 0.46, panelOpacity: 0.14 }],
    ['an empty record', {}, { dim: 0.46, panelOpacity: 0.14 }],
    ['a light dim, kept', { dim: 0.4, panelOpacity: 0.96 }, { dim: 0.4, panelOpacity: 0.28 }],
    ['a strong dim, capped', { dim: 0.9, blur: 6 }, { dim: 0.46, blur: 6, panelOpacity: 0.14 }],
    ['a tiny panel opacity, clamped', { panelOpacity: 0.1 }, { dim: 0.46, panelOpacity: 0.08 }],
  ])('migrates a version 1 record with %s', (_, older, expected) => {
    const storage = memoryStorage({ [BACKGROUND_KEY_V1]: older });
    const read = readBackgroundPreferences(storage);
    const { panelOpacity, ...rest } = { ...DEFAULT_BACKGROUND, ...expected };
    expect(read).toMatchObject(rest);
    expect(read.panelOpacity).toBeCloseTo(panelOpacity, 10);
    expect(storage.stored(BACKGROUND_KEY_V2)).toEqual(read);
    expect(storage.map.has(BACKGROUND_KEY_V1)).toBe(true);
  });

  it('falls back to the version 1 record when the version 2 record cannot be read', () => {
    const storage = memoryStorage({ [BACKGROUND_KEY_V2]: '{broken', [BACKGROUND_KEY_V1]: { preset: 'steel' } });
    expect(readBackgroundPreferences(storage).preset).toBe('steel');
  });

  it('gives the defaults when nothing is stored or storage is unavailable', () => {
    expect(readBackgroundPreferences(memoryStorage())).toEqual(DEFAULT_BACKGROUND);
    expect(readBackgroundPreferences(null)).toEqual(DEFAULT_BACKGROUND);
  });
});

describe('saving', () => {
  it('stores the normalised record and announces it', () => {
    const target = new EventTarget();
    vi.stubGlobal('window', target);
    const heard: unknown[] = [];
    target.addEventListener(BACKGROUND_CHANGE_EVENT, (event) => heard.push((event as CustomEvent).detail));
    const storage = memoryStorage();
    const saved = saveBackgroundPreferences({ preset: 'forest', dim: 2 }, storage);
    expect(saved).toEqual({ ...DEFAULT_BACKGROUND, preset: 'forest', dim: 0.92 });
    expect(storage.stored(BACKGROUND_KEY_V2)).toEqual(saved);
    expect(heard).toEqual([saved]);
  });
});

describe('custom image', () => {
  it.each([
    ['a text file', new Blob(['hello'], { type: 'text/plain' }), '이미지 파일만 배경으로 사용할 수 있습니다.'],
    ['a file without type', new Blob(['x']), '이미지 파일만 배경으로 사용할 수 있습니다.'],
    ['a 30 MB image', new Blob([new Uint8Array(30 * 1024 * 1024)], { type: 'image/png' }), '배경 이미지는 25MB 이하 파일을 선택해 주세요.'],
  ])('refuses %s before touching the store', async (_, file, text) => {
    await expect(storeBackgroundImage(file)).rejects.toThrow(text);
  });

  it('reports a store that cannot be opened', async () => {
    vi.stubGlobal('indexedDB', { open: () => { throw new Error('blocked'); } });
    await expect(storeBackgroundImage(new Blob(['x'], { type: 'image/png' }))).rejects.toThrow('배경 저장소를 열지 못했습니다.');
  });
});
