import { describe, expect, it } from 'vitest';
import { mergeBackups } from '../dashboard/dashboardRules';
import type { BackupEntry } from '../../lib/types';
import { backupLabel, backupMadeText, BACKUP_KINDS, backupKindText } from './backupRules';

const entry = (kind: string, path: string, createdAt: string): BackupEntry => ({
  id: path.split('/').at(-1)!, serverId: 's', kind, path, createdAt, sizeBytes: 1,
});

describe('backup labels', () => {
  it('names every kind as the user reads it', () => {
    expect(BACKUP_KINDS.map(backupKindText)).toEqual(['서버 JAR', '모드', '플러그인', '월드', '전체']);
    expect(backupKindText('other')).toBe('other');
    expect(backupMadeText('야생', 'world')).toBe('야생 서버의 월드 백업을 만들었습니다.');
  });

  it.each([
    ['a full backup', entry('full', '/srv/a/backups/full/full-20250101-000000', ''), '전체'],
    ['a restore\'s safety copy', entry('full', '/srv/a/backups/pre-restore/full-pre-restore-20250101-000000', ''), '복원 전 안전 백업'],
    ['a world backup of a server named pre-restore', entry('world', '/srv/pre-restore/backups/worlds/world-1', ''), '월드'],
  ])('%s', (_, backup, label) => {
    expect(backupLabel(backup)).toBe(label);
  });

  it('leaves safety copies out of the dashboard\'s newest backup', () => {
    const made = entry('world', '/srv/a/backups/worlds/world-1', '2025-01-01T00:00:00Z');
    const safety = entry('full', '/srv/a/backups/pre-restore/full-pre-restore-2', '2025-02-01T00:00:00Z');
    expect(mergeBackups([{ status: 'fulfilled', value: [safety, made] }]).backups).toEqual([made]);
  });
});
