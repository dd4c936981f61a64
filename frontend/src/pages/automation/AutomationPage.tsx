// The automation screen: its tiles, the filtered schedules with their actions, the run history, and
// the schedule editor. It owns every state of the screen; the views below get values and callbacks.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../components/ui';
import { ask } from '../../frame/questions';
import { useFrame } from '../../frame/FrameContext';
import type { Location } from '../../frame/navigation';
import { automationApi } from '../../lib/automationApi';
import { rejectionText } from '../../lib/errors';
import type { ScheduleConflict, ScheduleRunView, ScheduleView } from '../../lib/types';
import { Panel, SelectInput } from '../servers/fields';
import { LatestAnswer } from '../servers/latestAnswer';
import { HistoryRow, ScheduleRow, Tiles } from './AutomationViews';
import {
  defaultForm, formOfSchedule, scheduleRequest, systemTimeZone, validateForm, type FormErrors, type ScheduleForm,
} from './scheduleForm';
import { ScheduleEditor } from './ScheduleEditor';
import {
  actionLabel, automationTiles, deleteQuestion, filterHistory, filterSchedules, runNowQuestion, SCHEDULE_ACTIONS, serverNameOf,
  type AutomationFilter,
} from './scheduleRules';

const CLOCK_INTERVAL_MS = 30_000;
const HISTORY_LIMIT = 500;

interface ResultLine {
  text: string;
  failed: boolean;
  retry?: () => void;
}

interface EditorState {
  editing: ScheduleView | null;
  form: ScheduleForm;
  errors: FormErrors;
  conflicts: ScheduleConflict[];
  failure: string | null;
}

const failureText = (reason: unknown, fallback: string) => rejectionText(reason) || fallback;

export function AutomationPage() {
  const frame = useFrame();
  const { servers } = frame;
  const [schedules, setSchedules] = useState<ScheduleView[]>([]);
  const [history, setHistory] = useState<ScheduleRunView[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [result, setResult] = useState<ResultLine | null>(null);
  const [filter, setFilter] = useState<AutomationFilter>(() => ({ serverId: frame.location.automationServerId ?? '', action: '' }));
  const [historyChoice, setHistoryChoice] = useState('');
  const [now, setNow] = useState(() => Date.now());
  const [busyKeys, setBusyKeys] = useState<ReadonlySet<string>>(new Set());
  const busy = useRef(new Set<string>());
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const answers = useRef(new LatestAnswer());
  const historyPanel = useRef<HTMLDivElement>(null);

  const load = useCallback(async () => {
    const ticket = answers.current.begin('load');
    setLoading(true);
    try {
      const [nextSchedules, nextHistory] = await Promise.all([
        automationApi.listSchedules(),
        automationApi.listScheduleHistory({ limit: HISTORY_LIMIT }),
      ]);
      if (!answers.current.isCurrent(ticket)) return;
      setSchedules(nextSchedules);
      setHistory(nextHistory);
      setLoaded(true);
      // Remaining times count from when the records were read.
      setNow(Date.now());
    } catch (reason) {
      if (!answers.current.isCurrent(ticket)) return;
      setResult({ text: failureText(reason, '자동화 정보를 불러오지 못했습니다.'), failed: true, retry: () => void load() });
    } finally {
      if (answers.current.isCurrent(ticket)) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load, frame.scheduleRefresh]);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  // A server asked for by another screen is applied once.
  const applied = useRef<Location | null>(null);
  useEffect(() => {
    const request = frame.location;
    if (request.automationServerId === undefined || applied.current === request) return;
    applied.current = request;
    setFilter((current) => ({ ...current, serverId: request.automationServerId ?? '' }));
  }, [frame.location]);

  const shownSchedules = useMemo(() => filterSchedules(schedules, filter), [schedules, filter]);
  // A choice of a schedule that the filter now hides falls back to every record.
  const chosenSchedule = shownSchedules.some((s) => s.id === historyChoice) ? historyChoice : '';
  const shownHistory = useMemo(() => filterHistory(history, filter, chosenSchedule), [history, filter, chosenSchedule]);
  const tiles = automationTiles(shownSchedules, filterHistory(history, filter, ''), servers, now);
  const nameOf = (record: { serverId: string; serverName?: string | null }) => serverNameOf(record, servers);

  // Row actions: one at a time per key; every button of a schedule waits while one of its actions runs.
  const rowBusy = (scheduleId: string) => [...busyKeys].some((key) => key.endsWith(`:${scheduleId}`));
  const act = async (key: string, label: string, call: () => Promise<unknown>, done: string, after?: () => void) => {
    if (busy.current.has(key)) return;
    busy.current.add(key);
    setBusyKeys(new Set(busy.current));
    try {
      await call();
      after?.();
      setResult({ text: done, failed: false });
    } catch (reason) {
      setResult({ text: failureText(reason, `${label}에 실패했습니다.`), failed: true });
    } finally {
      busy.current.delete(key);
      setBusyKeys(new Set(busy.current));
      void load();
    }
  };

  const toggle = (schedule: ScheduleView) => {
    const enabling = !schedule.enabled;
    void act(`enable:${schedule.id}`, enabling ? '예약 활성화' : '예약 일시 정지',
      () => automationApi.setScheduleEnabled(schedule.id, enabling),
      enabling ? '예약을 다시 활성화했습니다.' : '예약을 일시 정지했습니다.');
  };

  const runNow = async (schedule: ScheduleView) => {
    // Running a stop or a restart now ends the server's session: its safe answer is the default.
    const ending = schedule.action === 'stop' || schedule.action === 'restart';
    if (!(await ask({ text: runNowQuestion(nameOf(schedule), schedule.action), confirmLabel: '지금 실행', destructive: ending }))) return;
    void act(`run:${schedule.id}`, '예약 즉시 실행', () => automationApi.runScheduleNow(schedule.id),
      '즉시 실행을 요청했습니다. 실행 기록에서 결과를 확인할 수 있습니다.');
  };

  const remove = async (schedule: ScheduleView) => {
    if (!(await ask({ text: deleteQuestion(nameOf(schedule), schedule.action), confirmLabel: '예약 삭제', destructive: true }))) return;
    void act(`delete:${schedule.id}`, '예약 삭제', () => automationApi.deleteSchedule(schedule.id), '예약을 삭제했습니다.',
      () => setHistoryChoice((choice) => (choice === schedule.id ? '' : choice)));
  };

  const showHistory = (schedule: ScheduleView) => {
    setHistoryChoice(schedule.id);
    historyPanel.current?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  // The editor.
  const openNew = () => {
    if (servers.length === 0) {
      setResult({ text: '예약할 서버가 없습니다. 먼저 서버를 만들어 주세요.', failed: true });
      return;
    }
    setEditor({ editing: null, form: defaultForm(new Date(), servers, filter.serverId), errors: {}, conflicts: [], failure: null });
  };
  const openEdit = (schedule: ScheduleView) =>
    setEditor({ editing: schedule, form: formOfSchedule(schedule, new Date(), servers), errors: {}, conflicts: [], failure: null });
  const change = (patch: Partial<ScheduleForm>) =>
    setEditor((current) => current && { ...current, form: { ...current.form, ...patch }, errors: {}, conflicts: [], failure: null });

  const save = async (confirmed: boolean) => {
    // One press makes one schedule: a second press while the check or the save runs is ignored.
    if (!editor || savingRef.current) return;
    const errors = validateForm(editor.form, new Date());
    if (Object.keys(errors).length > 0) {
      setEditor({ ...editor, errors });
      return;
    }
    const built = scheduleRequest(editor.form, systemTimeZone());
    if ('error' in built) {
      setEditor({ ...editor, errors: { at: built.error } });
      return;
    }
    const editing = editor.editing;
    savingRef.current = true;
    setSaving(true);
    try {
      if (!confirmed) {
        const conflicts = await automationApi.checkScheduleConflicts(built.request, editing?.id ?? null);
        if (conflicts.length > 0) {
          setEditor((current) => current && { ...current, conflicts });
          return;
        }
      }
      if (editing) await automationApi.updateSchedule(editing.id, built.request);
      else await automationApi.createSchedule(built.request);
      setEditor(null);
      setResult({ text: editing ? '예약을 수정했습니다.' : '새 예약을 만들었습니다.', failed: false });
      void load();
    } catch (reason) {
      const failure = failureText(reason, `${editing ? '예약 수정' : '예약 만들기'}에 실패했습니다.`);
      setEditor((current) => current && { ...current, failure });
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const saveDespiteConflicts = async () => {
    if (!(await ask({ text: '표시된 충돌 가능성을 확인했습니까? 그래도 예약을 저장할까요?', confirmLabel: '저장' }))) return;
    void save(true);
  };

  const filteredServerKnown = !filter.serverId || servers.some((server) => server.id === filter.serverId);
  const anyEnabled = shownSchedules.some((schedule) => schedule.enabled);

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
        <div role="status" data-failed={result.failed}
          className={`flex items-start gap-3 rounded-lg border px-4 py-2 ${result.failed ? 'border-danger/50 bg-danger/10 text-danger' : 'border-success/50 bg-success/10 text-success'}`}>
          <p className="flex-1 whitespace-pre-line text-sm" data-testid="automation-result">{result.text}</p>
          {result.retry && <Button variant="ghost" onClick={() => { setResult(null); result.retry?.(); }}>다시 시도</Button>}
          <Button variant="ghost" onClick={() => setResult(null)}>닫기</Button>
        </div>
      )}

      <Tiles tiles={tiles} />
      <div className="space-y-1 text-sm text-text-muted">
        <p>Quellorin이 실행 중일 때 예약이 동작합니다. 컴퓨터가 꺼져 있거나 절전 상태면 실행되지 않을 수 있으며, 반복 예약을 몰아서 실행하지 않습니다.</p>
        {anyEnabled && (
          <p>활성 예약이 있는 동안 X를 누르면 Quellorin이 트레이에서 계속 실행됩니다. 패널에 있는 Quellorin 트레이 아이콘의 메뉴로 다시 열 수 있습니다.</p>
        )}
      </div>

      <div className="flex flex-wrap gap-3">
        <label className="text-sm">
          <span className="mb-1 block text-text-muted">서버 필터</span>
          <SelectInput aria-label="서버 필터" value={filter.serverId} onChange={(e) => setFilter({ ...filter, serverId: e.target.value })}>
            <option value="">모든 서버</option>
            {servers.map((server) => <option key={server.id} value={server.id}>{server.name}</option>)}
            {!filteredServerKnown && <option value={filter.serverId}>{nameOf({ serverId: filter.serverId })}</option>}
          </SelectInput>
        </label>
        <label className="text-sm">
          <span className="mb-1 block text-text-muted">작업 필터</span>
          <SelectInput aria-label="작업 필터" value={filter.action} onChange={(e) => setFilter({ ...filter, action: e.target.value })}>
            <option value="">모든 작업</option>
            {SCHEDULE_ACTIONS.map((action) => <option key={action.value} value={action.value}>{action.label}</option>)}
          </SelectInput>
        </label>
      </div>

      <Panel title="예약 목록" description="서버와 작업 종류로 필요한 예약만 찾을 수 있습니다.">
        {shownSchedules.length === 0 && loading && !loaded && <p className="text-sm text-text-muted">예약 정보를 불러오는 중입니다.</p>}
        {shownSchedules.length === 0 && loaded && (
          <div className="space-y-2 text-sm">
            <p className="font-medium">표시할 예약이 없습니다.</p>
            <p className="text-text-muted">필터를 바꾸거나 새 예약을 만들어 주세요.</p>
            <Button variant="primary" disabled={servers.length === 0} onClick={openNew}>예약 만들기</Button>
          </div>
        )}
        {shownSchedules.length > 0 && (
          <ul className="space-y-3" aria-label="예약 목록">
            {shownSchedules.map((schedule) => (
              <ScheduleRow key={schedule.id} schedule={schedule} serverName={nameOf(schedule)} now={now} busy={rowBusy(schedule.id)}
                onEdit={() => openEdit(schedule)} onToggle={() => toggle(schedule)} onRunNow={() => runNow(schedule)}
                onHistory={() => showHistory(schedule)} onDelete={() => remove(schedule)} />
            ))}
          </ul>
        )}
      </Panel>

      <div ref={historyPanel}>
        <Panel
          title="실행 기록"
          description="완료, 실패, 놓침과 연기 결과를 확인합니다."
          actions={
            <label className="text-sm">
              <span className="mb-1 block text-text-muted">예약별 보기</span>
              <SelectInput aria-label="예약별 보기" value={chosenSchedule} onChange={(e) => setHistoryChoice(e.target.value)}>
                <option value="">현재 필터의 모든 기록</option>
                {shownSchedules.map((schedule) => (
                  <option key={schedule.id} value={schedule.id}>{`${nameOf(schedule)} · ${actionLabel(schedule.action)}`}</option>
                ))}
              </SelectInput>
            </label>
          }
        >
          {shownHistory.length === 0 ? (
            <div className="text-sm">
              <p className="font-medium">아직 실행 기록이 없습니다.</p>
              <p className="text-text-muted">예약이 실행되면 결과와 오류가 이곳에 표시됩니다.</p>
            </div>
          ) : (
            <ul className="space-y-2" aria-label="실행 기록">
              {shownHistory.map((run) => {
                const schedule = schedules.find((s) => s.id === run.scheduleId);
                const again = schedule && (run.status === 'failed' || run.status === 'missed') ? () => runNow(schedule) : undefined;
                return <HistoryRow key={run.id} run={run} serverName={nameOf(run)} busy={schedule ? rowBusy(schedule.id) : false} onRunAgain={again} />;
              })}
            </ul>
          )}
        </Panel>
      </div>

      {editor && (
        <ScheduleEditor
          editing={editor.editing !== null}
          servers={servers}
          form={editor.form}
          errors={editor.errors}
          conflicts={editor.conflicts}
          failure={editor.failure}
          saving={saving}
          onChange={change}
          onSave={() => void save(false)}
          onSaveDespiteConflicts={saveDespiteConflicts}
          onCancel={() => {
            if (!savingRef.current) setEditor(null);
          }}
        />
      )}
    </section>
  );
}
