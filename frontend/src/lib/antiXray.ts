import type { AntiXrayConfig, AntiXrayStatus } from './types';

// The ores Paper hides by default.
export const DEFAULT_HIDDEN_BLOCKS: readonly string[] = [
  'chest', 'coal_ore', 'deepslate_coal_ore', 'copper_ore', 'deepslate_copper_ore', 'raw_copper_block',
  'diamond_ore', 'deepslate_diamond_ore', 'emerald_ore', 'deepslate_emerald_ore', 'gold_ore',
  'deepslate_gold_ore', 'iron_ore', 'deepslate_iron_ore', 'raw_iron_block', 'lapis_ore', 'deepslate_lapis_ore',
  'redstone_ore', 'deepslate_redstone_ore',
];

// Strong protection hides the ores only: a chest belongs among the replacement blocks in modes 2 and 3.
export const STRONG_HIDDEN_BLOCKS: readonly string[] = DEFAULT_HIDDEN_BLOCKS.filter((id) => id !== 'chest');

// What modes 2 and 3 show in place of the hidden blocks.
export const REPLACEMENT_BLOCKS: readonly string[] = [
  'chest', 'amethyst_block', 'andesite', 'budding_amethyst', 'calcite', 'coal_ore', 'deepslate_coal_ore',
  'deepslate', 'diorite', 'dirt', 'emerald_ore', 'deepslate_emerald_ore', 'granite', 'gravel', 'oak_planks',
  'smooth_basalt', 'stone', 'tuff',
];

// Blocks that modes 2 and 3 must not hide: they are to be replaced.
const CONTAINER_BLOCKS: readonly string[] = ['chest', 'ender_chest', 'spawner'];

export function defaultAntiXrayConfig(): AntiXrayConfig {
  return {
    enabled: false,
    engineMode: 1,
    maxBlockHeight: 64,
    updateRadius: 2,
    lavaObscures: false,
    usePermission: false,
    protectNether: true,
    hiddenBlocks: [...DEFAULT_HIDDEN_BLOCKS],
    replacementBlocks: [],
  };
}

const PAPER_FAMILY = new Set(['paper', 'purpur', 'folia']);

export const ANTI_XRAY_NOT_LOADED = '안티 엑스레이 설정을 아직 불러오지 않았습니다.';
export const ANTI_XRAY_PAPER_ONLY = 'Paper, Purpur, Folia 서버에서 사용할 수 있습니다.';

// The status the screen builds itself before the file was read, or when reading it failed.
export function fallbackAntiXrayStatus(
  server: { core: string; minecraftVersion: string },
  readError?: string,
): AntiXrayStatus {
  const supported = PAPER_FAMILY.has(server.core);
  const layout = !supported ? 'unsupported' : server.minecraftVersion.startsWith('1.18') ? 'legacy' : 'modern';
  return {
    supported,
    layout,
    configPath: null,
    exists: false,
    supportsEngineMode3: server.minecraftVersion.startsWith('26.'),
    backupPath: null,
    config: defaultAntiXrayConfig(),
    message: readError || (supported ? ANTI_XRAY_NOT_LOADED : ANTI_XRAY_PAPER_ONLY),
  };
}

export type ProtectionLevel = 'off' | 'light' | 'strong';

export function protectionChoice(level: ProtectionLevel, current: AntiXrayConfig, supportsMode3: boolean): AntiXrayConfig {
  if (level === 'off') return { ...current, enabled: false };
  // Light protection is Paper's default detail, switched on.
  const light: AntiXrayConfig = { ...current, ...defaultAntiXrayConfig(), enabled: true };
  if (level === 'light') return light;
  return {
    ...light,
    engineMode: supportsMode3 ? 3 : 2,
    hiddenBlocks: [...STRONG_HIDDEN_BLOCKS],
    replacementBlocks: [...REPLACEMENT_BLOCKS],
  };
}

// The level the configuration stands at; 'custom' when it matches none of the choices.
export function currentProtectionLevel(config: AntiXrayConfig, supportsMode3: boolean): ProtectionLevel | 'custom' {
  if (!config.enabled) return 'off';
  const text = JSON.stringify(config);
  for (const level of ['light', 'strong'] as const) {
    if (JSON.stringify(protectionChoice(level, config, supportsMode3)) === text) return level;
  }
  return 'custom';
}

export function withEngineMode(config: AntiXrayConfig, mode: number): AntiXrayConfig {
  if (mode === 1) {
    return { ...config, engineMode: 1, hiddenBlocks: config.hiddenBlocks.filter((id) => id !== 'air'), replacementBlocks: [] };
  }
  const hidden = config.hiddenBlocks.filter((id) => !CONTAINER_BLOCKS.includes(id));
  return {
    ...config,
    engineMode: mode,
    hiddenBlocks: hidden.length ? hidden : [...STRONG_HIDDEN_BLOCKS],
    replacementBlocks: config.replacementBlocks.length ? config.replacementBlocks : [...REPLACEMENT_BLOCKS],
  };
}

// "Protect ores exposed in caves" hides air too (modes 2 and 3).
export function protectsCaves(config: AntiXrayConfig): boolean {
  return config.hiddenBlocks.includes('air');
}

export function withCaveProtection(config: AntiXrayConfig, on: boolean): AntiXrayConfig {
  const rest = config.hiddenBlocks.filter((id) => id !== 'air');
  return { ...config, hiddenBlocks: on ? ['air', ...rest] : rest };
}

// A block list as typed: split at white space and commas, lower-cased, first of duplicates kept.
export function parseBlockList(text: string): string[] {
  const ids: string[] = [];
  for (const item of text.split(/[\s,]+/)) {
    const id = item.trim().toLowerCase();
    if (id && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

export function hidesContainers(config: AntiXrayConfig): boolean {
  return config.engineMode !== 1 && config.hiddenBlocks.some((id) => CONTAINER_BLOCKS.includes(id));
}

export const CONTAINER_WARNING = '모드 2·3에서는 상자와 스포너를 숨길 블록이 아닌 대체 대상 블록에 넣어야 합니다.';

export const MAX_BLOCK_HEIGHTS: readonly number[] = Array.from({ length: 20 }, (_, n) => (n + 1) * 16);
