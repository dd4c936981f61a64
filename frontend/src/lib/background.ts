// The page's background: preset or the user's own image, with dim, blur and panel opacity. Kept in
// local storage (the image itself in IndexedDB) and never sent to the back end.

export type BackgroundPreset = 'graphite' | 'forest' | 'steel' | 'ember' | 'custom';

export interface BackgroundPreferences {
  schemaVersion: 2;
  preset: BackgroundPreset;
  dim: number;
  blur: number;
  panelOpacity: number;
}

export interface PresetInfo {
  id: Exclude<BackgroundPreset, 'custom'>;
  name: string;
  description: string;
  swatch: string;
}

export const BACKGROUND_PRESETS: readonly PresetInfo[] = [
  {
    id: 'graphite',
    name: '그래파이트',
    description: '차분한 검정과 청록 포인트',
    swatch: 'linear-gradient(135deg, #07100d, #172033 55%, #09090b)',
  },
  {
    id: 'forest',
    name: '포레스트',
    description: '짙은 숲과 회청색 조합',
    swatch: 'linear-gradient(135deg, #06130d, #17412f 50%, #172033)',
  },
  {
    id: 'steel',
    name: '스틸',
    description: '도구 화면에 어울리는 차가운 회색',
    swatch: 'linear-gradient(135deg, #0b1016, #263446 55%, #10231c)',
  },
  {
    id: 'ember',
    name: '엠버',
    description: '붉은 갈색과 녹색을 섞은 대비',
    swatch: 'linear-gradient(135deg, #17100d, #512724 48%, #123225)',
  },
];

export const BACKGROUND_KEY_V2 = 'quellorin.background.preferences.v2';
export const BACKGROUND_KEY_V1 = 'quellorin.background.preferences.v1';
export const BACKGROUND_CHANGE_EVENT = 'quellorin-background-change';

const RANGES = {
  dim: { min: 0.35, max: 0.92, fallback: 0.46 },
  blur: { min: 0, max: 16, fallback: 0 },
  panelOpacity: { min: 0.08, max: 0.65, fallback: 0.14 },
} as const;

export const DEFAULT_BACKGROUND: BackgroundPreferences = {
  schemaVersion: 2,
  preset: 'graphite',
  dim: RANGES.dim.fallback,
  blur: RANGES.blur.fallback,
  panelOpacity: RANGES.panelOpacity.fallback,
};

const PRESET_IDS: readonly string[] = [...BACKGROUND_PRESETS.map((preset) => preset.id), 'custom'];

function ranged(value: unknown, { min, max, fallback }: { min: number; max: number; fallback: number }): number {
  const number = typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  return Math.min(max, Math.max(min, number));
}

export function normalizeBackground(value: unknown): BackgroundPreferences {
  const record = (value !== null && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  return {
    schemaVersion: 2,
    preset: (typeof record.preset === 'string' && PRESET_IDS.includes(record.preset)
      ? record.preset
      : 'graphite') as BackgroundPreset,
    dim: ranged(record.dim, RANGES.dim),
    blur: ranged(record.blur, RANGES.blur),
    panelOpacity: ranged(record.panelOpacity, RANGES.panelOpacity),
  };
}

type KeyValueStore = Pick<Storage, 'getItem' | 'setItem'>;

function pageStorage(): KeyValueStore | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readRecord(storage: KeyValueStore, key: string): Record<string, unknown> | null {
  try {
    const text = storage.getItem(key);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function writeRecord(storage: KeyValueStore, preferences: BackgroundPreferences) {
  try {
    storage.setItem(BACKGROUND_KEY_V2, JSON.stringify(preferences));
  } catch {
    // A full or disabled storage leaves the choice for this run only.
  }
}

const finite = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;

// The older record kept a stronger dim and a panel opacity on another scale.
export function migrateBackgroundV1(record: Record<string, unknown>): BackgroundPreferences {
  return normalizeBackground({
    ...record,
    dim: Math.min(finite(record.dim) ?? 0.72, 0.46),
    panelOpacity: ((finite(record.panelOpacity) ?? 0.48) * 0.14) / 0.48,
  });
}

export function readBackgroundPreferences(storage: KeyValueStore | null = pageStorage()): BackgroundPreferences {
  if (!storage) return { ...DEFAULT_BACKGROUND };
  const current = readRecord(storage, BACKGROUND_KEY_V2);
  if (current) {
    const preferences = normalizeBackground(current);
    if (current.schemaVersion !== 2) writeRecord(storage, preferences);
    return preferences;
  }
  const older = readRecord(storage, BACKGROUND_KEY_V1);
  if (older) {
    const preferences = migrateBackgroundV1(older);
    writeRecord(storage, preferences);
    return preferences;
  }
  return { ...DEFAULT_BACKGROUND };
}

export function saveBackgroundPreferences(
  value: Partial<BackgroundPreferences>,
  storage: KeyValueStore | null = pageStorage(),
): BackgroundPreferences {
  const preferences = normalizeBackground(value);
  if (storage) writeRecord(storage, preferences);
  window.dispatchEvent(new CustomEvent(BACKGROUND_CHANGE_EVENT, { detail: preferences }));
  return preferences;
}

// The custom image, kept as a Blob in IndexedDB.

const DB_NAME = 'quellorin-ui';
const STORE_NAME = 'assets';
const IMAGE_KEY = 'custom-background';
export const MAX_BACKGROUND_BYTES = 25 * 1024 * 1024;

function openStore(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new Error('배경 저장소를 열지 못했습니다.'));
    try {
      const request = indexedDB.open(DB_NAME, 1);
      request.onupgradeneeded = () => {
        if (!request.result.objectStoreNames.contains(STORE_NAME)) request.result.createObjectStore(STORE_NAME);
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = fail;
      request.onblocked = fail;
    } catch {
      fail();
    }
  });
}

async function withStore<T>(
  mode: IDBTransactionMode,
  failure: string,
  work: (store: IDBObjectStore) => IDBRequest,
): Promise<T> {
  const db = await openStore();
  try {
    return await new Promise<T>((resolve, reject) => {
      const fail = () => reject(new Error(failure));
      try {
        const transaction = db.transaction(STORE_NAME, mode);
        const request = work(transaction.objectStore(STORE_NAME));
        let result: T;
        request.onsuccess = () => {
          result = request.result as T;
        };
        transaction.oncomplete = () => resolve(result);
        transaction.onerror = fail;
        transaction.onabort = fail;
      } catch {
        fail();
      }
    });
  } finally {
    db.close();
  }
}

export async function storeBackgroundImage(file: Blob): Promise<void> {
  if (!file.type.startsWith('image/')) throw new Error('이미지 파일만 배경으로 사용할 수 있습니다.');
  if (file.size > MAX_BACKGROUND_BYTES) throw new Error('배경 이미지는 25MB 이하 파일을 선택해 주세요.');
  await withStore<void>('readwrite', '배경 이미지를 저장하지 못했습니다.', (store) => store.put(file, IMAGE_KEY));
}

export async function readBackgroundImage(): Promise<Blob | null> {
  const value = await withStore<unknown>('readonly', '배경 이미지를 읽지 못했습니다.', (store) => store.get(IMAGE_KEY));
  return value instanceof Blob ? value : null;
}

export async function removeBackgroundImage(): Promise<void> {
  await withStore<void>('readwrite', '배경 이미지를 삭제하지 못했습니다.', (store) => store.delete(IMAGE_KEY));
}

// Applying: CSS variables on the document element. Only the newest apply may set its image; an
// older one that finishes late drops its URL.

let applySequence = 0;
let currentImageUrl: string | null = null;

function setImageUrl(root: HTMLElement, url: string | null) {
  if (currentImageUrl && currentImageUrl !== url) URL.revokeObjectURL(currentImageUrl);
  currentImageUrl = url;
  root.style.setProperty('--app-wallpaper', url ? `url("${url}")` : 'none');
}

export async function applyBackground(preferences: BackgroundPreferences, root: HTMLElement = document.documentElement) {
  const sequence = ++applySequence;
  const preset = BACKGROUND_PRESETS.find((entry) => entry.id === preferences.preset) ?? BACKGROUND_PRESETS[0];
  root.style.setProperty('--app-preset-background', preset.swatch);
  root.style.setProperty('--app-background-dim', preferences.dim.toFixed(2));
  root.style.setProperty('--app-background-blur', `${preferences.blur}px`);
  root.style.setProperty('--app-panel-opacity', String(preferences.panelOpacity));
  root.style.setProperty('--app-inset-opacity', (preferences.panelOpacity * 0.72).toFixed(2));
  root.style.setProperty('--app-sidebar-opacity', String(preferences.panelOpacity));
  root.dataset.backgroundPreset = preferences.preset;

  if (preferences.preset !== 'custom') {
    setImageUrl(root, null);
    return;
  }
  const image = await readBackgroundImage().catch(() => null);
  const url = image ? URL.createObjectURL(image) : null;
  if (sequence !== applySequence) {
    if (url) URL.revokeObjectURL(url);
    return;
  }
  setImageUrl(root, url);
}
