// The market screen's rules: what a server takes from the market, the labels, the game versions,
// the locks and buttons, the search key and its wait, paging, progress and the modpack dialog.

import { isProxyCore, MARKET_PREVIEW_GAME_VERSIONS } from '../../lib/cores';
import type { MarketDownloadProgressEvent } from '../../lib/events';
import { isServerDown } from '../../lib/format';
import { newServerNumbersRefusal, RAM_MAX_MB, serverNameRefusal } from '../../lib/limits';
import type { MarketItem, ServerInstance } from '../../lib/types';
import { firstFreePort } from '../../lib/serverPorts';

export type MarketKind = 'mod' | 'plugin' | 'modpack' | 'datapack' | 'resourcepack' | 'shader';

export interface MarketTarget {
  supported: boolean;
  label: string;
  kind?: 'mod' | 'plugin';
  loaders: readonly string[];
  reason?: string;
}

const supportedTarget = (label: string, kind: 'mod' | 'plugin', loaders: string[]): MarketTarget => ({
  supported: true, label, kind, loaders,
});
const refusedTarget = (label: string, reason: string): MarketTarget => ({ supported: false, label, loaders: [], reason });

export function marketTarget(core: string): MarketTarget {
  switch (core.trim().toLowerCase()) {
    case 'fabric': return supportedTarget('Fabric 모드', 'mod', ['fabric']);
    case 'forge': return supportedTarget('Forge 모드', 'mod', ['forge']);
    case 'neoforge': return supportedTarget('NeoForge 모드', 'mod', ['neoforge']);
    case 'paper': return supportedTarget('Paper 플러그인', 'plugin', ['paper', 'spigot', 'bukkit']);
    case 'purpur': return supportedTarget('Purpur 플러그인', 'plugin', ['purpur', 'paper', 'spigot', 'bukkit']);
    case 'folia': return supportedTarget('Folia 플러그인', 'plugin', ['folia']);
    case 'velocity':
    case 'waterfall':
      return refusedTarget('프록시', '프록시용 콘텐츠 마켓은 다음 업데이트에서 지원합니다.');
    case 'arclight':
    case 'mohist':
    case 'youer':
    case 'spongevanilla':
    case 'custom':
      return refusedTarget('하이브리드 / 사용자 코어', '호환성을 확실히 확인할 수 없어 마켓 자동 설치를 지원하지 않습니다.');
    default:
      return refusedTarget('알 수 없는 코어', '이 서버 코어는 Quellorin 마켓에서 지원하지 않습니다.');
  }
}

export const MARKET_KINDS: readonly { id: MarketKind; label: string }[] = [
  { id: 'mod', label: '모드' },
  { id: 'plugin', label: '플러그인' },
  { id: 'modpack', label: '모드팩' },
  { id: 'datapack', label: '데이터팩' },
  { id: 'resourcepack', label: '리소스팩' },
  { id: 'shader', label: '셰이더' },
];

export function kindLabel(kind: string): string {
  return MARKET_KINDS.find((entry) => entry.id === kind)?.label ?? kind;
}

export const MARKET_SORTS: readonly { id: string; label: string }[] = [
  { id: 'relevance', label: '관련도' },
  { id: 'downloads', label: '다운로드' },
  { id: 'follows', label: '팔로우' },
  { id: 'newest', label: '최신 등록' },
  { id: 'updated', label: '최근 업데이트' },
];

export const PAGE_SIZE = 20;

export interface Category {
  value: string;
  label: string;
}

const list = (text: string): Category[] =>
  text.split(',').map((pair) => {
    const [value, ...label] = pair.trim().split(' ');
    return { value, label: label.join(' ') };
  });

const CONTENT_CATEGORIES = list(
  'adventure 모험, cursed 독특함, decoration 장식, economy 경제, equipment 장비, food 음식, game-mechanics 게임 방식, ' +
    'library 라이브러리, magic 마법, management 관리, minigame 미니게임, mobs 몹, optimization 최적화, social 소셜, ' +
    'storage 저장, technology 기술, transportation 이동, utility 유틸리티, worldgen 월드 생성',
);
const MODPACK_CATEGORIES = list(
  'adventure 모험, challenging 고난도, combat 전투, kitchen-sink 종합, lightweight 경량, magic 마법, ' +
    'multiplayer 멀티플레이, optimization 최적화, quests 퀘스트, technology 기술',
);
const RESOURCEPACK_CATEGORIES = list(
  'audio 소리, blocks 블록, combat 전투, decoration 장식, entities 엔티티, environment 환경, equipment 장비, ' +
    'fonts 글꼴, gui 화면 UI, items 아이템, realistic 사실적, simplistic 단순함, themed 테마, utility 유틸리티, ' +
    'vanilla-like 바닐라 스타일',
);
const SHADER_CATEGORIES = list(
  'atmosphere 분위기, bloom 블룸, cartoon 카툰, colored-lighting 색상 조명, fantasy 판타지, foliage 식생, ' +
    'path-tracing 패스 트레이싱, pbr PBR, realistic 사실적, reflections 반사, shadows 그림자, vanilla-like 바닐라 스타일',
);

export function categoriesOf(kind: string): readonly Category[] {
  switch (kind) {
    case 'modpack': return MODPACK_CATEGORIES;
    case 'resourcepack': return RESOURCEPACK_CATEGORIES;
    case 'shader': return SHADER_CATEGORIES;
    default: return CONTENT_CATEGORIES;
  }
}

const LOADER_NAMES: Record<string, string> = {
  fabric: 'Fabric', forge: 'Forge', neoforge: 'NeoForge', paper: 'Paper', purpur: 'Purpur', folia: 'Folia',
  spigot: 'Spigot', bukkit: 'Bukkit',
};

export function categoryLabel(value: string): string {
  for (const categories of [CONTENT_CATEGORIES, MODPACK_CATEGORIES, RESOURCEPACK_CATEGORIES, SHADER_CATEGORIES]) {
    const found = categories.find((category) => category.value === value);
    if (found) return found.label;
  }
  return Object.hasOwn(LOADER_NAMES, value) ? LOADER_NAMES[value] : value;
}

// The list filtered by label or value, in Korean-locale lower case.
export function filterCategories(categories: readonly Category[], search: string): Category[] {
  const needle = search.trim().toLocaleLowerCase('ko-KR');
  if (!needle) return [...categories];
  return categories.filter(
    (category) =>
      category.label.toLocaleLowerCase('ko-KR').includes(needle) || category.value.toLocaleLowerCase('ko-KR').includes(needle),
  );
}

export function toggled(values: readonly string[], value: string): string[] {
  return values.includes(value) ? values.filter((entry) => entry !== value) : [...values, value];
}

function compareVersionsDescending(a: string, b: string): number {
  const pa = a.split('.').map((part) => Number.parseInt(part, 10) || 0);
  const pb = b.split('.').map((part) => Number.parseInt(part, 10) || 0);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const difference = (pb[i] ?? 0) - (pa[i] ?? 0);
    if (difference !== 0) return difference;
  }
  return b.localeCompare(a);
}

// The game version a server's content is for: its Minecraft version; none for a proxy, whose
// version is the proxy's own ("3.3.0" of Velocity is no game version).
export const serverGameVersion = (server: ServerInstance) => (isProxyCore(server.core) ? '' : server.minecraftVersion);

// The back end's versions, then the servers' own that it lacks, newest first and each once; the
// built-in list while there is no answer (or an empty one).
export function marketGameVersions(answer: readonly string[] | null, servers: readonly ServerInstance[]): string[] {
  if (!answer || answer.length === 0) return [...MARKET_PREVIEW_GAME_VERSIONS];
  const known = new Set(answer);
  const extra = [...new Set(servers.map(serverGameVersion).filter((v) => v && !known.has(v)))];
  return [...answer, ...extra.sort(compareVersionsDescending)];
}

export function keptGameVersion(selected: string, versions: readonly string[]): string {
  return selected || versions[0] || '';
}

// A run that ended in an error has left no process behind (a live one is listed as running), so
// the server is as stopped as after a clean stop.
export const serverLocked = (server: ServerInstance) => !isServerDown(server.status);

export const versionMatches = (server: ServerInstance, gameVersion: string) => server.minecraftVersion === gameVersion;

export function kindTargetsServer(target: MarketTarget, kind: string): boolean {
  return target.supported && kind === target.kind && (kind === 'mod' || kind === 'plugin');
}

export function lockedStatusText(status: string): string {
  switch (status) {
    case 'running': return '서버가 실행 중입니다.';
    case 'starting': return '서버를 시작하는 중입니다.';
    case 'stopping': return '서버를 종료하는 중입니다.';
    default: return '서버 상태를 확인할 수 없습니다.';
  }
}

export interface SearchParams {
  serverId: string;
  gameVersion: string;
  kind: string;
  categories: readonly string[];
  query: string;
  sort: string;
  offset: number;
}

export function searchKey(params: SearchParams): string {
  return [
    params.serverId, params.gameVersion, params.kind, [...params.categories].sort().join(','), params.query.trim(),
    params.sort, params.offset, PAGE_SIZE,
  ].join('|');
}

// How long a change waits before its search: typing waits for the last key.
export const searchDelay = (query: string) => (query.trim() ? 350 : 40);

// One pending call at a time; scheduling again restarts the wait.
export class Debouncer {
  private timer: ReturnType<typeof setTimeout> | undefined;

  schedule(delayMs: number, run: () => void): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      run();
    }, delayMs);
  }

  cancel(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}

export function pageIndicator(offset: number, limit: number, totalHits: number): string {
  const size = limit > 0 ? limit : PAGE_SIZE;
  return `${Math.floor(offset / size) + 1} / ${Math.max(1, Math.ceil(totalHits / size))}`;
}

export const previousOffset = (offset: number) => Math.max(0, offset - PAGE_SIZE);

// What the browse area shows. A failed search with nothing shown yet is shown there with a way to
// try again; before, the area stayed blank.
export type BrowseBody = 'no-server' | 'unsupported' | 'loading' | 'failed' | 'empty' | 'results';

export function browseBody(state: {
  server: boolean; supported: boolean; searching: boolean; searchFailure: string | null; shownItems: number | null;
}): BrowseBody {
  if (!state.server) return 'no-server';
  if (!state.supported) return 'unsupported';
  if (state.shownItems === null) return state.searchFailure && !state.searching ? 'failed' : 'loading';
  return state.shownItems === 0 ? 'empty' : 'results';
}

export const SEARCH_FAILED_TITLE = 'Modrinth 검색에 실패했습니다';

// A failure text with the web addresses in it decoded, so that an address the back end quotes
// reads as what was asked for and not as a run of %XX escapes.
export function readableFailure(text: string): string {
  return text.replace(/https?:\/\/\S+/g, (address) => {
    try {
      return decodeURIComponent(address);
    } catch {
      return address;
    }
  });
}

// A failure as the search shows it: the request's address goes (it holds the whole query, and
// the user cannot act on it); the service's name in the text stays.
export function withoutAddresses(text: string): string {
  return text
    .replace(/ for url \(https?:\/\/[^\s)]*\)/g, '')
    .replace(/\s*\(?https?:\/\/[^\s)]*\)?/g, '')
    .replace(/\(\s*\)/g, '')
    .trim();
}

export type MarketProgress = Pick<MarketDownloadProgressEvent, 'displayName' | 'stage' | 'downloadedBytes'> & {
  totalBytes: number | null;
  percent: number | null;
};

export function progressPercent(progress: MarketProgress): number | null {
  if (typeof progress.percent === 'number' && Number.isFinite(progress.percent)) return progress.percent;
  if (progress.totalBytes && progress.totalBytes > 0) return Math.round((progress.downloadedBytes / progress.totalBytes) * 100);
  return null;
}

// The bar's width in percent: never quite empty, and a middle width while the share is unknown.
export function progressBarWidth(percent: number | null): number {
  if (percent === null) return 35;
  return Math.min(100, Math.max(2, percent));
}

export const progressLine = (progress: MarketProgress) => `${progress.displayName} · ${progress.stage}`;

export const compactKorean = (value: number) =>
  new Intl.NumberFormat('ko-KR', { notation: 'compact', maximumFractionDigits: 1 }).format(value);

export interface RowAction {
  label: string;
  disabled: boolean;
  tooltip?: string;
}

export interface RowContext {
  kind: string;
  target: MarketTarget;
  locked: boolean;
  versionMatch: boolean;
  installed: boolean;
  // Installed after the project's last change: there is nothing newer to update to.
  upToDate?: boolean;
  busy: boolean;
}

export function rowCanAct(context: Omit<RowContext, 'installed' | 'busy' | 'locked'>): boolean {
  return context.kind === 'modpack' || (kindTargetsServer(context.target, context.kind) && context.versionMatch);
}

export function rowAction(item: Pick<MarketItem, 'compatible' | 'compatibilityMessage'>, context: RowContext): RowAction {
  const targeted = kindTargetsServer(context.target, context.kind);
  const canAct = rowCanAct(context);
  const modpack = context.kind === 'modpack';
  let label = '탐색 전용';
  if (modpack) label = '서버 만들기';
  else if (targeted && !context.versionMatch) label = '버전 불일치';
  else if (canAct) label = item.compatible ? (context.installed ? (context.upToDate ? '설치됨' : '업데이트') : '설치') : '설치 불가';

  const current = canAct && !modpack && item.compatible && context.installed && Boolean(context.upToDate);
  const disabled = (context.locked && !modpack) || !item.compatible || context.busy || !canAct || current;
  let tooltip: string | undefined;
  if (targeted && !context.versionMatch) tooltip = '선택한 서버와 Minecraft 버전이 달라 설치할 수 없습니다.';
  else if (context.locked && canAct && !modpack) tooltip = '서버를 종료한 뒤 설치하세요';
  else if (!item.compatible && item.compatibilityMessage) tooltip = item.compatibilityMessage;
  else if (current) tooltip = '최신 버전이 설치되어 있습니다.';
  return { label, disabled, tooltip };
}

// A project is up to date on the server when its file went in after the project last changed
// (Modrinth's modification time in the search hit); without both times it may have a newer one.
export function installedUpToDate(projectUpdatedAt: string | null | undefined, installedAt: string | undefined): boolean {
  const updated = Date.parse(projectUpdatedAt ?? '');
  const installed = Date.parse(installedAt ?? '');
  return !Number.isNaN(updated) && !Number.isNaN(installed) && installed >= updated;
}

// The note above the results, with the button that takes the server's version when it applies.
export function resultsNote(
  server: ServerInstance,
  target: MarketTarget,
  kind: string,
  gameVersion: string,
): { text: string; matchVersion?: boolean } | null {
  if (serverLocked(server) && kind !== 'modpack') {
    return { text: `${lockedStatusText(server.status)} 검색은 가능하지만 설치·업데이트·삭제는 서버를 완전히 종료한 뒤 할 수 있습니다.` };
  }
  if (kind === 'modpack') {
    return {
      text: '모드팩은 선택한 서버에 덮어쓰지 않고 별도의 새 서버로 만듭니다. 현재 실제 코어까지 자동 구성되는 Fabric 모드팩부터 지원합니다.',
    };
  }
  if (kindTargetsServer(target, kind)) {
    if (versionMatches(server, gameVersion)) return null;
    return {
      text: `${gameVersion} 자료를 탐색 중입니다. ${server.name} 서버는 ${server.minecraftVersion}이므로 설치 버튼을 잠갔습니다.`,
      matchVersion: true,
    };
  }
  return {
    text: `${kindLabel(kind)} 자료는 현재 탐색 전용입니다. 이 서버에는 자동 설치하지 않으므로 파일이 잘못 들어가지 않습니다.`,
  };
}

export function gameVersionNote(server: ServerInstance, kind: string, gameVersion: string): string {
  if (kind === 'modpack') return '선택한 버전으로 별도의 새 모드팩 서버를 만듭니다.';
  if (versionMatches(server, gameVersion)) return '선택한 서버 버전과 같아 호환 자료를 설치할 수 있습니다.';
  return `검색은 가능하지만 ${server.minecraftVersion} 서버에는 설치할 수 없습니다.`;
}

export function removeQuestion(item: { title: string; required: boolean }): string {
  let text = `'${item.title}'을(를) 제거할까요?\nQuellorin이 마켓으로 설치한 파일만 삭제하며, 먼저 백업을 만듭니다.`;
  if (item.required) {
    text += '\n\n이 항목은 필수 의존성으로 설치되었습니다. 제거하면 다른 모드나 플러그인이 작동하지 않을 수 있습니다.';
  }
  return text;
}

// Icons come only as images from an HTTPS address.
export function iconAddress(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export const NAME_MAX = 80;

export interface ModpackForm {
  name: string;
  ramMb: number;
  port: number;
  eulaAccepted: boolean;
  // The Minecraft version the pack's server is made for: the market filter's, or one the pack has.
  minecraftVersion: string;
}

export function modpackDefaults(
  item: Pick<MarketItem, 'title'>,
  source: ServerInstance | undefined,
  servers: readonly ServerInstance[],
  minecraftVersion: string,
): ModpackForm {
  return {
    name: item.title,
    ramMb: Math.min(RAM_MAX_MB, Math.max(4096, source?.ramMb ?? 0)),
    port: firstFreePort(servers),
    eulaAccepted: false,
    minecraftVersion,
  };
}

export const MODPACK_NAME_MISSING = '새 서버 이름을 입력해 주세요.';
export const MODPACK_VERSION_MISSING = '모드팩이 제공하는 Minecraft 버전을 골라 주세요.';

// The first reason the dialog does not send its form, or null: the new server is made as the
// creation form makes one, so its fields say what that form says.
export function modpackRefusal(form: ModpackForm): string | null {
  if (form.name.trim() === '') return MODPACK_NAME_MISSING;
  const name = serverNameRefusal(form.name);
  if (name) return name;
  const numbers = newServerNumbersRefusal(form);
  if (numbers) return numbers;
  if (!form.minecraftVersion) return MODPACK_VERSION_MISSING;
  if (!form.eulaAccepted) return 'Minecraft EULA 동의가 필요합니다.';
  return null;
}

// The versions the pack has a server file for, and what the dialog says when the market filter's
// version is not among them.
export function modpackVersionNote(title: string, wanted: string, offered: readonly string[]): string | null {
  if (offered.length === 0 || offered.includes(wanted)) return null;
  return `${title}에는 Minecraft ${wanted}용 서버 모드팩 파일이 없습니다. 이 모드팩이 제공하는 버전: ${offered.join(', ')}`;
}
