import type { AntiXrayConfig } from './types';

// The ores Paper hides by default.
export const DEFAULT_HIDDEN_BLOCKS: readonly string[] = [
  'chest', 'coal_ore', 'deepslate_coal_ore', 'copper_ore', 'deepslate_copper_ore', 'raw_copper_block',
  'diamond_ore', 'deepslate_diamond_ore', 'emerald_ore', 'deepslate_emerald_ore', 'gold_ore',
  'deepslate_gold_ore', 'iron_ore', 'deepslate_iron_ore', 'raw_iron_block', 'lapis_ore', 'deepslate_lapis_ore',
  'redstone_ore', 'deepslate_redstone_ore',
];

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
