// The automation screen: its tiles, the filtered schedules with their actions, the run history, and
// the schedule editor. It owns the screen's state through its hooks (the records, the editor); the
// views get values and callbacks.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ResultStrip } from '../../components/notes';
import { Button } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { api } from '../../lib/api';
import type { Location } from '../../frame/navigation';
import { Filters, HistoryPanel, ScheduleList } from './AutomationPanels';
import { Tiles } from './AutomationViews';
import { ScheduleEditor } from './ScheduleEditor';
import {
  automationTiles, filterHistory, filterSchedules, resultAfterRun, serverNameOf, type AutomationFilter,
} from './scheduleRules';
import { useScheduleEditor } from './useScheduleEditor';
import { useSchedules, type ResultLine } from './useSchedules';

// Whether the desktop shows the tray icon; null until known (or when it cannot be asked).
function useTrayShown(): boolean | null {
  const [shown, setShown] = useState<boolean | null>(null);
  useEffect(() => {
    let current = true;
    api.isTrayIconShown().then((answer) => current && setShown(answer === true), () => {});
    return () => {
      current = false;
    };
  }, []);
  return shown;
}

export function AutomationPage() {
  const frame = useFrame();
  const { servers } = frame;
  const [result, setResult] = useState<ResultLine | null>(null);
  const [filter, setFilter] = useState<AutomationFilter>(() => ({ serverId: frame.location.automationServerId ?? '', action: '' }));
  const [historyChoice, setHistoryChoice] = useState('');
  const historyPanel = useRef<HTMLDivElement>(null);
  const nameOf = (record: { serverId: string; serverName?: string | null }) => serverNameOf(record, servers);

  const onDeleted = useCallback((scheduleId: string) => setHistoryChoice((choice) => (choice === scheduleId ? '' : choice)), []);
  const records = useSchedules({ scheduleRefresh: frame.scheduleRefresh, report: setResult, nameOf, onDeleted });
  const editing = useScheduleEditor({ servers, report: setResult, reload: records.load });

  // A schedule event (a run ended) takes away the last edit's success line.
  const seenRefresh = useRef(frame.scheduleRefresh);
  useEffect(() => {
    if (seenRefresh.current === frame.scheduleRefresh) return;
    seenRefresh.current = frame.scheduleRefresh;
    setResult(resultAfterRun);
  }, [frame.scheduleRefresh]);

  // A server asked for by another screen is applied once.
  const applied = useRef<Location | null>(null);
  useEffect(() => {
    const request = frame.location;
    if (request.automationServerId === undefined || applied.current === request) return;
    applied.current = request;
    setFilter((current) => ({ ...current, serverId: request.automationServerId ?? '' }));
  }, [frame.location]);

  const { schedules, history, now } = records;
  const shownSchedules = useMemo(() => filterSchedules(schedules, filter), [schedules, filter]);
  // A choice of a schedule that the filter now hides falls back to every record.
  const chosenSchedule = shownSchedules.some((s) => s.id === historyChoice) ? historyChoice : '';
  const shownHistory = useMemo(() => filterHistory(history, filter, chosenSchedule), [history, filter, chosenSchedule]);
  const tiles = automationTiles(shownSchedules, filterHistory(history, filter, ''), servers, now);
  const anyEnabled = shownSchedules.some((schedule) => schedule.enabled);
  const trayShown = useTrayShown();
  const openNew = () => editing.openNew(filter.serverId);

  return (
    <section className="space-y-5 px-6 py-6">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">자동화</h1>
          <p className="text-sm text-text-muted">서버 시작, 종료, 재시작, 백업을 예약하고 실행 결과를 한곳에서 확인합니다.</p>
        </div>
        <Button variant="primary" disabled={servers.length === 0} onClick={openNew}>예약 만들기</Button>
      </header>

      {result && (
        <ResultStrip
          text={result.text}
          tone={result.failed ? 'red' : 'green'}
          testId="automation-result"
          onRetry={result.retry && (() => {
            setResult(null);
            result.retry?.();
          })}
          onClose={() => setResult(null)}
        />
      )}

      <Tiles tiles={tiles} />
      <div className="space-y-1 text-sm text-text-muted">
        <p>Quellorin이 실행 중일 때 예약이 동작합니다. 컴퓨터가 꺼져 있거나 절전 상태면 실행되지 않을 수 있으며, 반복 예약을 몰아서 실행하지 않습니다.</p>
        {anyEnabled && trayShown === true && (
          <p data-testid="close-hint">활성 예약이 있는 동안 X를 누르면 Quellorin이 트레이에서 계속 실행됩니다. 패널에 있는 Quellorin 트레이 아이콘의 메뉴로 다시 열 수 있습니다.</p>
        )}
        {anyEnabled && trayShown === false && (
          <p data-testid="close-hint">활성 예약이 있는 동안 X를 누르면 창이 최소화되고 예약은 계속 실행됩니다. 이 데스크톱에는 트레이 아이콘이 표시되지 않습니다.</p>
        )}
      </div>

      <Filters servers={servers} filter={filter} nameOf={nameOf} onFilter={setFilter} />
      <ScheduleList shown={shownSchedules} records={records} canCreate={servers.length > 0} nameOf={nameOf} onCreate={openNew}
        onEdit={editing.openEdit} onHistory={(schedule) => {
          setHistoryChoice(schedule.id);
          historyPanel.current?.scrollIntoView({ behavior: 'smooth', block: 'start' });
        }} />
      <HistoryPanel panelRef={historyPanel} schedules={shownSchedules} runs={shownHistory} chosen={chosenSchedule} records={records}
        nameOf={nameOf} onChoose={setHistoryChoice} />

      {editing.editor && (
        <ScheduleEditor
          editing={editing.editor.editing !== null}
          servers={servers}
          form={editing.editor.form}
          errors={editing.editor.errors}
          conflicts={editing.editor.conflicts}
          failure={editing.editor.failure}
          saving={editing.saving}
          onChange={editing.change}
          onSave={editing.save}
          onSaveDespiteConflicts={editing.saveDespiteConflicts}
          onCancel={editing.cancel}
        />
      )}
    </section>
  );
}
