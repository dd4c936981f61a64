import { describe, expect, it } from 'vitest';
import type { BackupEntry } from '../../lib/types';
import { backupKindText } from '../../lib/backups';
import { backupFailureText, mergeBackups, nextSchedule, scheduleActionLabel, storageView } from './dashboardRules';

const backup = (id: string, createdAt: string, kind = 'world'): BackupEntry =>
  ({ id, serverId: 's', kind, path: `/b/${id}`, createdAt, sizeBytes: 1 });

describe('dashboard rules', () => {
  it('picks the enabled schedule that runs first', () => {
    expect(nextSchedule([
      { id: 'later', enabled: true, nextRunAt: '2026-12-20T00:00:00Z' },
      { id: 'none', enabled: true, nextRunAt: null },
      { id: 'off', enabled: false, nextRunAt: '2026-12-17T00:00:00Z' },
      { id: 'soon', enabled: true, nextRunAt: '2026-12-18T00:00:00Z' },
    ])?.id).toBe('soon');
    expect(nextSchedule([{ id: 'none', enabled: true, nextRunAt: null }])).toBeNull();
    expect(nextSchedule([])).toBeNull();
  });

  it('merges the backups that loaded, newest first, and counts the failures', () => {
    const merged = mergeBackups([
      { status: 'rejected', reason: 'x' },
      { status: 'fulfilled', value: [backup('old', '2026-01-01T00:00:00+09:00'), backup('new', '2026-03-01T00:00:00+09:00', 'jar')] },
      { status: 'fulfilled', value: [backup('mid', '2026-02-01T00:00:00+09:00')] },
    ]);
    expect(merged.backups.map((b) => b.id)).toEqual(['new', 'mid', 'old']);
    expect(merged.failedCount).toBe(1);
    expect(backupFailureText(merged.failedCount)).toBe('1개 서버의 백업 정보를 불러오지 못했습니다.');
    expect(backupKindText(merged.backups[0].kind)).toBe('서버 JAR');
    expect(['world', 'plugins', 'mods', 'full', 'x'].map(backupKindText)).toEqual(['월드', '플러그인', '모드', '전체', 'x']);
    expect(['start', 'stop', 'restart', 'backup'].map(scheduleActionLabel)).toEqual(['서버 시작', '서버 종료', '서버 재시작', '서버 백업']);
  });

  it('leaves safety copies out of the dashboard\'s newest backup', () => {
    const made = { ...backup('world-1', '2025-01-01T00:00:00Z'), path: '/srv/a/backups/worlds/world-1' };
    const safety = { ...backup('full-pre-restore-2', '2025-02-01T00:00:00Z', 'full'), path: '/srv/a/backups/pre-restore/full-pre-restore-2' };
    expect(mergeBackups([{ status: 'fulfilled', value: [safety, made] }]).backups).toEqual([made]);
  });

  it('words the storage status', () => {
    expect(storageView({ loading: true }).text).toBe('저장공간을 확인하는 중입니다.');
    expect(storageView({
      loading: false,
      status: { path: '/data', totalBytes: 100 * 1024 ** 3, availableBytes: 5 * 1024 ** 3, usedPercent: 94.6, low: true, message: '공간이 부족합니다.' },
    })).toEqual({ kind: 'known', text: '5.0 GB 남음 · 95% 사용', path: '/data', message: '공간이 부족합니다.', low: true });
    expect(storageView({ loading: false, status: { path: '', totalBytes: 0, availableBytes: 0, usedPercent: 0, low: false, message: '볼륨 없음' } }))
      .toEqual({ kind: 'unknown', text: '확인할 수 없음', detail: '볼륨 없음' });
    expect(storageView({ loading: false, error: '' })).toEqual({ kind: 'unknown', text: '확인할 수 없음', detail: '저장공간을 확인할 수 없습니다.' });
  });
});
