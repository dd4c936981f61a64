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
  // Only while it runs (the list's answer, not the record): the port it was started on.
  runningPort?: number;
}

// The reply of a creation: the new record, and what else the creation has to tell (where inside a
// folder of the user's own the server went; what of an existing server's folder was kept).
export interface CreatedServer extends ServerInstance {
  message?: string;
}

// What a folder typed into the creation form holds: nothing, an empty folder, an existing server
// (with the port its server.properties holds, when valid), or other files. A folder that gets the
// server in a new folder inside it says whether it is one of the user's own places (the home, a
// folder above it, a standard folder such as the desktop) and names up to five of the items in the
// way, with the count of the rest.
export interface ChosenFolder {
  kind: 'missing' | 'empty' | 'server' | 'other';
  port?: number | null;
  userFolder?: boolean;
  inTheWay?: string[];
  moreInTheWay?: number;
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
  externalJarBytes?: Uint8Array;  // sent as an array of byte values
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

// Schedule records. Times are RFC 3339 texts in UTC; weekdays run 0 (Sunday) .. 6 (Saturday).
export type ScheduleAction = 'start' | 'stop' | 'restart' | 'backup';
export type ScheduleRunStatus =
  | 'pending' | 'running' | 'completed' | 'failed' | 'delayed' | 'cancelled' | 'missed' | (string & {});
export type PlayerPolicyMode = 'proceed' | 'delay' | 'cancel';

export type ScheduleTrigger =
  | { kind: 'after_minutes'; minutes: number }
  | { kind: 'at'; at: string }
  | { kind: 'daily'; time: string; timezone: string }
  | { kind: 'weekly'; time: string; weekdays: number[]; timezone: string };

export interface ScheduleAnnouncementSettings {
  enabled: boolean;
  offsetsSeconds: number[];
  message: string;
}

export interface ScheduleLastResult {
  status: ScheduleRunStatus;
  at?: string | null;
  message?: string | null;
  error?: string | null;
}

export interface ScheduleView {
  schemaVersion?: number;
  id: string;
  serverId: string;
  serverName?: string | null;
  action: ScheduleAction | (string & {});
  trigger: ScheduleTrigger;
  nextRunAt?: string | null;
  createdAt?: string;
  updatedAt?: string;
  enabled: boolean;
  announcement: ScheduleAnnouncementSettings;
  backupAfterStop: boolean;
  playerPolicy: PlayerPolicyMode;
  playerDelayMinutes: number;
  maxPlayerDelays: number;
  delayCount: number;
  missedRunGraceMinutes: number;
  lastResult?: ScheduleLastResult | null;
  lastError?: string | null;
}

export interface ScheduleRunView {
  id: string;
  scheduleId: string;
  serverId: string;
  serverName?: string | null;
  action: ScheduleAction | (string & {});
  status: ScheduleRunStatus;
  scheduledAt: string;
  startedAt?: string | null;
  finishedAt?: string | null;
  message?: string | null;
  error?: string | null;
  delayCount?: number | null;
}

export interface ScheduleConflict {
  type: 'server_already_running' | 'server_already_stopped' | 'overlapping_schedule' | (string & {});
  scheduleId?: string | null;
  serverId?: string | null;
  title: string;
  message: string;
  severity: string;
}

export interface ScheduleRequest {
  schemaVersion: 2;
  serverId: string;
  action: ScheduleAction;
  trigger: ScheduleTrigger;
  enabled: boolean;
  announcement: ScheduleAnnouncementSettings;
  backupAfterStop: boolean;
  playerPolicy: PlayerPolicyMode;
  playerDelayMinutes: number;
  maxPlayerDelays: number;
  missedRunGraceMinutes: number;
}

export interface ScheduleFilter {
  serverId?: string;
  action?: ScheduleAction;
  enabled?: boolean;
}

export interface ScheduleHistoryFilter {
  scheduleId?: string;
  serverId?: string;
  action?: ScheduleAction;
  status?: ScheduleRunStatus;
  limit?: number;
}
