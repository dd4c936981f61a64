// The command client: one method per back-end command, named as the command in lower camel case.
// Inside the shell each call goes through the bridge; in an ordinary browser it answers, after a
// short wait, with a preview value or the desktop-only refusal.

import { defaultAntiXrayConfig } from './antiXray';
import { argsJson, holdsBytes } from './argsJson';
import { desktopBridge } from './bridge';
import { DISCORD_INVITE_URL, DOWNLOAD_PAGE, UPDATE_ENDPOINT } from './config';
import { fallbackVersions, MARKET_PREVIEW_GAME_VERSIONS } from './cores';
import { failureText } from './errors';
import { localRfc3339 } from './format';
import { unknownMapStatus } from './mapStatus';
import type {
  AntiXrayConfig, AntiXrayStatus, AppUpdateEnvironment, BackupEntry, ChosenFolder, ClosePolicy, CoreUpdateCheck,
  CreatedServer,
  CoreVersionList, CreateModpackServerRequest, CreateServerRequest, DiagnosticFinding, JavaInstallation,
  LogFileEntry, MapPluginStatus, MarketInstalledItem, MarketInstallResult, MarketSearchResult, ModInfo,
  ModpackServerResult, OnlinePlayers, PlayerOverview, PluginFileInfo, PortCheckResult, RuntimeConfig,
  ServerInstance, StorageStatus, UpdateStopResult, WorldEntry, WorldFolderPreview, WorldImportResult,
} from './types';

export const COMMAND_FAILED_TEXT = '명령 실행 중 오류가 발생했습니다.';
export const PREVIEW_DELAY_MS = 120;

export function desktopOnlyText(label: string): string {
  return `${label} 기능은 Quellorin 데스크톱 앱에서만 사용할 수 있습니다.`;
}

// A failed command; `cause` holds the bridge's rejection.
export class CommandError extends Error {
  constructor(message: string, options?: ErrorOptions) {
    super(message, options);
    this.name = 'CommandError';
  }
}

type Args = Record<string, unknown>;
type Preview<T> = { answer: () => T } | { desktopOnly: string };

const answer = <T>(make: () => T): Preview<T> => ({ answer: make });
const desktopOnly = <T>(label: string): Preview<T> => ({ desktopOnly: label });
const emptyList = <T>(): Preview<T[]> => answer(() => []);

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function call<T>(command: string, args: Args, preview: Preview<T>): Promise<T> {
  const bridge = desktopBridge();
  if (bridge) {
    try {
      // File contents (Uint8Array) go as JSON text the page makes itself, a slice at a time.
      const sent = holdsBytes(args) ? bridge.invokeJson(command, await argsJson(args)) : bridge.invoke(command, args);
      return (await sent) as T;
    } catch (reason) {
      throw new CommandError(failureText(reason, COMMAND_FAILED_TEXT), { cause: reason });
    }
  }
  await wait(PREVIEW_DELAY_MS);
  if ('desktopOnly' in preview) throw new CommandError(desktopOnlyText(preview.desktopOnly));
  return preview.answer();
}

// A file's bytes handed to the back end through the shell as they are, with no JSON text made of
// them: the path of the back end's own copy, which the command that takes it removes when it ends.
// In the browser preview it fails as the desktop-only action `label` does.
export async function uploadFile(file: Blob, label: string): Promise<string> {
  const bridge = desktopBridge();
  if (!bridge) {
    await wait(PREVIEW_DELAY_MS);
    throw new CommandError(desktopOnlyText(label));
  }
  try {
    return await bridge.upload(file);
  } catch (reason) {
    throw new CommandError(failureText(reason, COMMAND_FAILED_TEXT), { cause: reason });
  }
}

const previewProperties = (): Record<string, string> => ({
  'server-port': '25565',
  motd: 'Quellorin 서버',
  gamemode: 'survival',
  difficulty: 'normal',
  'online-mode': 'true',
  pvp: 'true',
  'enable-command-block': 'false',
  'max-players': '20',
  'view-distance': '10',
  'simulation-distance': '10',
});

export const api = {
  listServers: () => call<ServerInstance[]>('list_servers', {}, emptyList()),
  deleteServer: (serverId: string, deleteFiles = false) =>
    call<true>('delete_server', { serverId, deleteFiles }, desktopOnly('서버 삭제')),
  createServer: (request: CreateServerRequest) =>
    call<CreatedServer>('create_server', { request }, desktopOnly('서버 생성')),
  inspectServerFolder: (folderPath: string, core: string) =>
    call<ChosenFolder>('inspect_server_folder', { folderPath, core }, desktopOnly('서버 폴더 확인')),
  startServer: (serverId: string) => call<ServerInstance>('start_server', { serverId }, desktopOnly('서버 시작')),
  stopServer: (serverId: string) => call<ServerInstance>('stop_server', { serverId }, desktopOnly('서버 종료')),
  restartServer: (serverId: string) =>
    call<ServerInstance>('restart_server', { serverId }, desktopOnly('서버 재시작')),
  runningServerCount: () => call<number>('running_server_count', {}, answer(() => 0)),
  stopAllServers: () => call<true>('stop_all_servers', {}, desktopOnly('전체 서버 종료')),
  stopAllServersForUpdate: (timeoutSeconds = 60) =>
    call<UpdateStopResult>('stop_all_servers_for_update', { timeoutSeconds }, answer(() => ({
      stopped: true,
      remainingServerIds: [],
      message: '브라우저 미리보기에서는 실행 중인 서버가 없습니다.',
    }))),
  beginAppUpdateInstall: () => call<true>('begin_app_update_install', {}, desktopOnly('앱 업데이트 설치')),
  cancelAppUpdateInstall: () => call<true>('cancel_app_update_install', {}, desktopOnly('앱 업데이트 취소')),
  exitApp: () => call<true>('exit_app', {}, answer(() => true as const)),
  getAppUpdateEnvironment: () =>
    call<AppUpdateEnvironment>('get_app_update_environment', {}, answer(() => ({
      distributionMode: 'portable',
      canInstallUpdates: false,
      signatureConfigured: false,
      updateEndpoint: UPDATE_ENDPOINT,
      downloadPage: DOWNLOAD_PAGE,
    }))),
  openAppDownloadPage: () => call<true>('open_app_download_page', {}, answer(() => true as const)),
  openDiscordCommunity: () =>
    call<true>('open_discord_community', {}, answer(() => {
      window.open(DISCORD_INVITE_URL, '_blank', 'noopener,noreferrer');
      return true as const;
    })),
  sendCommand: (serverId: string, commandLine: string) =>
    call<true>('send_command', { serverId, commandLine }, desktopOnly('콘솔 명령 전송')),
  readConsoleLog: (serverId: string, maxLines = 800) =>
    call<string[]>('read_console_log', { serverId, maxLines }, emptyList()),
  listCoreVersions: (core: string) =>
    call<CoreVersionList>('list_core_versions', { core }, answer(() => {
      const versions = fallbackVersions(core);
      return {
        versions,
        latest: versions[0] ?? null,
        source: '브라우저 미리보기 기본값',
        message: '실행 파일에서는 코어 공식 API에서 버전을 불러옵니다.',
      };
    })),
  downloadCore: (serverId: string) => call<true>('download_core', { serverId }, desktopOnly('서버 코어 다운로드')),
  checkCoreUpdate: (serverId: string) =>
    call<CoreUpdateCheck>('check_core_update', { serverId }, desktopOnly('서버 코어 업데이트 확인')),
  updateCore: (serverId: string) => call<true>('update_core', { serverId }, desktopOnly('서버 코어 업데이트')),
  rollbackCore: (serverId: string) => call<true>('rollback_core', { serverId }, desktopOnly('서버 코어 롤백')),
  installMods: (serverId: string) => call<ModInfo[]>('install_mods', { serverId }, desktopOnly('추천 모드 설치')),
  listInstalledMods: (serverId: string) => call<ModInfo[]>('list_installed_mods', { serverId }, emptyList()),
  removeMod: (serverId: string, fileName: string) =>
    call<true>('remove_mod', { serverId, fileName }, desktopOnly('모드 삭제')),
  searchMarketItems: (
    serverId: string,
    gameVersion: string,
    query: string,
    kind: string,
    categories: string[],
    sort: string,
    offset = 0,
    limit = 20,
  ) =>
    call<MarketSearchResult>(
      'search_market_items',
      { request: { serverId, gameVersion, query, kind, categories, sort, offset, limit } },
      desktopOnly('마켓 검색'),
    ),
  listMarketGameVersions: () =>
    call<string[]>('list_market_game_versions', {}, answer(() => [...MARKET_PREVIEW_GAME_VERSIONS])),
  installMarketItem: (serverId: string, projectId: string) =>
    call<MarketInstallResult>('install_market_item', { serverId, projectId }, desktopOnly('마켓 항목 설치')),
  // The Minecraft versions a modpack project has a server file for, newest first.
  listModpackGameVersions: (projectId: string) =>
    call<string[]>('list_modpack_game_versions', { projectId }, emptyList()),
  createModpackServer: (request: CreateModpackServerRequest) =>
    call<ModpackServerResult>('create_modpack_server', { request }, desktopOnly('모드팩 서버 생성')),
  listMarketInstalled: (serverId: string) =>
    call<MarketInstalledItem[]>('list_market_installed', { serverId }, emptyList()),
  removeMarketItem: (serverId: string, projectId: string) =>
    call<true>('remove_market_item', { serverId, projectId }, desktopOnly('마켓 항목 제거')),
  listPlugins: (serverId: string) => call<PluginFileInfo[]>('list_plugins', { serverId }, emptyList()),
  addPluginFromPath: (serverId: string, jarPath: string) =>
    call<PluginFileInfo>('add_plugin_from_path', { serverId, jarPath }, desktopOnly('플러그인 추가')),
  addPluginFile: (serverId: string, fileName: string, bytes: Uint8Array | readonly number[]) =>
    call<PluginFileInfo>(
      'add_plugin_file',
      { serverId, fileName, bytes: bytes instanceof Uint8Array ? bytes : Array.from(bytes) },
      desktopOnly('플러그인 추가'),
    ),
  removePlugin: (serverId: string, fileName: string) =>
    call<true>('remove_plugin', { serverId, fileName }, desktopOnly('플러그인 삭제')),
  readRuntimeConfig: (serverId: string) =>
    call<RuntimeConfig>('read_runtime_config', { serverId }, answer(() => ({
      javaPath: 'java',
      ramMb: 4096,
      port: 25565,
      encoding: 'UTF-8',
      jarName: 'server.jar',
      nogui: true,
      extraArgs: '',
      preTouchMemory: true,
    }))),
  saveRuntimeConfig: (serverId: string, config: RuntimeConfig) =>
    call<RuntimeConfig>('save_runtime_config', { serverId, config }, desktopOnly('실행 설정 저장')),
  readServerProperties: (serverId: string) =>
    call<Record<string, string>>('read_server_properties', { serverId }, answer(previewProperties)),
  saveServerProperties: (serverId: string, properties: Record<string, string>) =>
    call<true>('save_server_properties', { serverId, payload: { properties } }, desktopOnly('서버 프로퍼티 저장')),
  readAntiXrayConfig: (serverId: string) =>
    call<AntiXrayStatus>('read_anti_xray_config', { serverId }, answer(() => ({
      supported: true,
      layout: 'modern',
      configPath: null,
      exists: false,
      supportsEngineMode3: true,
      backupPath: null,
      config: defaultAntiXrayConfig(),
      message: '데스크톱 앱에서는 Paper 설정 파일에서 현재 값을 불러옵니다.',
    }))),
  saveAntiXrayConfig: (serverId: string, config: AntiXrayConfig) =>
    call<AntiXrayStatus>('save_anti_xray_config', { serverId, config }, desktopOnly('안티 엑스레이 설정 저장')),
  openAntiXrayConfig: (serverId: string) =>
    call<true>('open_anti_xray_config', { serverId }, desktopOnly('안티 엑스레이 설정 파일 열기')),
  listServerLogs: (serverId: string) => call<LogFileEntry[]>('list_server_logs', { serverId }, emptyList()),
  readLatestLogText: (serverId: string, maxLines = 160) =>
    call<string>('read_latest_log_text', { serverId, maxLines }, answer(() => '브라우저 미리보기에서는 실제 로그를 읽지 않습니다.')),
  listWorlds: (serverId: string) => call<WorldEntry[]>('list_worlds', { serverId }, emptyList()),
  selectWorldFolder: () => call<WorldFolderPreview | null>('select_world_folder', {}, answer(() => null)),
  importWorld: (serverId: string, sourcePath: string) =>
    call<WorldImportResult>('import_world', { serverId, sourcePath }, desktopOnly('월드 가져오기')),
  readDynmapStatus: (serverId: string) =>
    call<MapPluginStatus>('read_dynmap_status', { serverId }, answer(() => unknownMapStatus('브라우저 미리보기에서는 지도 플러그인 상태를 읽지 않습니다.'))),
  openDynmapMap: (serverId: string) => call<true>('open_dynmap_map', { serverId }, desktopOnly('실시간 지도 열기')),
  installDynmapPlugin: (serverId: string) =>
    call<PluginFileInfo>('install_dynmap_plugin', { serverId }, desktopOnly('QuellorinMap 설치')),
  listPlayerOverview: (serverId: string) =>
    call<PlayerOverview>('list_player_overview', { serverId }, answer(() => ({
      known: [],
      ops: [],
      whitelist: [],
      banned: [],
    }))),
  getOnlinePlayers: (serverId: string) =>
    call<OnlinePlayers>('get_online_players', { serverId }, answer(() => ({
      known: false,
      online: null,
      maxPlayers: null,
      players: [],
      source: 'unavailable',
      checkedAt: localRfc3339(new Date()),
      message: '앱에서 실행하면 현재 접속 중인 플레이어를 확인할 수 있습니다.',
    }))),
  openServerPath: (serverId: string, target = 'root') =>
    call<true>('open_server_path', { serverId, target }, desktopOnly('서버 폴더 열기')),
  analyzeLatestLog: (serverId: string) =>
    call<DiagnosticFinding[]>('analyze_latest_log', { serverId }, emptyList()),
  analyzeCrashReport: (serverId: string, reportPath: string) =>
    call<DiagnosticFinding[]>('analyze_crash_report', { serverId, reportPath }, emptyList()),
  applyDiagnosticFix: (serverId: string, fix: string) =>
    call<string>('apply_diagnostic_fix', { serverId, fix }, desktopOnly('진단 자동 해결')),
  detectJavaVersions: () => call<JavaInstallation[]>('detect_java_versions', {}, emptyList()),
  checkPort: (port: number) => call<PortCheckResult>('check_port', { port }, desktopOnly('포트 검사')),
  // The check before a start: the port that start will pass, as the back end reads the file.
  checkStartPort: (serverId: string) =>
    call<PortCheckResult>('check_start_port', { serverId }, desktopOnly('포트 검사')),
  getLanIp: () => call<string>('get_lan_ip', {}, desktopOnly('내부 IP 확인')),
  getStorageStatus: () =>
    call<StorageStatus>('get_storage_status', {}, answer(() => ({
      path: '',
      totalBytes: 0,
      availableBytes: 0,
      usedPercent: 0,
      low: false,
      message: 'Quellorin 데스크톱 앱에서 저장공간을 확인할 수 있습니다.',
    }))),
  getClosePolicy: () =>
    call<ClosePolicy>('get_close_policy', {}, answer(() => ({
      activeScheduleCount: 0,
      runningServerCount: 0,
      shouldMinimizeToTray: false,
      warning: null,
    }))),
  // Whether the desktop shows the tray icon (the page's preview keeps the tray's texts).
  isTrayIconShown: () => call<boolean>('is_tray_icon_shown', {}, answer(() => true)),
  hideMainWindowToTray: () => call<true>('hide_main_window_to_tray', {}, answer(() => true as const)),
  exitAppCompletely: (confirmActiveSchedules = false) =>
    call<true>('exit_app_completely', { confirmActiveSchedules }, answer(() => true as const)),
  createBackup: (serverId: string, kind: string) =>
    call<BackupEntry>('create_backup', { serverId, kind }, desktopOnly('백업 생성')),
  // `showsNotice` false: a count that shows no text leaves an interrupted restore's report waiting.
  listBackups: (serverId: string, showsNotice = true) =>
    call<BackupEntry[]>('list_backups', { serverId, showsNotice }, emptyList()),
  // What an interrupted restore left that no screen has shown yet, once; null when nothing.
  restoreRecoveryNotice: (serverId: string) =>
    call<string | null>('restore_recovery_notice', { serverId }, answer(() => null)),
  restoreBackup: (serverId: string, backupId: string) =>
    call<true>('restore_backup', { serverId, backupId }, desktopOnly('백업 복원')),
};

export type Api = typeof api;
