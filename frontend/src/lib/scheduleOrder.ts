// The order in which schedules are listed wherever they are shown.

import type { ScheduleView } from './types';

function instant(text: string | null | undefined): number | null {
  if (!text) return null;
  const value = Date.parse(text);
  return Number.isFinite(value) ? value : null;
}

export type OrderedSchedule = Pick<ScheduleView, 'enabled' | 'nextRunAt'>;

// Enabled first, then the earliest next run; a missing or unreadable time last.
export function compareSchedules(a: OrderedSchedule, b: OrderedSchedule): number {
  const enabled = Number(b.enabled === true) - Number(a.enabled === true);
  if (enabled !== 0) return enabled;
  const ta = instant(a.nextRunAt);
  const tb = instant(b.nextRunAt);
  if (ta === null || tb === null) return ta === null ? (tb === null ? 0 : 1) : -1;
  return ta - tb;
}

export function hasNextRun(schedule: OrderedSchedule): boolean {
  return instant(schedule.nextRunAt) !== null;
}
