// The servers screen: the filtered list, and the selected server's header, actions, result strip
// and tabs.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ResultStrip } from '../../components/notes';
import { Tabs } from '../../components/Tabs';
import { Button } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { ask, discardEditsQuestion } from '../../frame/questions';
import type { Location } from '../../frame/navigation';
import { filterAndSortServers, type ServerStatusFilter } from '../../lib/format';
import { useLatestValue } from '../../lib/latestValue';
import { failedRunText, runEnd } from './runEnd';
import { hasUnsavedChanges } from './screenState';
import { DetailHeader, Heading } from './ServerHeadings';
import { ServerList } from './ServerList';
import { ServerTabPanel } from './ServerTabPanel';
import type { SettingsSubTab } from './settingsRules';
import { effectiveSelection, readStoredView, writeStoredView } from './storedView';
import { failure, shownStripText, stripMessage, stripShownOn, type Report, type StripMessage } from './stripTone';
import { SERVER_TABS, type ServerTabId } from './tabs';
import { useConsole } from './useConsole';
import { useServerActions } from './useServerActions';
import { useServerScreen } from './useServerScreen';
import { useUnsavedGuard } from './useUnsavedGuard';

export function ServersPage() {
  const frame = useFrame();
  const { servers, serversLoaded, reloadServers } = frame;
  const stored = useMemo(() => readStoredView(), []);
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<ServerStatusFilter>(stored.statusFilter);
  const [chosenId, setChosenId] = useState<string | null>(stored.selectedServerId);
  const [tab, setTab] = useState<ServerTabId>('overview');
  const [settingsSubTab, setSettingsSubTab] = useState<SettingsSubTab>('basic');
  const [strip, setStrip] = useState<StripMessage | null>(null);

  const selected = effectiveSelection(servers, chosenId);
  const selectedName = selected?.name ?? '';
  const report = useCallback<Report>((message) => setStrip(stripMessage(message)), []);
  // A tab's own results stay with that tab; the header's actions report for the whole server.
  const tabReport = useCallback<Report>((message) => setStrip({ ...stripMessage(message), tab }), [tab]);
  const selectedIdRef = useLatestValue(selected?.id ?? null);
  const serversRef = useLatestValue(servers);
  const actions = useServerActions({
    servers: serversRef, reloadServers, report, show: setStrip, selectedId: selectedIdRef, onRemovedSelected: () => setChosenId(null),
  });
  const { runningAction } = actions;
  const screen = useServerScreen(selected);
  const dirty = hasUnsavedChanges(screen.state);
  const live = useConsole(selected?.id ?? null, selected?.status ?? null, runningAction !== null && runningAction === selected?.id);

  // A start reported as requested whose run then failed: the strip says how it ended instead.
  const watchedRun = strip?.runOf && strip.runOf === selected?.id && selected.status === 'error' ? strip.runOf : null;
  useEffect(() => {
    if (!watchedRun) return;
    const check = () => {
      const end = runEnd(live.store.get().lines.map((line) => line.text));
      if (end?.failed) setStrip(failure(null, failedRunText(selectedName, end)));
    };
    check();
    return live.store.subscribe(check);
  }, [watchedRun, selectedName, live.store]);

  useEffect(() => {
    if (serversLoaded) writeStoredView({ schemaVersion: 1, statusFilter: filter, selectedServerId: chosenId });
  }, [serversLoaded, filter, chosenId]);

  useUnsavedGuard(dirty, frame.setServerSettingsDirty);
  const dirtyRef = useLatestValue(dirty);

  const select = useCallback(async (serverId: string, nextTab: ServerTabId = 'overview') => {
    if (serverId !== selectedIdRef.current) {
      if (dirtyRef.current && !(await ask(discardEditsQuestion))) return false;
      setStrip(null);
    }
    setChosenId(serverId);
    setTab(nextTab);
    setSettingsSubTab('basic');
    return true;
  }, [selectedIdRef, dirtyRef]);

  // A request from another screen is applied once.
  const applied = useRef<Location | null>(null);
  useEffect(() => {
    const request = frame.location;
    if (!request.serverId || applied.current === request) return;
    applied.current = request;
    const known = SERVER_TABS.some((entry) => entry.id === request.serverTab);
    void select(request.serverId, known ? (request.serverTab as ServerTabId) : 'overview');
  }, [frame.location, select]);

  const openTab = async (next: ServerTabId) => {
    if (tab === 'settings' && next !== 'settings' && dirty && !(await ask(discardEditsQuestion))) return;
    if (next !== tab) setStrip((current) => (current?.tab !== undefined && current.tab !== next ? null : current));
    setTab(next);
  };

  if (serversLoaded && servers.length === 0) {
    return (
      <section className="flex flex-col gap-4 px-6 py-6">
        <Heading line="서버를 만들면 실행부터 월드, 플레이어, 백업까지 한 화면에서 관리할 수 있습니다." onCreate={() => frame.navigate('create')} />
        <div className="app-panel rounded-xl border border-dashed border-border p-8 text-center">
          <p className="font-medium">아직 등록된 서버가 없습니다.</p>
          <p className="mt-1 text-sm text-text-muted">첫 서버를 만든 뒤 이곳에서 상태와 설정을 관리하세요.</p>
          <Button variant="primary" className="mt-4" onClick={() => frame.navigate('create')}>
            첫 서버 만들기
          </Button>
        </div>
      </section>
    );
  }

  const shown = filterAndSortServers(servers, filter, search);
  const actionBusy = runningAction !== null;

  return (
    <section className="flex flex-col gap-4 px-6 py-6">
      <Heading
        line="서버를 검색하고 선택한 뒤 필요한 관리 탭을 바로 엽니다. 최근 실행한 서버가 먼저 표시됩니다."
        onCreate={() => frame.navigate('create')}
      />
      {/* List and details side by side from the window's minimum width on. */}
      <div className="grid gap-4 lg:grid-cols-[17rem_minmax(0,1fr)] xl:grid-cols-[22rem_minmax(0,1fr)]">
        <ServerList
          shown={shown}
          selectedId={selected?.id ?? null}
          search={search}
          filter={filter}
          actionInProgress={() => actionBusy}
          onSearch={setSearch}
          onFilter={setFilter}
          onReset={() => {
            setSearch('');
            setFilter('all');
          }}
          onSelect={(server) => void select(server.id)}
          onAction={(server, action) => void actions.runAction(server, action)}
          onRemove={(server, deleteFiles) => void actions.remove(server, deleteFiles)}
        />
        {selected && (
          <div className="@container flex min-w-0 flex-col gap-3" data-selected-server={selected.id}>
            <DetailHeader
              server={selected}
              actionBusy={actionBusy}
              onAction={(action) => void actions.runAction(selected, action)}
              onFolder={() => actions.openFolder(selected.id, 'root')}
              onRemove={(deleteFiles) => void actions.remove(selected, deleteFiles)}
            />
            {strip && stripShownOn(strip, tab) && (
              <ResultStrip text={shownStripText(strip, selected.id)} tone={strip.tone} testId="result-text" onRetry={strip.retry} choices={strip.choices}
                onClose={() => setStrip(null)} />
            )}
            <Tabs label="서버 관리 탭" look="tinted" tabs={SERVER_TABS} selected={tab} onSelect={(next) => void openTab(next)} />
            <ServerTabPanel
              server={selected}
              tab={tab}
              settingsSubTab={settingsSubTab}
              screen={screen}
              live={live}
              report={tabReport}
              actionBusy={actionBusy}
              reloadServers={reloadServers}
              openFolder={(target) => actions.openFolder(selected.id, target)}
              onOpenTab={(next) => void openTab(next)}
              onSubTab={setSettingsSubTab}
              onOpenAutomation={() => frame.openAutomation(selected.id)}
              onNavigate={frame.navigate}
            />
          </div>
        )}
      </div>
    </section>
  );
}
