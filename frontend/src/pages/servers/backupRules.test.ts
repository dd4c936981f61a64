import { describe, expect, it } from 'vitest';
import { backupKindText } from '../../lib/backups';
import type { BackupEntry } from '../../lib/types';
import {
  backupKindsFor, backupLabel, backupMadeText, BACKUP_KINDS, backupsAllowed, backupsNewestFirst, restoreQuestion,
} from './backupRules';

const entry = (kind: string, path: string, createdAt: string): BackupEntry => ({
  id: path.split('/').at(-1)!, serverId: 's', kind, path, createdAt, sizeBytes: 1,
});

describe('backup labels', () => {
  it('names every kind as the user reads it', () => {
    expect(BACKUP_KINDS.map(backupKindText)).toEqual(['서버 JAR', '모드', '플러그인', '월드', '전체']);
    // The copies the anti-xray and properties saves make, listed from their own folders.
    expect(['config', 'properties'].map(backupKindText)).toEqual(['설정 파일', '프로퍼티']);
    expect(['market', 'adopted-20250102-030405', 'adopted-20250102-030405(1)'].map(backupKindText))
      .toEqual(['마켓 변경 전', '기존 서버 파일', '기존 서버 파일']);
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
});

describe('backup list and kinds', () => {
  it('orders by time, newest first, whatever folder or name the listing went by', () => {
    const listed = [
      entry('world', '/s/backups/worlds/world-20250301-000000', '2025-03-01T00:00:00+09:00'),
      entry('world', '/s/backups/worlds/import-20250101-000000', '2025-01-01T00:00:00+09:00'),
      entry('full', '/s/backups/full/full-20250401-000000', '2025-04-01T00:00:00+09:00'),
      entry('plugins', '/s/backups/plugins/unreadable', ''),
      entry('full', '/s/backups/pre-restore/full-pre-restore-20250402-000000', '2025-04-01T15:00:00Z'),
      entry('jar', '/s/backups/jars/jar-20250201-000000', '2025-02-01T00:00:00+09:00'),
    ];
    expect(backupsNewestFirst(listed).map((backup) => backup.path.split('/').pop())).toEqual([
      'full-pre-restore-20250402-000000', 'full-20250401-000000', 'world-20250301-000000', 'jar-20250201-000000',
      'import-20250101-000000', 'unreadable',
    ]);
  });

  it.each([
    ['paper', ['jar', 'plugins', 'world', 'full']],
    ['fabric', ['jar', 'mods', 'world', 'full']],
    ['arclight', ['jar', 'mods', 'plugins', 'world', 'full']],
    ['velocity', ['jar', 'plugins', 'full']],
    ['unknown-core', ['jar', 'mods', 'plugins', 'world', 'full']],
  ])('offers a %s server the kinds it has files for', (core, kinds) => {
    expect(backupKindsFor(core)).toEqual(kinds);
  });

  it.each([
    ['stopped', false, true],
    ['error', false, true],
    ['starting', false, false],
    ['running', false, false],
    ['stopping', false, false],
    ['stopped', true, false],
  ])('a %s server (another action running: %s) may be backed up: %s', (status, busy, allowed) => {
    expect(backupsAllowed(status, busy)).toBe(allowed);
  });

  it('names the backup by its kind and time in the restore question', () => {
    const createdAt = '2025-03-01T21:45:00+09:00';
    expect(restoreQuestion('야생', '월드', createdAt).split('\n')[0])
      .toBe(`"야생" 서버에 ${new Date(createdAt).toLocaleString('ko-KR')}의 월드 백업을 복원할까요?`);
    expect(restoreQuestion('야생', '월드', '').split('\n')[0]).toBe('"야생" 서버에 월드 백업을 복원할까요?');
  });
});
