// The page frame: background, navigation, notices and toasts, the server list that every screen
// shares, the back end's frame events and the window's close request.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from './lib/api';
import {
  applyBackground, BACKGROUND_CHANGE_EVENT, normalizeBackground, readBackgroundPreferences,
} from './lib/background';
import { desktopBridge } from './lib/bridge';
import { failureText } from './lib/errors';
import { FrameContext, type Frame } from './frame/FrameContext';
import { nextNotice, type Notice, type NoticeTopic, type Toast } from './frame/messages';
import { highlightedEntry, type PageId } from './frame/navigation';
import { NoticeStrip, ToastView } from './frame/Notices';
import { QuestionDialog } from './frame/QuestionDialog';
import { BottomBar, Sidebar } from './frame/Sidebar';
import { UpdateBanner, UpdateDetailsDialog } from './frame/update/UpdateSurfaces';
import { UpdateContext, useUpdateControllerOwner } from './frame/update/useUpdate';
import { useNavigation } from './frame/useNavigation';
import { useServerList } from './frame/useServerList';
import { useShellNotices } from './frame/useShellNotices';
import { AutomationPage } from './pages/automation/AutomationPage';
import { CoresPage } from './pages/cores/CoresPage';
import { CreatePage } from './pages/create/CreatePage';
import { DashboardPage } from './pages/dashboard/DashboardPage';
import { JavaPage } from './pages/java/JavaPage';
import { MarketPage } from './pages/market/MarketPage';
import { Placeholder } from './pages/Placeholder';
import { ServersPage } from './pages/servers/ServersPage';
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
  const [notice, setShownNotice] = useState<Notice | null>(null);
  const showNotice = useCallback(
    (text: string | null, topic?: NoticeTopic) => setShownNotice((shown) => nextNotice(shown, text, topic)),
    [],
  );
  const setNotice = useCallback((text: string) => setShownNotice({ text }), []);
  const [toast, setToast] = useState<Toast | null>(null);
  const [scheduleRefresh, setScheduleRefresh] = useState(0);
  usePageBackground();
  const updater = useUpdateControllerOwner();
  const { servers, serversLoaded, reloadServers } = useServerList(setNotice);
  const clearNotice = useCallback((text: string) => setShownNotice((shown) => (shown?.text === text ? null : shown)), []);
  const { location, go, setServerSettingsDirty, setLeaveQuestion } = useNavigation();
  useShellNotices({
    servers,
    reloadServers,
    openAutomation: () => void go({ page: 'automation' }),
    notice: setNotice,
    clearNotice,
    toast: setToast,
    scheduleEvent: () => setScheduleRefresh((count) => count + 1),
  });

  const openDiscordCommunity = useCallback(() => {
    api.openDiscordCommunity().catch((reason) => setNotice(failureText(reason, 'Discord 커뮤니티를 열지 못했습니다.')));
  }, [setNotice]);

  const frame: Frame = {
    servers,
    serversLoaded,
    reloadServers,
    location,
    navigate: (page, serverId) => void go({ page, serverId }),
    openServer: (serverId, tab = 'overview') => void go({ page: 'servers', serverId, serverTab: tab }),
    openAutomation: (serverId) => void go({ page: 'automation', automationServerId: serverId }),
    setServerSettingsDirty,
    setLeaveQuestion,
    scheduleRefresh,
    showNotice,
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
          {notice && <NoticeStrip text={notice.text} onClose={() => setShownNotice(null)} />}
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
