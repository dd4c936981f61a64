// The selected server's tab panel: the tab shown, with what it needs of the screen.

import type { PageId } from '../../frame/navigation';
import type { ServerInstance } from '../../lib/types';
import { AntiXrayTab } from './AntiXrayTab';
import { BackupsTab } from './BackupsTab';
import { ConsoleTab } from './ConsoleTab';
import { ContentTab } from './ContentTab';
import { OverviewTab } from './OverviewTab';
import { PlayersTab } from './PlayersTab';
import { PropertiesTab } from './PropertiesTab';
import { isChanged } from './screenState';
import { SettingsTab } from './SettingsTab';
import type { SettingsSubTab } from './settingsRules';
import type { Report } from './stripTone';
import type { ServerTabId } from './tabs';
import type { LiveConsole } from './useConsole';
import type { ServerScreen } from './useServerScreen';
import { WorldsTab } from './WorldsTab';

export function ServerTabPanel({
  server, tab, settingsSubTab, screen, live, report, actionBusy, reloadServers, openFolder, onOpenTab, onSubTab, onOpenAutomation, onNavigate,
}: {
  server: ServerInstance;
  tab: ServerTabId;
  settingsSubTab: SettingsSubTab;
  screen: ServerScreen;
  live: LiveConsole;
  report: Report;
  actionBusy: boolean;
  reloadServers(): Promise<void>;
  // Opens a folder or file of the server.
  openFolder(target: string): void;
  onOpenTab(tab: ServerTabId): void;
  onSubTab(subTab: SettingsSubTab): void;
  onOpenAutomation(): void;
  onNavigate(page: PageId, serverId?: string): void;
}) {
  return (
    <div role="tabpanel" data-tab={tab} data-settings-sub-tab={settingsSubTab}>
      {tab === 'overview' && (
        <OverviewTab
          server={server}
          screen={screen}
          live={live}
          report={report}
          reloadServers={reloadServers}
          onOpenTab={onOpenTab}
          onAutomation={onOpenAutomation}
        />
      )}
      {tab === 'console' && (
        <ConsoleTab
          server={server}
          screen={screen}
          live={live}
          report={report}
          reloadServers={reloadServers}
          onOpenLogs={() => openFolder('logs')}
        />
      )}
      {tab === 'properties' && (
        <PropertiesTab
          server={server}
          screen={screen}
          changed={isChanged(screen.state, 'properties')}
          report={report}
          reloadServers={reloadServers}
          onOpenFile={() => openFolder('properties')}
        />
      )}
      {tab === 'anti-xray' && (
        <AntiXrayTab server={server} screen={screen} changed={isChanged(screen.state, 'antiXray')} report={report} />
      )}
      {tab === 'content' && (
        <ContentTab server={server} screen={screen} report={report} onOpenFolder={openFolder} />
      )}
      {tab === 'worlds' && (
        <WorldsTab server={server} screen={screen} report={report} onOpenFolder={openFolder} />
      )}
      {tab === 'players' && <PlayersTab server={server} screen={screen} report={report} />}
      {tab === 'backups' && <BackupsTab server={server} screen={screen} report={report} actionBusy={actionBusy} />}
      {tab === 'settings' && (
        <SettingsTab
          server={server}
          screen={screen}
          subTab={settingsSubTab}
          onSubTab={onSubTab}
          runtimeChanged={isChanged(screen.state, 'runtime')}
          propertiesChanged={isChanged(screen.state, 'properties')}
          report={report}
          reloadServers={reloadServers}
          onOpenPropertiesFile={() => openFolder('properties')}
          onOpenCores={() => onNavigate('cores', server.id)}
          onOpenJava={() => onNavigate('java')}
        />
      )}
    </div>
  );
}
