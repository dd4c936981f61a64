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

// Paper, Purpur and Folia: the cores with Paper's own settings files.
export const isPaperFamily = (core: string): boolean => PAPER_FAMILY.has(core);

export const ANTI_XRAY_NOT_LOADED = '안티 엑스레이 설정을 아직 불러오지 않았습니다.';
export const ANTI_XRAY_PAPER_ONLY = 'Paper, Purpur, Folia 서버에서 사용할 수 있습니다.';

// The status the screen builds itself before the file was read, or when reading it failed.
export function fallbackAntiXrayStatus(
  server: { core: string; minecraftVersion: string },
  readError?: string,
): AntiXrayStatus {
  const supported = isPaperFamily(server.core);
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

// Paper below 1.17 counts the height in 16-block sections of a 256-block world.
export function maxBlockHeightTop(minecraftVersion: string): number {
  const [major, minor] = minecraftVersion.split('.').map((part) => Number.parseInt(part, 10));
  return major === 1 && Number.isInteger(minor) && minor < 17 ? 256 : 320;
}

export type HeldField = 'engineMode' | 'maxBlockHeight' | 'updateRadius' | 'hiddenBlocks' | 'replacementBlocks';

export interface HeldRefusal {
  field: HeldField;
  text: string;
}

const HIDDEN_LABEL = '숨길 블록';
const REPLACEMENT_LABEL = '대체 대상 블록';

// The list as a save checks it: trimmed, blanks dropped, ASCII capitals made small, repeats dropped.
function normalizedBlocks(ids: readonly string[]): string[] {
  const kept: string[] = [];
  for (const raw of ids) {
    const id = raw.trim().replace(/[A-Z]/g, (c) => c.toLowerCase());
    if (id && !kept.includes(id)) kept.push(id);
  }
  return kept;
}

function blockListRefusal(label: string, ids: readonly string[]): string | undefined {
  if (ids.length > 256) return `${label}은 최대 256개까지 입력할 수 있습니다.`;
  const bad = ids.find((id) => new TextEncoder().encode(id).length > 128 || !/^[a-z0-9\-.:_]*$/.test(id));
  return bad === undefined ? undefined : `${label}에 올바르지 않은 블록 ID가 있습니다: ${bad}`;
}

// The values held in the files that a save would refuse once the user changed them, each with the
// rule's own text: a save checks only what changed, so the held value itself saves as it is.
export function heldRefusals(config: AntiXrayConfig, topHeight: number): HeldRefusal[] {
  const out: HeldRefusal[] = [];
  const mode = config.engineMode;
  if (mode < 1 || mode > 3) out.push({ field: 'engineMode', text: '엔진 모드는 1, 2 또는 3만 사용할 수 있습니다.' });
  const height = config.maxBlockHeight;
  if (height < 16 || height > topHeight || height % 16 !== 0) {
    out.push({ field: 'maxBlockHeight', text: `적용 최고 높이는 16부터 ${topHeight} 사이의 16단위 값이어야 합니다.` });
  }
  if (config.updateRadius !== 1 && config.updateRadius !== 2) {
    out.push({ field: 'updateRadius', text: '블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다.' });
  }
  const hidden = normalizedBlocks(config.hiddenBlocks);
  const replacement = normalizedBlocks(config.replacementBlocks);
  const hiddenList = blockListRefusal(HIDDEN_LABEL, hidden);
  if (hiddenList) out.push({ field: 'hiddenBlocks', text: hiddenList });
  const replacementList = blockListRefusal(REPLACEMENT_LABEL, replacement);
  if (replacementList) out.push({ field: 'replacementBlocks', text: replacementList });
  if (config.enabled && hidden.length === 0) {
    out.push({ field: 'hiddenBlocks', text: '안티 엑스레이를 켜려면 숨길 블록을 하나 이상 입력하세요.' });
  }
  if (config.enabled && mode >= 2 && replacement.length === 0) {
    out.push({ field: 'replacementBlocks', text: '엔진 모드 2 또는 3은 대체 대상 블록이 하나 이상 필요합니다.' });
  }
  if (mode >= 2 && hidden.some((id) => CONTAINER_BLOCKS.includes(id))) {
    out.push({
      field: 'hiddenBlocks',
      text: '엔진 모드 2 또는 3의 숨길 블록에는 상자·엔더 상자·스포너를 넣을 수 없습니다. 대체 대상 블록에 넣으세요.',
    });
  }
  return out;
}
