// The dashboard's rules: the next schedule, the newest backup over every server (with the count
// of servers whose backups could not be read), the schedule action labels, and the storage texts.

import { formatBytes } from '../../lib/format';
import { compareSchedules, hasNextRun, type OrderedSchedule } from '../../lib/scheduleOrder';
import type { BackupEntry, StorageStatus } from '../../lib/types';
import { isSafetyCopy } from '../../lib/backups';

export function scheduleActionLabel(action: unknown): string {
  switch (action) {
    case 'start': return '서버 시작';
    case 'stop': return '서버 종료';
    case 'restart': return '서버 재시작';
    case 'backup': return '서버 백업';
    default: return String(action ?? '');
  }
}

const timeOf = (text: unknown): number | null => {
  if (typeof text !== 'string' || !text) return null;
  const value = Date.parse(text);
  return Number.isFinite(value) ? value : null;
};

// Enabled before disabled, then the earliest next run (none last); the first with a next run.
export function nextSchedule<T extends OrderedSchedule>(schedules: readonly T[]): T | null {
  return [...schedules].sort(compareSchedules).find(hasNextRun) ?? null;
}

export interface BackupOverview {
  backups: BackupEntry[];  // newest first
  failedCount: number;
}

// The lists of every server, asked at once: the successful ones merged, the failures counted.
export function mergeBackups(results: readonly PromiseSettledResult<BackupEntry[]>[]): BackupOverview {
  const backups: BackupEntry[] = [];
  let failedCount = 0;
  for (const result of results) {
    // A restore's safety copy is no backup the user or a schedule made.
    if (result.status === 'fulfilled') backups.push(...result.value.filter((backup) => !isSafetyCopy(backup)));
    else failedCount++;
  }
  backups.sort((a, b) => (timeOf(b.createdAt) ?? 0) - (timeOf(a.createdAt) ?? 0));
  return { backups, failedCount };
}

export function backupFailureText(count: number): string {
  return `${count}개 서버의 백업 정보를 불러오지 못했습니다.`;
}

export type StorageView =
  | { kind: 'loading'; text: string }
  | { kind: 'known'; text: string; path: string; message: string; low: boolean }
  | { kind: 'unknown'; text: string; detail: string };

export function storageView(state: { loading: boolean; status?: StorageStatus; error?: string }): StorageView {
  if (state.loading) return { kind: 'loading', text: '저장공간을 확인하는 중입니다.' };
  const status = state.status;
  if (status && status.totalBytes > 0) {
    return {
      kind: 'known',
      text: `${formatBytes(status.availableBytes, { terabytes: true })} 남음 · ${Math.round(status.usedPercent)}% 사용`,
      path: status.path,
      message: status.message,
      low: status.low,
    };
  }
  return { kind: 'unknown', text: '확인할 수 없음', detail: status?.message || state.error || '저장공간을 확인할 수 없습니다.' };
}
