// The servers screen: the filtered list, and the selected server's header, actions, result strip
// and tabs.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Badge, Button } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { ask } from '../../frame/questions';
import type { Location } from '../../frame/navigation';
import { api } from '../../lib/api';
import { filterAndSortServers, serverStatusLabel, serverStatusTone, type ServerStatusFilter } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { AntiXrayTab } from './AntiXrayTab';
import { BackupsTab } from './BackupsTab';
import { ConsoleTab } from './ConsoleTab';
import { ContentTab } from './ContentTab';
import { OverviewTab } from './OverviewTab';
import { PlayersTab } from './PlayersTab';
import { PropertiesTab } from './PropertiesTab';
import { ResultStrip, type StripMessage } from './ResultStrip';
import { hasUnsavedChanges, isChanged } from './screenState';
import { failedRunText, runEnd } from './runEnd';
import { ServerList } from './ServerList';
import {
  ACTION_FAILED, actionRefusal, actionRequestedText, DELETE_FAILED, removalQuestion, removalRefusal, removedText,
  type ServerAction,
} from './serverActions';
import { effectiveSelection, readStoredView, writeStoredView } from './storedView';
import { SettingsTab } from './SettingsTab';
import type { SettingsSubTab } from './settingsRules';
import { discardEditsQuestion, SERVER_TABS, type ServerTabId } from './tabs';
import { useConsole } from './useConsole';
import { useServerScreen } from './useServerScreen';
import { WorldsTab } from './WorldsTab';
import { caution, failure, stripMessage, type Report } from './stripTone';

const ACTION_CALLS: Record<ServerAction, (serverId: string) => Promise<unknown>> = {
  start: api.startServer,
  stop: api.stopServer,
  restart: api.restartServer,
};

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
  // Server actions run one at a time on this screen.
  const inFlight = useRef(new Set<string>());
  const [runningAction, setRunningAction] = useState<string | null>(null);

  const selected = effectiveSelection(servers, chosenId);
  const selectedName = selected?.name ?? '';
  const report = useCallback<Report>((message) => setStrip(stripMessage(message)), []);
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

  // Unsaved edits hold back leaving the screen and unloading the window.
  const frameRef = useRef(frame);
  frameRef.current = frame;
  useEffect(() => {
    frameRef.current.setServerSettingsDirty(dirty);
    if (!dirty) return;
    const hold = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', hold);
    return () => window.removeEventListener('beforeunload', hold);
  }, [dirty]);
  useEffect(() => () => frameRef.current.setServerSettingsDirty(false), []);

  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  const selectedIdRef = useRef(selected?.id ?? null);
  selectedIdRef.current = selected?.id ?? null;

  const select = useCallback(async (serverId: string, nextTab: ServerTabId = 'overview') => {
    if (serverId !== selectedIdRef.current) {
      if (dirtyRef.current && !(await ask(discardEditsQuestion))) return false;
      setStrip(null);
    }
    setChosenId(serverId);
    setTab(nextTab);
    setSettingsSubTab('basic');
    return true;
  }, []);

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
    setTab(next);
  };

  const runAction = async (server: ServerInstance, action: ServerAction) => {
    if (inFlight.current.size > 0) return;
    const refusal = actionRefusal(server, action, false);
    if (refusal) {
      report(caution(refusal));
      return;
    }
    inFlight.current.add(server.id);
    setRunningAction(server.id);
    try {
      await ACTION_CALLS[action](server.id);
      await reloadServers();
      setStrip({ text: actionRequestedText(server, action), tone: 'green', runOf: action === 'stop' ? undefined : server.id });
    } catch (reason) {
      await reloadServers();
      report(failure(reason, ACTION_FAILED, () => void runAction(server, action)));
    } finally {
      inFlight.current.delete(server.id);
      setRunningAction(null);
    }
  };

  const remove = async (server: ServerInstance, deleteFiles: boolean) => {
    const refusal = removalRefusal(server);
    if (refusal) {
      report(caution(refusal));
      return;
    }
    if (!(await ask(removalQuestion(server, deleteFiles)))) return;
    try {
      await api.deleteServer(server.id, deleteFiles);
      if (server.id === selectedIdRef.current) setChosenId(null);
      await reloadServers();
      report(removedText(deleteFiles));
    } catch (reason) {
      report(failure(reason, DELETE_FAILED));
    }
  };

  const openFolder = (serverId: string, target: string) => {
    api.openServerPath(serverId, target).catch((reason) => report(failure(reason, '폴더를 열지 못했습니다.')));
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
          onAction={(server, action) => void runAction(server, action)}
          onRemove={(server, deleteFiles) => void remove(server, deleteFiles)}
        />
        {selected && (
          <div className="@container flex min-w-0 flex-col gap-3" data-selected-server={selected.id}>
            <DetailHeader
              server={selected}
              actionBusy={actionBusy}
              onAction={(action) => void runAction(selected, action)}
              onFolder={() => openFolder(selected.id, 'root')}
              onRemove={(deleteFiles) => void remove(selected, deleteFiles)}
            />
            {strip && <ResultStrip message={strip} onClose={() => setStrip(null)} />}
            <nav aria-label="서버 관리 탭" className="flex flex-wrap gap-1 border-b border-border">
              {SERVER_TABS.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  role="tab"
                  aria-selected={tab === entry.id}
                  onClick={() => void openTab(entry.id)}
                  className={`rounded-t-lg px-3 py-2 text-sm ${tab === entry.id ? 'bg-primary/15 text-primary' : 'text-text-muted hover:text-text'}`}
                >
                  {entry.label}
                </button>
              ))}
            </nav>
            <div role="tabpanel" data-tab={tab} data-settings-sub-tab={settingsSubTab}>
              {tab === 'overview' && (
                <OverviewTab
                  server={selected}
                  screen={screen}
                  live={live}
                  report={report}
                  onOpenTab={(next) => void openTab(next)}
                  onAutomation={() => frame.openAutomation(selected.id)}
                />
              )}
              {tab === 'console' && (
                <ConsoleTab
                  server={selected}
                  screen={screen}
                  live={live}
                  report={report}
                  reloadServers={reloadServers}
                  onOpenLogs={() => openFolder(selected.id, 'logs')}
                />
              )}
              {tab === 'properties' && (
                <PropertiesTab
                  server={selected}
                  screen={screen}
                  changed={isChanged(screen.state, 'properties')}
                  report={report}
                  reloadServers={reloadServers}
                  onOpenFile={() => openFolder(selected.id, 'properties')}
                />
              )}
              {tab === 'anti-xray' && (
                <AntiXrayTab server={selected} screen={screen} changed={isChanged(screen.state, 'antiXray')} report={report} />
              )}
              {tab === 'content' && (
                <ContentTab server={selected} screen={screen} report={report} onOpenFolder={(target) => openFolder(selected.id, target)} />
              )}
              {tab === 'worlds' && (
                <WorldsTab server={selected} screen={screen} report={report} onOpenFolder={(target) => openFolder(selected.id, target)} />
              )}
              {tab === 'players' && <PlayersTab server={selected} screen={screen} report={report} />}
              {tab === 'backups' && <BackupsTab server={selected} screen={screen} report={report} actionBusy={actionBusy} />}
              {tab === 'settings' && (
                <SettingsTab
                  server={selected}
                  screen={screen}
                  subTab={settingsSubTab}
                  onSubTab={setSettingsSubTab}
                  runtimeChanged={isChanged(screen.state, 'runtime')}
                  propertiesChanged={isChanged(screen.state, 'properties')}
                  report={report}
                  reloadServers={reloadServers}
                  onOpenPropertiesFile={() => openFolder(selected.id, 'properties')}
                  onOpenCores={() => frame.navigate('cores')}
                  onOpenJava={() => frame.navigate('java')}
                />
              )}
            </div>
          </div>
        )}
      </div>
    </section>
  );
}

function Heading({ line, onCreate }: { line: string; onCreate(): void }) {
  return (
    <div className="flex flex-wrap items-start justify-between gap-3">
      <div>
        <h1 className="text-2xl font-semibold">서버</h1>
        <p className="mt-1 text-sm text-text-muted">{line}</p>
      </div>
      <Button variant="primary" onClick={onCreate}>
        새 서버 만들기
      </Button>
    </div>
  );
}

function DetailHeader({ server, actionBusy, onAction, onFolder, onRemove }: {
  server: ServerInstance;
  actionBusy: boolean;
  onAction(action: ServerAction): void;
  onFolder(): void;
  onRemove(deleteFiles: boolean): void;
}) {
  const allowed = {
    start: !actionRefusal(server, 'start', actionBusy),
    stop: !actionRefusal(server, 'stop', actionBusy),
    restart: !actionRefusal(server, 'restart', actionBusy),
  };
  const removable = !removalRefusal(server) && !actionBusy;
  return (
    <header className="app-panel flex flex-col gap-3 rounded-xl border border-border p-4" aria-label="선택한 서버">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="line-clamp-2 min-w-0 text-xl font-semibold" title={server.name} data-testid="detail-server-name">{server.name}</h2>
        <Badge tone={serverStatusTone(server.status)}>{serverStatusLabel(server.status)}</Badge>
        <Badge tone="blue">{server.coreDisplayName}</Badge>
      </div>
      <p className="break-all font-mono text-xs text-text-muted">{server.path}</p>
      <div className="flex flex-wrap gap-2">
        <Button variant="primary" disabled={!allowed.start} onClick={() => onAction('start')}>시작</Button>
        <Button disabled={!allowed.stop} onClick={() => onAction('stop')}>종료</Button>
        <Button disabled={!allowed.restart} onClick={() => onAction('restart')}>재시작</Button>
        <Button onClick={onFolder}>폴더</Button>
        <Button variant="ghost" onClick={() => onRemove(false)}>목록만 제거</Button>
        <Button variant="danger" disabled={!removable} onClick={() => onRemove(true)}>전체 삭제</Button>
      </div>
    </header>
  );
}
