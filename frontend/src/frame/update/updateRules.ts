// The update controller's rules: stored preferences, the strict version rule, the size and
// progress, the error mapping, and the release notes turned into lines (as text, never HTML).

export type UpdateStatus =
  | 'not_checked' | 'checking' | 'current' | 'available' | 'downloading' | 'verifying' | 'ready' | 'installing' | 'error';

export const STATUS_LABELS: Record<UpdateStatus, string> = {
  not_checked: '확인 전',
  checking: '확인 중',
  current: '최신 버전',
  available: '업데이트 가능',
  downloading: '다운로드 중',
  verifying: '서명 확인 중',
  ready: '설치 준비 중',
  installing: '설치 중',
  error: '오류 발생',
};

export const BUSY_STATUSES: readonly UpdateStatus[] = ['checking', 'downloading', 'verifying', 'installing'];

export const PREFERENCES_KEY = 'quellorin.app-update.preferences.v1';
export const AUTO_CHECK_INTERVAL_MS = 86_400_000;

export interface UpdatePreferences {
  autoCheckEnabled: boolean;
  lastCheckedAt: string | null;
  skippedVersion: string | null;
}

export const DEFAULT_PREFERENCES: UpdatePreferences = { autoCheckEnabled: true, lastCheckedAt: null, skippedVersion: null };

// A stored field of the wrong type gives its default; unreadable JSON gives all defaults.
export function parsePreferences(text: string | null): UpdatePreferences {
  if (!text) return { ...DEFAULT_PREFERENCES };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ...DEFAULT_PREFERENCES };
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return { ...DEFAULT_PREFERENCES };
  const record = value as Record<string, unknown>;
  return {
    autoCheckEnabled: typeof record.autoCheckEnabled === 'boolean' ? record.autoCheckEnabled : true,
    lastCheckedAt: typeof record.lastCheckedAt === 'string' ? record.lastCheckedAt : null,
    skippedVersion: typeof record.skippedVersion === 'string' ? record.skippedVersion : null,
  };
}

// Exactly three dot-separated decimal numbers after trimming; anything else is not comparable.
function versionParts(version: string): number[] | null {
  const text = version.trim();
  if (!/^\d+\.\d+\.\d+$/.test(text)) return null;
  return text.split('.').map(Number);
}

// 1 when `offered` is newer, 0 when equal, -1 when older; null when either is not x.y.z.
export function compareStrictVersions(offered: string, current: string): number | null {
  const a = versionParts(offered);
  const b = versionParts(current);
  if (!a || !b) return null;
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] > b[i] ? 1 : -1;
  }
  return 0;
}

// A non-manual check runs when enabled and the last check is absent, unparsable or 24 hours old.
export function automaticCheckDue(preferences: UpdatePreferences, now: number): boolean {
  if (!preferences.autoCheckEnabled) return false;
  if (!preferences.lastCheckedAt) return true;
  const last = Date.parse(preferences.lastCheckedAt);
  if (Number.isNaN(last)) return true;
  return now - last >= AUTO_CHECK_INTERVAL_MS;
}

const positiveSize = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : null;

// The feed's `size`, else the size of this platform's package (linux-x86_64 stands where the
// Windows build reads windows-x86_64).
export function offeredSize(raw: unknown): number | null {
  if (!raw || typeof raw !== 'object') return null;
  const record = raw as Record<string, unknown>;
  const direct = positiveSize(record.size);
  if (direct !== null) return direct;
  const platforms = record.platforms;
  if (!platforms || typeof platforms !== 'object') return null;
  const entry = (platforms as Record<string, unknown>)['linux-x86_64'];
  if (!entry || typeof entry !== 'object') return null;
  return positiveSize((entry as Record<string, unknown>).size);
}

export function progressPercent(received: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.round((received / total) * 100));
}

// B, KB, MB or GB in steps of 1024: whole bytes, one decimal above.
export function formatUpdateBytes(bytes: number): string {
  const units = ['B', 'KB', 'MB', 'GB'];
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${units[unit]}`;
}

const ERROR_MAPPING: readonly [readonly string[], string][] = [
  [['signature', 'minisign', 'public key'], '업데이트 서명이 올바르지 않아 설치를 중단했습니다. 기존 앱과 서버 파일은 변경되지 않았습니다.'],
  [['json', 'deserialize', 'parse'], '업데이트 서버의 응답 형식이 올바르지 않습니다. 잠시 후 다시 확인해 주세요.'],
  [['architecture', 'unsupported', 'target'], '현재 시스템 아키텍처를 지원하는 업데이트 파일을 찾지 못했습니다.'],
  [['network', 'connect', 'dns', 'timed out', 'offline', 'fetch'],
    '인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.'],
  [['cancel'], '사용자가 Quellorin 앱 업데이트를 취소했습니다.'],
  [['portable'], '포터블판에서는 앱 안에서 업데이트를 설치할 수 없습니다.'],
];

// An address says nothing about what failed, and the feed's ends in ".json": offline, "error
// sending request for url (https://…/latest.json)" would otherwise read as a malformed answer, and a
// failed fetch of a ".minisig" file as a bad signature. Addresses go before the words are looked for.
const ADDRESS = /\b[a-z][a-z0-9+.-]*:\/\/[^\s()]*/gi;

export function mapUpdateError(text: string): string {
  const lower = text.replace(ADDRESS, '').toLowerCase();
  for (const [words, shown] of ERROR_MAPPING) {
    if (words.some((word) => lower.includes(word))) return shown;
  }
  return text || 'Quellorin 앱 업데이트 중 알 수 없는 오류가 발생했습니다.';
}

export type NoteLine = { kind: 'heading' | 'bullet' | 'text'; text: string };

// Tags are removed from the text itself (nothing is parsed into the document), then the notes
// are split into trimmed lines without the empty ones.
export function noteLines(notes: string): NoteLine[] {
  const text = notes.replace(/<[^>]*>/g, '');
  const lines: NoteLine[] = [];
  for (const raw of text.split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const heading = /^#{1,3} (.*)$/.exec(line);
    const bullet = /^[-*] (.*)$/.exec(line);
    if (heading) lines.push({ kind: 'heading', text: heading[1].trim() });
    else if (bullet) lines.push({ kind: 'bullet', text: bullet[1].trim() });
    else lines.push({ kind: 'text', text: line });
  }
  return lines;
}
