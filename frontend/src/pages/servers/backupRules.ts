// The backups tab's kinds, question and reports.

export const BACKUP_KINDS = ['jar', 'mods', 'plugins', 'world', 'full'] as const;

export const backupMadeText = (serverName: string, kind: string) => `${serverName} 서버의 ${kind} 백업을 만들었습니다.`;

export function restoreQuestion(serverName: string, kind: string): string {
  return (
    `"${serverName}" 서버에 ${kind} 백업을 복원할까요?\n\n` +
    '현재 파일이 교체될 수 있으므로 대상 서버 이름과 백업 종류를 다시 확인하세요.'
  );
}

export const restoredText = (serverName: string) => `${serverName} 서버에 백업을 복원했습니다.`;

// Restoring replaces files a running server holds open.
export const canRestore = (status: string, actionRunning: boolean) => status !== 'running' && !actionRunning;
