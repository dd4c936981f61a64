// Records the page exchanges with the back end, in their JSON forms (camelCase keys).

export type ServerStatus = 'running' | 'starting' | 'stopping' | 'stopped' | 'error' | (string & {});

export interface ServerInstance {
  id: string;
  name: string;
  path: string;
  minecraftVersion: string;
  core: string;
  coreDisplayName: string;
  ramMb: number;
  port: number;
  status: ServerStatus;
  javaPath?: string | null;
  createdAt: string;
  lastStartedAt?: string | null;
  autoUpdate: boolean;
  updateNotifications: boolean;
}

export interface CreateServerRequest {
  name: string;
  folderPath?: string;
  minecraftVersion: string;
  core: string;
  ramMb: number;
  port: number;
  eulaAccepted: boolean;
  installRecommendedMods: boolean;
  coreVersion?: string;
  externalJarPath?: string;
  externalJarFileName?: string;
  externalJarBytes?: number[];
}

export interface CreateModpackServerRequest {
  sourceServerId: string;
  projectId: string;
  minecraftVersion: string;
  name: string;
  ramMb: number;
  port: number;
  eulaAccepted: boolean;
}

export interface RuntimeConfig {
  javaPath?: string | null;
  ramMb: number;
  port: number;
  encoding: string;
  jarName: string;
  nogui: boolean;
  extraArgs: string;
  preTouchMemory: boolean;
}

export interface AntiXrayConfig {
  enabled: boolean;
  engineMode: number;
  maxBlockHeight: number;
  updateRadius: number;
  lavaObscures: boolean;
  usePermission: boolean;
  protectNether: boolean;
  hiddenBlocks: string[];
  replacementBlocks: string[];
}

export interface AntiXrayStatus {
  supported: boolean;
  layout: 'modern' | 'legacy' | 'unsupported' | (string & {});
  configPath: string | null;
  exists: boolean;
  supportsEngineMode3: boolean;
  backupPath: string | null;
  config: AntiXrayConfig;
  message: string;
}

export interface AppUpdateEnvironment {
  distributionMode: 'installed' | 'portable' | (string & {});
  canInstallUpdates: boolean;
  signatureConfigured: boolean;
  updateEndpoint: string;
  downloadPage: string;
}

export interface UpdateStopResult {
  stopped: boolean;
  remainingServerIds: string[];
  message: string;
}

export interface CoreVersionList {
  versions: string[];
  latest: string | null;
  source: string;
  message: string;
}

export interface CoreUpdateCheck {
  available: boolean;
  current: string | null;
  latest: string | null;
  message: string;
}

export interface ModInfo {
  name: string;
  projectId: string;
  version: string;
  fileName: string;
  side: string;
  required: boolean;
}

export interface PluginFileInfo {
  name: string;
  fileName: string;
  path: string;
  sizeBytes: number;
}

// One market search hit, with the verdict for the searched server.
export interface MarketItem {
  projectId: string;
  title: string;
  author?: string | null;
  description: string;
  kind: string;
  categories: string[];
  downloads: number;
  follows: number;
  updatedAt?: string | null;
  iconUrl?: string | null;
  compatible: boolean;
  compatibilityMessage: string;
}

export interface MarketSearchRequest {
  serverId: string;
  gameVersion: string;
  query: string;
  kind: string;
  categories: string[];
  sort: string;
  offset: number;
  limit: number;
}

export interface MarketSearchResult {
  items: MarketItem[];
  totalHits: number;
  offset: number;
  limit: number;
  loader: string;
  kind: string;
  source: string;
  message: string;
}

export interface MarketInstalledItem {
  projectId: string;
  title: string;
  versionId: string;
  versionNumber: string;
  fileName: string;
  sha512: string;
  loader: string;
  kind: string;
  required: boolean;
  installedAt: string;
}

export interface MarketInstallResult {
  installed: MarketInstalledItem[];
  backupPath: string;
  message: string;
}

export interface ModpackServerResult {
  server: ServerInstance;
  projectId: string;
  projectTitle: string;
  versionId: string;
  versionNumber: string;
  loader: string;
  loaderVersion: string;
  installedFiles: number;
  skippedClientFiles: number;
  skippedOptionalFiles: number;
  message: string;
}

export interface LogFileEntry {
  name: string;
  path: string;
  sizeBytes: number;
  modifiedAt: string | null;
  kind: 'log' | 'crash' | (string & {});
}

export interface DiagnosticFinding {
  id: string;
  severity: string;
  type: string;
  summary: string;
  cause: string;
  impact: string;
  solution: string;
  recommendation: string;
  relatedLines: string[];
}

export interface WorldEntry {
  name: string;
  path: string;
  sizeBytes: number;
  dimension: string;
  modifiedAt: string | null;
}

export interface WorldFolderPreview {
  sourcePath: string;
  name: string;
  sizeBytes: number;
  hasNether: boolean;
  hasEnd: boolean;
  playerDataCount: number;
}

export interface WorldImportResult {
  worldName: string;
  backupPath: string | null;
  sizeBytes: number;
  importedDimensions: string[];
  message: string;
}

export interface MapPluginStatus {
  installed: boolean;
  supportedServer: boolean;
  kind: string;
  pluginName: string | null;
  pluginFile: string | null;
  configPath: string | null;
  port: number;
  enabled: boolean;
  localUrl: string;
  lanUrl: string;
  message: string;
}

export interface PlayerEntry {
  name: string;
  uuid: string | null;
}

export interface PlayerOverview {
  known: PlayerEntry[];
  ops: PlayerEntry[];
  whitelist: PlayerEntry[];
  banned: PlayerEntry[];
}

export type OnlinePlayer = Record<string, unknown> & { name: string };

export interface OnlinePlayers {
  known: boolean;
  online: number | null;
  maxPlayers: number | null;
  players: OnlinePlayer[];
  source: string;
  checkedAt: string;
  message: string;
}

export interface JavaInstallation {
  path: string;
  version: string;
  majorVersion: number;
  vendor: string | null;
  recommended: boolean;
}

export interface PortCheckResult {
  port: number;
  available: boolean;
  message: string;
  suggestedPort: number | null;
  lanIp: string;
  address: string;
}

export interface StorageStatus {
  path: string;
  totalBytes: number;
  availableBytes: number;
  usedPercent: number;
  low: boolean;
  message: string;
}

export interface ClosePolicy {
  activeScheduleCount: number;
  runningServerCount: number;
  shouldMinimizeToTray: boolean;
  warning: string | null;
}

export interface BackupEntry {
  id: string;
  serverId: string;
  kind: string;
  path: string;
  createdAt: string;
  sizeBytes: number;
}

// Schedule records; the automation screens read their fields.
export type ScheduleView = Record<string, unknown> & { id?: string; serverId?: string; nextRunAt?: string | null };
export type ScheduleRunView = Record<string, unknown>;
export type ScheduleRunRecord = Record<string, unknown>;
export type ScheduleConflict = Record<string, unknown>;
export type ScheduleRequest = Record<string, unknown>;
export type ScheduleFilter = Record<string, unknown>;
export type ScheduleHistoryFilter = Record<string, unknown>;
