// The automation screen's records: the schedules and their run history, read again after every
// change and every schedule event, the clock the remaining times count on, and the row actions,
// one at a time per action and schedule.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ask } from '../../frame/questions';
import { automationApi } from '../../lib/automationApi';
import { failureText } from '../../lib/errors';
import { useLatestCalls } from '../../lib/latestCall';
import type { ScheduleRunView, ScheduleView } from '../../lib/types';
import { deleteQuestion, RUN_REQUESTED, runNowQuestion } from './scheduleRules';

const CLOCK_INTERVAL_MS = 30_000;
const HISTORY_LIMIT = 500;

export interface ResultLine {
  text: string;
  failed: boolean;
  retry?: () => void;
}

export interface Schedules {
  schedules: ScheduleView[];
  history: ScheduleRunView[];
  loaded: boolean;
  loading: boolean;
  now: number;
  load(): Promise<void>;
  // Whether an action of the schedule runs: every button of it waits meanwhile.
  rowBusy(scheduleId: string): boolean;
  toggle(schedule: ScheduleView): void;
  runNow(schedule: ScheduleView): Promise<void>;
  remove(schedule: ScheduleView): Promise<void>;
}

export function useSchedules({ scheduleRefresh, report, nameOf, onDeleted }: {
  scheduleRefresh: number;
  report(result: ResultLine): void;
  nameOf(record: { serverId: string; serverName?: string | null }): string;
  onDeleted(scheduleId: string): void;
}): Schedules {
  const [schedules, setSchedules] = useState<ScheduleView[]>([]);
  const [history, setHistory] = useState<ScheduleRunView[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const [busyKeys, setBusyKeys] = useState<ReadonlySet<string>>(new Set());
  const busy = useRef(new Set<string>());
  const { run, busy: calls } = useLatestCalls();

  const load = useCallback(function load(): Promise<void> {
    return run('load', () => Promise.all([
      automationApi.listSchedules(),
      automationApi.listScheduleHistory({ limit: HISTORY_LIMIT }),
    ]), ([nextSchedules, nextHistory]) => {
      setSchedules(nextSchedules);
      setHistory(nextHistory);
      setLoaded(true);
      // Remaining times count from when the records were read.
      setNow(Date.now());
    }, (reason) => report({ text: failureText(reason, '자동화 정보를 불러오지 못했습니다.'), failed: true, retry: () => void load() }));
  }, [run, report]);

  useEffect(() => {
    void load();
  }, [load, scheduleRefresh]);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  const act = async (key: string, label: string, call: () => Promise<unknown>, done: string, after?: () => void) => {
    if (busy.current.has(key)) return;
    busy.current.add(key);
    setBusyKeys(new Set(busy.current));
    try {
      await call();
      after?.();
      report({ text: done, failed: false });
    } catch (reason) {
      report({ text: failureText(reason, `${label}에 실패했습니다.`), failed: true });
    } finally {
      busy.current.delete(key);
      setBusyKeys(new Set(busy.current));
      void load();
    }
  };

  return {
    schedules,
    history,
    loaded,
    loading: calls.has('load'),
    now,
    load,
    rowBusy: (scheduleId) => [...busyKeys].some((key) => key.endsWith(`:${scheduleId}`)),
    toggle: (schedule) => {
      const enabling = !schedule.enabled;
      void act(`enable:${schedule.id}`, enabling ? '예약 활성화' : '예약 일시 정지',
        () => automationApi.setScheduleEnabled(schedule.id, enabling),
        enabling ? '예약을 다시 활성화했습니다.' : '예약을 일시 정지했습니다.');
    },
    runNow: async (schedule) => {
      // Running a stop or a restart now ends the server's session: its safe answer is the default.
      const ending = schedule.action === 'stop' || schedule.action === 'restart';
      if (!(await ask({ text: runNowQuestion(nameOf(schedule), schedule.action), confirmLabel: '지금 실행', destructive: ending }))) return;
      void act(`run:${schedule.id}`, '예약 즉시 실행', () => automationApi.runScheduleNow(schedule.id),
        RUN_REQUESTED);
    },
    remove: async (schedule) => {
      if (!(await ask({ text: deleteQuestion(nameOf(schedule), schedule.action), confirmLabel: '예약 삭제', destructive: true }))) return;
      void act(`delete:${schedule.id}`, '예약 삭제', () => automationApi.deleteSchedule(schedule.id), '예약을 삭제했습니다.',
        () => onDeleted(schedule.id));
    },
  };
}
