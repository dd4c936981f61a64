// The automation screen's filters, its schedule list and its run history.

import type { RefObject } from 'react';
import { SelectInput } from '../../components/fields';
import { Panel } from '../../components/Panel';
import { Button } from '../../components/ui';
import type { ScheduleRunView, ScheduleView, ServerInstance } from '../../lib/types';
import { HistoryRow, ScheduleRow } from './AutomationViews';
import { actionLabel, SCHEDULE_ACTIONS, type AutomationFilter } from './scheduleRules';
import type { Schedules } from './useSchedules';

type NameOf = (record: { serverId: string; serverName?: string | null }) => string;

export function Filters({ servers, filter, nameOf, onFilter }: {
  servers: ServerInstance[];
  filter: AutomationFilter;
  nameOf: NameOf;
  onFilter(filter: AutomationFilter): void;
}) {
  const filteredServerKnown = !filter.serverId || servers.some((server) => server.id === filter.serverId);
  return (
    <div className="flex flex-wrap gap-3">
      <label className="text-sm">
        <span className="mb-1 block text-text-muted">서버 필터</span>
        <SelectInput aria-label="서버 필터" value={filter.serverId} onChange={(e) => onFilter({ ...filter, serverId: e.target.value })}>
          <option value="">모든 서버</option>
          {servers.map((server) => <option key={server.id} value={server.id}>{server.name}</option>)}
          {!filteredServerKnown && <option value={filter.serverId}>{nameOf({ serverId: filter.serverId })}</option>}
        </SelectInput>
      </label>
      <label className="text-sm">
        <span className="mb-1 block text-text-muted">작업 필터</span>
        <SelectInput aria-label="작업 필터" value={filter.action} onChange={(e) => onFilter({ ...filter, action: e.target.value })}>
          <option value="">모든 작업</option>
          {SCHEDULE_ACTIONS.map((action) => <option key={action.value} value={action.value}>{action.label}</option>)}
        </SelectInput>
      </label>
    </div>
  );
}

export function ScheduleList({ shown, records, canCreate, nameOf, onCreate, onEdit, onHistory }: {
  shown: ScheduleView[];
  records: Schedules;
  canCreate: boolean;
  nameOf: NameOf;
  onCreate(): void;
  onEdit(schedule: ScheduleView): void;
  onHistory(schedule: ScheduleView): void;
}) {
  const { loading, loaded, now, rowBusy } = records;
  return (
    <Panel title="예약 목록" description="서버와 작업 종류로 필요한 예약만 찾을 수 있습니다.">
      {shown.length === 0 && loading && !loaded && <p className="text-sm text-text-muted">예약 정보를 불러오는 중입니다.</p>}
      {shown.length === 0 && loaded && (
        <div className="space-y-2 text-sm">
          <p className="font-medium">표시할 예약이 없습니다.</p>
          <p className="text-text-muted">필터를 바꾸거나 새 예약을 만들어 주세요.</p>
          <Button variant="primary" disabled={!canCreate} onClick={onCreate}>예약 만들기</Button>
        </div>
      )}
      {shown.length > 0 && (
        <ul className="space-y-3" aria-label="예약 목록">
          {shown.map((schedule) => (
            <ScheduleRow key={schedule.id} schedule={schedule} serverName={nameOf(schedule)} now={now} busy={rowBusy(schedule.id)}
              onEdit={() => onEdit(schedule)} onToggle={() => records.toggle(schedule)} onRunNow={() => records.runNow(schedule)}
              onHistory={() => onHistory(schedule)} onDelete={() => records.remove(schedule)} />
          ))}
        </ul>
      )}
    </Panel>
  );
}

export function HistoryPanel({ panelRef, schedules, runs, chosen, records, nameOf, onChoose }: {
  panelRef: RefObject<HTMLDivElement | null>;
  // The schedules the filter shows, to choose one of.
  schedules: ScheduleView[];
  runs: ScheduleRunView[];
  chosen: string;
  records: Schedules;
  nameOf: NameOf;
  onChoose(scheduleId: string): void;
}) {
  return (
    <div ref={panelRef}>
      <Panel
        title="실행 기록"
        description="완료, 실패, 놓침과 연기 결과를 확인합니다."
        actions={
          <label className="text-sm">
            <span className="mb-1 block text-text-muted">예약별 보기</span>
            <SelectInput aria-label="예약별 보기" value={chosen} onChange={(e) => onChoose(e.target.value)}>
              <option value="">현재 필터의 모든 기록</option>
              {schedules.map((schedule) => (
                <option key={schedule.id} value={schedule.id}>{`${nameOf(schedule)} · ${actionLabel(schedule.action)}`}</option>
              ))}
            </SelectInput>
          </label>
        }
      >
        {runs.length === 0 ? (
          <div className="text-sm">
            <p className="font-medium">아직 실행 기록이 없습니다.</p>
            <p className="text-text-muted">예약이 실행되면 결과와 오류가 이곳에 표시됩니다.</p>
          </div>
        ) : (
          <ul className="space-y-2" aria-label="실행 기록">
            {runs.map((run) => {
              const schedule = records.schedules.find((s) => s.id === run.scheduleId);
              const again = schedule && (run.status === 'failed' || run.status === 'missed') ? () => records.runNow(schedule) : undefined;
              return (
                <HistoryRow key={run.id} run={run} serverName={nameOf(run)} busy={schedule ? records.rowBusy(schedule.id) : false}
                  onRunAgain={again} />
              );
            })}
          </ul>
        )}
      </Panel>
    </div>
  );
}
