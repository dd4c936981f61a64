// The backups tab's kinds, question and reports.

import { isSafetyCopy } from '../../lib/backups';

export const BACKUP_KINDS = ['jar', 'mods', 'plugins', 'world', 'full'] as const;

const KIND_LABELS: Record<string, string> = { jar: '서버 JAR', mods: '모드', plugins: '플러그인', world: '월드', full: '전체' };

// A kind as the user reads it; an unknown kind id stays as it is.
export const backupKindText = (kind: string) => KIND_LABELS[kind] ?? kind;

export const SAFETY_COPY_LABEL = '복원 전 안전 백업';

export { isSafetyCopy } from '../../lib/backups';

export const backupLabel = (backup: { kind: string; path: string }) =>
  isSafetyCopy(backup) ? SAFETY_COPY_LABEL : backupKindText(backup.kind);

export const backupMadeText = (serverName: string, kind: string) =>
  `${serverName} 서버의 ${backupKindText(kind)} 백업을 만들었습니다.`;

export function restoreQuestion(serverName: string, label: string): string {
  return (
    `"${serverName}" 서버에 ${label} 백업을 복원할까요?\n\n` +
    '현재 파일이 교체될 수 있으므로 대상 서버 이름과 백업 종류를 다시 확인하세요.'
  );
}

export const restoredText = (serverName: string) => `${serverName} 서버에 백업을 복원했습니다.`;

// Restoring replaces files a running server holds open.
export const canRestore = (status: string, actionRunning: boolean) => status !== 'running' && !actionRunning;
