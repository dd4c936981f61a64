// The page frame: background, navigation, notices and toasts, the server list that every screen
// shares, the back end's frame events and the window's close request.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from './lib/api';
import {
  applyBackground, BACKGROUND_CHANGE_EVENT, normalizeBackground, readBackgroundPreferences,
} from './lib/background';
import { desktopBridge } from './lib/bridge';
import { rejectionText } from './lib/errors';
import { useShellEvent } from './lib/events';
import type { ServerInstance } from './lib/types';
import { takeFirstServerList } from './frame/firstServerList';
import { confirmExitWithSchedules, handleCloseRequest, type CloseDeps } from './frame/closeFlow';
import { FrameContext, type Frame } from './frame/FrameContext';
import { MINIMIZED_WITHOUT_TRAY_NOTICE, minimizedToTrayNotice, scheduleEngineErrorToast, scheduleRunToast, type Toast } from './frame/messages';
import { hashLocation, highlightedEntry, initialLocation, type Location, type PageId } from './frame/navigation';
import { NoticeStrip, ToastView } from './frame/Notices';
import { QuestionDialog } from './frame/QuestionDialog';
import { ask, type Question } from './frame/questions';
import { BottomBar, Sidebar } from './frame/Sidebar';
import { UpdateBanner, UpdateDetailsDialog } from './frame/update/UpdateSurfaces';
import { UpdateContext, useUpdateControllerOwner } from './frame/update/useUpdate';
import { AutomationPage } from './pages/automation/AutomationPage';
import { CoresPage } from './pages/cores/CoresPage';
import { CreatePage } from './pages/create/CreatePage';
import { DashboardPage } from './pages/dashboard/DashboardPage';
import { JavaPage } from './pages/java/JavaPage';
import { MarketPage } from './pages/market/MarketPage';
import { Placeholder } from './pages/Placeholder';
import { ServersPage } from './pages/servers/ServersPage';
import { discardEditsQuestion } from './pages/servers/tabs';
import { SettingsPage } from './pages/settings/SettingsPage';

const PAGE_TITLES: Record<PageId, string> = {
  dashboard: '대시보드',
  servers: '서버',
  market: '마켓',
  automation: '자동화',
  settings: '설정',
  create: '새 서버 만들기',
  cores: '코어 관리',
  java: 'Java 관리',
};

const failureText = (reason: unknown, fallback: string) => rejectionText(reason) || fallback;

function usePageBackground() {
  useEffect(() => {
    void applyBackground(readBackgroundPreferences());
    const onChange = (event: Event) => void applyBackground(normalizeBackground((event as CustomEvent).detail));
    window.addEventListener(BACKGROUND_CHANGE_EVENT, onChange);
    return () => window.removeEventListener(BACKGROUND_CHANGE_EVENT, onChange);
  }, []);
}

function Page({ page }: { page: PageId }) {
  if (page === 'dashboard') return <DashboardPage />;
  if (page === 'servers') return <ServersPage />;
  if (page === 'automation') return <AutomationPage />;
  if (page === 'settings') return <SettingsPage />;
  if (page === 'java') return <JavaPage />;
  if (page === 'create') return <CreatePage />;
  if (page === 'cores') return <CoresPage />;
  if (page === 'market') return <MarketPage />;
  return <Placeholder title={PAGE_TITLES[page]} />;
}

export default function App() {
  const [servers, setServers] = useState<ServerInstance[]>([]);
  const [serversLoaded, setServersLoaded] = useState(false);
  const [location, setLocation] = useState<Location>(() => initialLocation(window.location.hash));
  const [notice, setNotice] = useState<string | null>(null);
  const [toast, setToast] = useState<Toast | null>(null);
  const [scheduleRefresh, setScheduleRefresh] = useState(0);
  const exiting = useRef(false);
  const serverSettingsDirty = useRef(false);
  const leaveQuestion = useRef<Question | null>(null);
  const loadSequence = useRef(0);

  usePageBackground();
  const updater = useUpdateControllerOwner();

  const reloadServers = useCallback(async () => {
    const sequence = ++loadSequence.current;
    try {
      const list = await (takeFirstServerList() ?? api.listServers());
      // A slower, older load must not overwrite a newer list.
      if (sequence === loadSequence.current) {
        setServers(list);
        setServersLoaded(true);
      }
    } catch (reason) {
      if (sequence === loadSequence.current) setNotice(failureText(reason, '서버 목록을 불러오지 못했습니다.'));
    }
  }, []);

  useEffect(() => {
    void reloadServers();
  }, [reloadServers]);

  const currentPage = useRef(location.page);
  currentPage.current = location.page;
  const go = useCallback(async (next: Location) => {
    if (currentPage.current === 'servers' && next.page !== 'servers' && serverSettingsDirty.current) {
      if (!(await ask(discardEditsQuestion))) return;
      serverSettingsDirty.current = false;
    }
    const question = leaveQuestion.current;
    if (question && next.page !== currentPage.current) {
      if (!(await ask(question))) return;
      leaveQuestion.current = null;
    }
    currentPage.current = next.page;
    setLocation(next);
  }, []);

  useEffect(() => {
    const onHashChange = () => {
      const next = hashLocation(window.location.hash);
      if (next) void go(next);
    };
    window.addEventListener('hashchange', onHashChange);
    return () => window.removeEventListener('hashchange', onHashChange);
  }, [go]);

  const exitDeps = useMemo(
    () => ({
      confirm: ask,
      notice: (text: string) => setNotice(text),
      setExiting: (value: boolean) => {
        exiting.current = value;
      },
    }),
    [],
  );

  // Server list changes and schedule events.
  const watchFailed = (fallback: string) => (reason: unknown) => setNotice(failureText(reason, fallback));
  const scheduleEventDone = () => {
    setScheduleRefresh((count) => count + 1);
    void reloadServers();
  };
  useShellEvent('server-status', () => void reloadServers(), watchFailed('서버 상태 감시를 준비하지 못했습니다.'));
  useShellEvent(
    'schedule-run-finished',
    (payload) => {
      setToast(scheduleRunToast(payload ?? {}, servers));
      scheduleEventDone();
    },
    watchFailed('자동화 작업 알림을 준비하지 못했습니다.'),
  );
  useShellEvent(
    'schedule-engine-error',
    (payload) => {
      setToast(scheduleEngineErrorToast(payload ?? {}));
      scheduleEventDone();
    },
    watchFailed('자동화 작업 알림을 준비하지 못했습니다.'),
  );
  const trayFailed = watchFailed('트레이 동작을 준비하지 못했습니다.');
  useShellEvent('scheduler-minimized-to-tray', (payload) => setNotice(minimizedToTrayNotice(payload ?? {})), trayFailed);
  useShellEvent('scheduler-window-minimized', () => setNotice(MINIMIZED_WITHOUT_TRAY_NOTICE), trayFailed);
  useShellEvent('scheduler-status-requested', () => void go({ page: 'automation' }), trayFailed);
  useShellEvent(
    'scheduler-exit-confirmation-required',
    (payload) =>
      void confirmExitWithSchedules(payload?.activeScheduleCount ?? 0, {
        ...exitDeps,
        exitAppCompletely: (confirm) => api.exitAppCompletely(confirm),
      }),
    trayFailed,
  );

  // The window's close request.
  useEffect(() => {
    const bridge = desktopBridge();
    if (!bridge) return;
    const deps: CloseDeps = {
      ...exitDeps,
      getClosePolicy: () => api.getClosePolicy(),
      runningServerCount: () => api.runningServerCount(),
      hideMainWindowToTray: () => api.hideMainWindowToTray(),
      exitApp: () => api.exitApp(),
      closeWindow: () => window.close(),
    };
    let released = false;
    let release: (() => void) | undefined;
    bridge
      .onCloseRequested((event) => {
        if (exiting.current) return;
        event.preventDefault();
        void handleCloseRequest(deps);
      })
      .then(
        (stop) => {
          if (released) stop();
          else release = stop;
        },
        (reason) => {
          if (!released) setNotice(failureText(reason, '트레이 동작을 준비하지 못했습니다.'));
        },
      );
    return () => {
      released = true;
      release?.();
    };
  }, [exitDeps]);

  const openDiscordCommunity = useCallback(() => {
    api.openDiscordCommunity().catch((reason) => setNotice(failureText(reason, 'Discord 커뮤니티를 열지 못했습니다.')));
  }, []);

  const frame: Frame = {
    servers,
    serversLoaded,
    reloadServers,
    location,
    navigate: (page) => void go({ page }),
    openServer: (serverId, tab = 'overview') => void go({ page: 'servers', serverId, serverTab: tab }),
    openAutomation: (serverId) => void go({ page: 'automation', automationServerId: serverId }),
    setServerSettingsDirty: (dirty) => {
      serverSettingsDirty.current = dirty;
    },
    setLeaveQuestion: (question) => {
      leaveQuestion.current = question;
    },
    scheduleRefresh,
    showNotice: setNotice,
    showToast: setToast,
    openDiscordCommunity,
  };

  // Each page opens at its top, not at the scroll position the previous page left.
  const mainView = useRef<HTMLElement>(null);
  useEffect(() => {
    mainView.current?.scrollTo({ top: 0 });
  }, [location.page]);

  const active = highlightedEntry(location.page);
  const navigate = (page: PageId) => void go({ page });

  return (
    <FrameContext.Provider value={frame}>
      <UpdateContext.Provider value={updater}>
      <div className="app-background" aria-hidden />
      <div className="app-shade" aria-hidden />
      <div
        className="flex h-full"
        data-mode={desktopBridge() ? 'desktop' : 'preview'}
        data-servers-loaded={serversLoaded}
        data-server-count={servers.length}
      >
        <Sidebar active={active} onNavigate={navigate} onCommunity={openDiscordCommunity} />
        <main ref={mainView} className="flex min-w-0 flex-1 flex-col overflow-y-auto pb-16 lg:pb-0" data-page={location.page}>
          {notice && <NoticeStrip text={notice} onClose={() => setNotice(null)} />}
          <UpdateBanner />
          <Page page={location.page} />
        </main>
      </div>
      <BottomBar active={active} onNavigate={navigate} />
      {toast && <ToastView toast={toast} onClose={() => setToast(null)} />}
      <UpdateDetailsDialog />
      <QuestionDialog />
      </UpdateContext.Provider>
    </FrameContext.Provider>
  );
}
