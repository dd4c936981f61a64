// What the servers screen holds for the selected server before anything is loaded, how a reply
// lands on it, and when an edited document counts as changed.

import { fallbackAntiXrayStatus } from '../../lib/antiXray';
import { localRfc3339 } from '../../lib/format';
import { unknownMapStatus } from '../../lib/mapStatus';
import type {
  AntiXrayConfig, AntiXrayStatus, BackupEntry, DiagnosticFinding, LogFileEntry, MapPluginStatus, ModInfo,
  OnlinePlayers, PlayerOverview, PluginFileInfo, PortCheckResult, RuntimeConfig, ServerInstance, WorldEntry,
  WorldFolderPreview,
} from '../../lib/types';

export function defaultRuntimeConfig(server: ServerInstance): RuntimeConfig {
  return {
    javaPath: server.javaPath || 'java',
    ramMb: server.ramMb || 4096,
    port: server.port || 25565,
    encoding: 'UTF-8',
    jarName: 'server.jar',
    nogui: true,
    extraArgs: '',
    preTouchMemory: true,
  };
}

export function defaultProperties(server: ServerInstance): Record<string, string> {
  return {
    'server-port': String(server.port || 25565),
    motd: 'Quellorin 서버',
    gamemode: 'survival',
    difficulty: 'normal',
    'online-mode': 'true',
    'white-list': 'false',
    hardcore: 'false',
    pvp: 'true',
    'enable-command-block': 'false',
    'allow-flight': 'false',
    'max-players': '20',
    'view-distance': '10',
    'simulation-distance': '10',
    'allow-nether': 'true',
    'spawn-protection': '16',
  };
}

export const MAP_NOT_CHECKED = '지도 플러그인 상태를 아직 확인하지 않았습니다.';
export const ONLINE_UNKNOWN = '현재 접속 인원을 확인할 수 없습니다.';

export const defaultMapStatus = (): MapPluginStatus => unknownMapStatus(MAP_NOT_CHECKED);

export function unknownOnlinePlayers(message = ONLINE_UNKNOWN, checkedAt = ''): OnlinePlayers {
  return { known: false, online: null, maxPlayers: null, players: [], source: 'unavailable', checkedAt, message };
}

// An online-player query that failed: unknown, with the error text, checked now.
export function failedOnlinePlayers(errorText: string, now = new Date()): OnlinePlayers {
  return unknownOnlinePlayers(errorText || ONLINE_UNKNOWN, localRfc3339(now));
}

// The three documents the screen edits; each keeps the JSON text it had when loaded or last saved.
export interface Documents {
  runtime: RuntimeConfig;
  properties: Record<string, string>;
  antiXray: AntiXrayConfig;
}

export type DocumentName = keyof Documents;
export type SavedCopies = Record<DocumentName, string>;

export interface ServerScreenState {
  documents: Documents;
  saved: SavedCopies;
  antiXrayStatus: AntiXrayStatus;
  logFiles: LogFileEntry[];
  latestLog: string | null;
  diagnostics: DiagnosticFinding[] | null;
  plugins: PluginFileInfo[];
  mods: ModInfo[];
  worlds: WorldEntry[];
  mapStatus: MapPluginStatus;
  chosenWorld: WorldFolderPreview | null;
  players: PlayerOverview;
  onlinePlayers: OnlinePlayers;
  portCheck: PortCheckResult | null;
  backups: BackupEntry[];
}

export const savedCopy = (document: unknown) => JSON.stringify(document);

// Everything reset to what a newly selected server starts with.
export function initialServerState(server: ServerInstance): ServerScreenState {
  const antiXrayStatus = fallbackAntiXrayStatus(server);
  const documents: Documents = {
    runtime: defaultRuntimeConfig(server),
    properties: defaultProperties(server),
    antiXray: antiXrayStatus.config,
  };
  return {
    documents,
    saved: {
      runtime: savedCopy(documents.runtime),
      properties: savedCopy(documents.properties),
      antiXray: savedCopy(documents.antiXray),
    },
    antiXrayStatus,
    logFiles: [],
    latestLog: null,
    diagnostics: null,
    plugins: [],
    mods: [],
    worlds: [],
    mapStatus: defaultMapStatus(),
    chosenWorld: null,
    players: { known: [], ops: [], whitelist: [], banned: [] },
    onlinePlayers: unknownOnlinePlayers(),
    portCheck: null,
    backups: [],
  };
}

// A loaded document: the default with the reply's fields over it. Anything but an object adds nothing.
export function overlay<T extends object>(defaults: T, reply: unknown): T {
  if (!reply || typeof reply !== 'object' || Array.isArray(reply)) return { ...defaults };
  return { ...defaults, ...(reply as Partial<T>) };
}

export function isChanged(state: Pick<ServerScreenState, 'documents' | 'saved'>, name: DocumentName): boolean {
  return savedCopy(state.documents[name]) !== state.saved[name];
}

export function hasUnsavedChanges(state: Pick<ServerScreenState, 'documents' | 'saved'>): boolean {
  return (['runtime', 'properties', 'antiXray'] as const).some((name) => isChanged(state, name));
}

// A document as loaded: it becomes both the current and the saved copy.
export function withLoaded<N extends DocumentName>(
  state: ServerScreenState,
  name: N,
  document: Documents[N],
): ServerScreenState {
  return {
    ...state,
    documents: { ...state.documents, [name]: document },
    saved: { ...state.saved, [name]: savedCopy(document) },
  };
}

export function withEdited<N extends DocumentName>(
  state: ServerScreenState,
  name: N,
  document: Documents[N],
): ServerScreenState {
  return { ...state, documents: { ...state.documents, [name]: document } };
}

// The list's port of the server moved (a fix, a start that moved it, a file changed outside): the
// run settings and the properties the screen loaded with the old port take the new one, in the
// shown and the saved copy, so that a later save does not write the old port back. A port the
// user has edited and not saved stays as typed.
export function withListedPort(state: ServerScreenState, from: number, to: number): ServerScreenState {
  const saved = {
    runtime: JSON.parse(state.saved.runtime) as RuntimeConfig,
    properties: JSON.parse(state.saved.properties) as Record<string, string>,
  };
  const documents = { ...state.documents };
  const copies = { ...state.saved };
  if (saved.runtime.port === from) {
    copies.runtime = savedCopy({ ...saved.runtime, port: to });
    if (documents.runtime.port === from) documents.runtime = { ...documents.runtime, port: to };
  }
  if (saved.properties['server-port'] === String(from)) {
    copies.properties = savedCopy({ ...saved.properties, 'server-port': String(to) });
    if (documents.properties['server-port'] === String(from)) {
      documents.properties = { ...documents.properties, 'server-port': String(to) };
    }
  }
  return { ...state, documents, saved: copies };
}
