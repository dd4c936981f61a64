// The page's own catalogue of server cores and the version lists it falls back on when the shell is
// absent or the version query fails. What it shares with the back end's catalogue (ids, names,
// install modes, downloads, content folders, the built-in version lists, the recommended mods,
// the file each one's port is in) is held to coreCatalogue.json, which the back end's tests write (see
// cores.test.ts).

export type CoreCategory = 'recommended' | 'advanced' | 'modded' | 'hybrid' | 'proxy';
export type InstallMode = 'auto_download' | 'installer' | 'external_jar' | 'custom_jar';

export interface CoreInfo {
  id: string;
  name: string;
  category: CoreCategory;
  installMode: InstallMode;
  autoUpdate: boolean;
  mods: boolean;
  plugins: boolean;
  mainstream: boolean;
  description: string;
  // The file the server's port is in: a proxy reads no server.properties.
  settingsFile: string;
}

export const CORE_CATEGORY_LABELS: Record<CoreCategory, string> = {
  recommended: '추천 코어',
  advanced: '고급 코어',
  modded: '모드 서버',
  hybrid: '비주류 / 하이브리드',
  proxy: '프록시',
};

export const CORE_CATEGORY_ORDER: readonly CoreCategory[] = ['recommended', 'advanced', 'modded', 'hybrid', 'proxy'];

function core(
  id: string,
  name: string,
  category: CoreCategory,
  installMode: InstallMode,
  [autoUpdate, mods, plugins, mainstream]: [boolean, boolean, boolean, boolean],
  description: string,
  settingsFile = 'server.properties',
): CoreInfo {
  return { id, name, category, installMode, autoUpdate, mods, plugins, mainstream, description, settingsFile };
}

//                                                           auto   mods   plugins mainstream
export const CORE_CATALOGUE: readonly CoreInfo[] = [
  core('paper', 'Paper', 'recommended', 'auto_download', [true, false, true, true],
    '플러그인 서버에 가장 무난한 추천 코어입니다.'),
  core('purpur', 'Purpur', 'recommended', 'auto_download', [true, false, true, true],
    'Paper 기반에 세부 게임 설정을 더한 플러그인 코어입니다.'),
  core('folia', 'Folia', 'advanced', 'auto_download', [true, false, true, true],
    '지역별 멀티스레드로 대규모 서버를 돌리는 Paper 계열 코어입니다.'),
  core('fabric', 'Fabric', 'modded', 'auto_download', [true, true, false, true],
    '가볍고 빠른 모드 로더로, 최적화 모드와 잘 어울립니다.'),
  core('forge', 'Forge', 'modded', 'installer', [false, true, false, true],
    '오래된 대형 모드가 많은 모드 로더입니다. 설치 파일을 직접 실행해 준비합니다.'),
  core('neoforge', 'NeoForge', 'modded', 'installer', [false, true, false, true],
    'Forge에서 갈라져 나온 최신 모드 로더입니다. 설치 파일을 직접 실행해 준비합니다.'),
  core('arclight', 'Arclight', 'hybrid', 'external_jar', [false, true, true, false],
    '모드와 Bukkit 플러그인을 함께 쓰는 하이브리드 코어입니다. 직접 받은 JAR를 등록합니다.'),
  core('mohist', 'Mohist', 'hybrid', 'external_jar', [false, true, true, false],
    'Forge 모드와 플러그인을 함께 쓰는 하이브리드 코어입니다. 직접 받은 JAR를 등록합니다.'),
  core('youer', 'Youer', 'hybrid', 'external_jar', [false, true, true, false],
    'NeoForge 모드와 플러그인을 함께 쓰는 하이브리드 코어입니다. 직접 받은 JAR를 등록합니다.'),
  core('spongevanilla', 'SpongeVanilla', 'hybrid', 'external_jar', [false, false, true, false],
    'Sponge 플러그인을 쓰는 바닐라 기반 코어입니다. 직접 받은 JAR를 등록합니다.'),
  core('custom', 'Custom Jar', 'hybrid', 'custom_jar', [false, true, true, false],
    '사용자가 직접 받은 server.jar를 등록합니다.'),
  core('velocity', 'Velocity', 'proxy', 'auto_download', [true, false, true, true],
    '여러 서버를 하나로 묶는 최신 프록시입니다.', 'velocity.toml'),
  core('waterfall', 'Waterfall', 'proxy', 'external_jar', [false, false, true, true],
    'BungeeCord 계열의 프록시입니다. 새로 만든다면 Velocity를 권장합니다.', 'config.yml'),
];

export function findCore(id: string): CoreInfo | undefined {
  return CORE_CATALOGUE.find((entry) => entry.id === id);
}

// A proxy (Velocity, Waterfall) runs no world: the version a record holds for it is the proxy's
// own product version, never a Minecraft version.
export function isProxyCore(id: string): boolean {
  return findCore(id)?.category === 'proxy';
}

// The file a server's port is read from and written to, by its core.
export function settingsFileName(id: string): string {
  return findCore(id)?.settingsFile ?? 'server.properties';
}

// What a server's version is the version of, as its tile and lines name it: "Minecraft", or a
// proxy's own name ("Velocity 3.3.0").
export function versionLabel(server: { core: string; coreDisplayName: string }): string {
  return isProxyCore(server.core) ? findCore(server.core)?.name ?? server.coreDisplayName : 'Minecraft';
}

export function coreTakesExternalJar(id: string): boolean {
  const mode = findCore(id)?.installMode;
  return mode === 'external_jar' || mode === 'custom_jar';
}

export const BASE_MINECRAFT_VERSIONS: readonly string[] = [
  '1.21.11', '1.21.10', '1.21.9', '1.21.8', '1.21.7', '1.21.6', '1.21.5', '1.21.4', '1.21.3', '1.21.1', '1.21',
  '1.20.6', '1.20.5', '1.20.4', '1.20.3', '1.20.2', '1.20.1', '1.20',
  '1.19.4', '1.19.3', '1.19.2', '1.19.1', '1.19',
  '1.18.2', '1.18.1', '1.18',
];

const FALLBACK_VERSIONS: Record<string, readonly string[]> = {
  paper: ['26.1.2', ...BASE_MINECRAFT_VERSIONS],
  folia: ['26.1.2', ...BASE_MINECRAFT_VERSIONS],
  fabric: BASE_MINECRAFT_VERSIONS,
  forge: BASE_MINECRAFT_VERSIONS,
  purpur: ['26.1.2', '26.1.1', '26.1', ...BASE_MINECRAFT_VERSIONS],
  neoforge: ['26.1.2', '26.1.1', '26.1', ...BASE_MINECRAFT_VERSIONS],
  arclight: ['1.21.1', '1.20.4', '1.20.1', '1.19.2', '1.18.2'],
  mohist: ['1.21.4', '1.20.6', '1.20.2', '1.20.1', '1.19.4', '1.19.2', '1.18.2'],
  youer: ['1.21.1'],
  spongevanilla: ['1.21.8', '1.21.4', '1.21.3', '1.21', '1.20.6', '1.20.4', '1.20.2', '1.19.4', '1.19.3', '1.19.2', '1.18.2'],
  velocity: ['3.4.0', '3.3.0', '3.2.0'],
  waterfall: ['1.20.4', '1.20.2', '1.20.1', '1.19.4', '1.19.3', '1.19.2', '1.18.2', '1.18.1', '1.18'],
};

// A fresh copy, so a screen may keep and change it.
export function fallbackVersions(coreId: string): string[] {
  return [...(Object.hasOwn(FALLBACK_VERSIONS, coreId) ? FALLBACK_VERSIONS[coreId] : BASE_MINECRAFT_VERSIONS)];
}

// The mods the back end installs on a Fabric server when asked for the recommended ones.
export const RECOMMENDED_MODS = ['Fabric API', 'Jade', 'Lithium', 'FerriteCore', 'spark'] as const;

// The market's own list (with 1.21.2, which no core's fallback offers).
export const MARKET_PREVIEW_GAME_VERSIONS: readonly string[] = [
  '26.2', '26.1.2', '26.1.1', '26.1', '1.21.11', '1.21.10', '1.21.9', '1.21.8', '1.21.7', '1.21.6', '1.21.5', '1.21.4',
  '1.21.3', '1.21.2', '1.21.1', '1.21', '1.20.6', '1.20.5', '1.20.4', '1.20.3', '1.20.2', '1.20.1', '1.20',
  '1.19.4', '1.19.3', '1.19.2', '1.19.1', '1.19', '1.18.2', '1.18.1', '1.18',
];

// Shown under a selected core that is not mainstream, one line each.
export const NON_MAINSTREAM_WARNING: readonly string[] = [
  '이 코어는 비주류 또는 하이브리드 서버 코어입니다.',
  '플러그인/모드 호환성이 완벽하지 않을 수 있습니다.',
  '기존 월드에 적용하기 전 반드시 백업을 권장합니다.',
  'Quellorin은 이 코어의 자동 업데이트를 보장하지 않습니다.',
];
