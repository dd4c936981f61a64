// What the dashboard reads: the next enabled schedule (again on every schedule event), the backups
// of every server (again when the list of servers changes, or on request) and the storage status.
// Each shows as loading while its latest read runs.

import { useCallback, useEffect, useState } from 'react';
import { api } from '../../lib/api';
import { automationApi } from '../../lib/automationApi';
import { rejectionText } from '../../lib/errors';
import { useLatestCalls } from '../../lib/latestCall';
import type { ScheduleView, ServerInstance, StorageStatus } from '../../lib/types';
import { mergeBackups, nextSchedule, type BackupOverview } from './dashboardRules';

export type Load<T> = { state: 'loading' } | { state: 'failed'; error: string } | { state: 'done'; value: T };

const LOADING = { state: 'loading' } as const;

export interface DashboardData {
  schedule: Load<ScheduleView | null>;
  backups: Load<BackupOverview>;
  storage: { loading: boolean; status?: StorageStatus; error?: string };
  loadBackups(): void;
  loadStorage(): void;
}

export function useDashboard(servers: ServerInstance[], scheduleRefresh: number): DashboardData {
  const { run, busy } = useLatestCalls();
  const [schedule, setSchedule] = useState<Load<ScheduleView | null>>(LOADING);
  const [backups, setBackups] = useState<Load<BackupOverview>>(LOADING);
  const [storage, setStorage] = useState<{ status?: StorageStatus; error?: string } | null>(null);

  useEffect(() => {
    void run('schedule', () => automationApi.listSchedules({ enabled: true }),
      (list) => setSchedule({ state: 'done', value: nextSchedule(list) }),
      (reason) => setSchedule({ state: 'failed', error: rejectionText(reason) }));
  }, [run, scheduleRefresh]);

  const serverIds = servers.map((s) => s.id).join('\n');
  const loadBackups = useCallback(() => {
    const ids = serverIds ? serverIds.split('\n') : [];
    void run('backups', () => Promise.allSettled(ids.map((id) => api.listBackups(id, false))),
      (results) => setBackups({ state: 'done', value: mergeBackups(results) }), () => {});
  }, [run, serverIds]);
  useEffect(() => loadBackups(), [loadBackups]);

  const loadStorage = useCallback(() => {
    void run('storage', () => api.getStorageStatus(), (status) => setStorage({ status }),
      (reason) => setStorage({ error: rejectionText(reason) }));
  }, [run]);
  useEffect(() => loadStorage(), [loadStorage]);

  return {
    schedule: busy.has('schedule') ? LOADING : schedule,
    backups: busy.has('backups') ? LOADING : backups,
    storage: busy.has('storage') || !storage ? { loading: true } : { loading: false, ...storage },
    loadBackups,
    loadStorage,
  };
}
