// The backups tab's kinds, question and reports.

import { backupKindText, isSafetyCopy } from '../../lib/backups';
import { findCore } from '../../lib/cores';
import { formatDateTime, isServerDown, serverNamed } from '../../lib/format';
import type { BackupEntry } from '../../lib/types';

export const BACKUP_KINDS = ['jar', 'mods', 'plugins', 'world', 'full'] as const;
export type BackupKind = (typeof BACKUP_KINDS)[number];

// The kinds a server of the core has something for: no mods folder on a plugin server, no plugins
// on a mod server, no world on a proxy. A core the page does not know is offered every kind.
export function backupKindsFor(coreId: string): BackupKind[] {
  const core = findCore(coreId);
  if (!core) return [...BACKUP_KINDS];
  const has: Record<BackupKind, boolean> = {
    jar: true, mods: core.mods, plugins: core.plugins, world: core.category !== 'proxy', full: true,
  };
  return BACKUP_KINDS.filter((kind) => has[kind]);
}

// The back end lists by folder and name; the user reads a list of backups by time, newest first.
// An entry without a readable time goes last; entries of one time keep their listed order.
export function backupsNewestFirst(backups: readonly BackupEntry[]): BackupEntry[] {
  const time = (backup: BackupEntry) => {
    const value = Date.parse(backup.createdAt);
    return Number.isNaN(value) ? Number.MIN_SAFE_INTEGER : value;
  };
  return [...backups].sort((a, b) => time(b) - time(a));
}

// The back end's own refusal, shown beside the buttons it would refuse.
export const BACKUPS_WHILE_RUNNING = '서버 실행 중에는 백업을 생성하거나 복원할 수 없습니다.';

export const SAFETY_COPY_LABEL = '복원 전 안전 백업';

export { isSafetyCopy } from '../../lib/backups';

export const backupLabel = (backup: { kind: string; path: string }) =>
  isSafetyCopy(backup) ? SAFETY_COPY_LABEL : backupKindText(backup.kind);

export const backupMadeText = (serverName: string, kind: string) =>
  `${serverNamed(serverName)}의 ${backupKindText(kind)} 백업을 만들었습니다.`;

// Names the backup by its kind and time, so the user can tell it from the others in the list.
export function restoreQuestion(serverName: string, label: string, createdAt: string): string {
  const when = formatDateTime(createdAt);
  return (
    `"${serverName}" 서버에 ${when ? `${when}의 ` : ''}${label} 백업을 복원할까요?\n\n` +
    '현재 파일이 교체될 수 있으므로 대상 서버 이름과 백업 종류를 다시 확인하세요.'
  );
}

export const restoredText = (serverName: string) => `${serverNamed(serverName)}에 백업을 복원했습니다.`;

// Backups and restores touch the files a live server holds open: the back end refuses them from
// the start of a run to its end, so the buttons wait for a server that is down.
export const backupsAllowed = (status: string, actionRunning: boolean) => isServerDown(status) && !actionRunning;
