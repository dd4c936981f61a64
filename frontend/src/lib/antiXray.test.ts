import { describe, expect, it } from 'vitest';
import {
  CONTAINER_WARNING, currentProtectionLevel, defaultAntiXrayConfig, DEFAULT_HIDDEN_BLOCKS, fallbackAntiXrayStatus,
  heldRefusals, hidesContainers, MAX_BLOCK_HEIGHTS, maxBlockHeightTop, parseBlockList, protectionChoice, protectsCaves,
  REPLACEMENT_BLOCKS,
  STRONG_HIDDEN_BLOCKS, withCaveProtection, withEngineMode,
} from './antiXray';
import type { AntiXrayConfig } from './types';

const config = (fields: Partial<AntiXrayConfig> = {}): AntiXrayConfig => ({ ...defaultAntiXrayConfig(), ...fields });

describe('block lists', () => {
  it('has the ore, strong and replacement lists', () => {
    expect(DEFAULT_HIDDEN_BLOCKS).toHaveLength(19);
    expect(STRONG_HIDDEN_BLOCKS).toHaveLength(18);
    expect(STRONG_HIDDEN_BLOCKS).not.toContain('chest');
    expect(REPLACEMENT_BLOCKS).toHaveLength(18);
    expect(REPLACEMENT_BLOCKS[0]).toBe('chest');
    expect(MAX_BLOCK_HEIGHTS[0]).toBe(16);
    expect(MAX_BLOCK_HEIGHTS.at(-1)).toBe(320);
  });

  it.each([
    ['Stone, stone,, DIRT', ['stone', 'dirt']],
    ['  gold_ore\n\n iron_ore\tgold_ore ', ['gold_ore', 'iron_ore']],
    ['', []],
    [' ,, \n', []],
  ])('parses %o', (text, ids) => {
    expect(parseBlockList(text)).toEqual(ids);
  });
});

describe('fallback status', () => {
  it.each([
    ['paper', '1.21.4', undefined, { supported: true, layout: 'modern', supportsEngineMode3: false, message: '안티 엑스레이 설정을 아직 불러오지 않았습니다.' }],
    ['purpur', '1.18.2', undefined, { supported: true, layout: 'legacy', supportsEngineMode3: false }],
    ['folia', '26.1', undefined, { supported: true, layout: 'modern', supportsEngineMode3: true }],
    ['fabric', '1.18.2', undefined, { supported: false, layout: 'unsupported', message: 'Paper, Purpur, Folia 서버에서 사용할 수 있습니다.' }],
    ['paper', '1.20.4', '파일을 읽지 못했습니다', { supported: true, message: '파일을 읽지 못했습니다' }],
  ])('%s %s (read error %o)', (core, minecraftVersion, error, expected) => {
    const status = fallbackAntiXrayStatus({ core, minecraftVersion }, error);
    expect(status).toMatchObject({ exists: false, configPath: null, backupPath: null, ...expected });
    expect(status.config).toEqual(defaultAntiXrayConfig());
  });
});

describe('protection levels', () => {
  it('builds strong with mode 2, or mode 3 where the server has it', () => {
    const on121 = protectionChoice('strong', config(), false);
    expect(on121).toMatchObject({ enabled: true, engineMode: 2, hiddenBlocks: STRONG_HIDDEN_BLOCKS, replacementBlocks: REPLACEMENT_BLOCKS });
    expect(protectionChoice('strong', config(), true).engineMode).toBe(3);
  });

  it('turns off keeping the rest, and light resets every detail', () => {
    const custom = config({ enabled: true, engineMode: 2, maxBlockHeight: 128, lavaObscures: true });
    expect(protectionChoice('off', custom, false)).toEqual({ ...custom, enabled: false });
    expect(protectionChoice('light', custom, false)).toEqual(config({ enabled: true }));
  });

  it.each([
    ['a disabled config', config({ engineMode: 3 }), false, 'off'],
    ['light', config({ enabled: true }), false, 'light'],
    ['strong with mode 2', protectionChoice('strong', config(), false), false, 'strong'],
    ['strong with mode 3', protectionChoice('strong', config(), true), true, 'strong'],
    ['mode 2 where mode 3 is possible', protectionChoice('strong', config(), false), true, 'custom'],
    ['a changed height', { ...protectionChoice('strong', config(), false), maxBlockHeight: 80 }, false, 'custom'],
  ])('%s is %s', (_, value, mode3, level) => {
    expect(currentProtectionLevel(value, mode3)).toBe(level);
  });

  it('compares a reply with fields in another order as the same', () => {
    const strong = protectionChoice('strong', config(), false);
    const reordered = Object.fromEntries(Object.entries(strong).reverse()) as unknown as AntiXrayConfig;
    expect(currentProtectionLevel(reordered, false)).toBe('strong');
  });
});

describe('engine mode switches', () => {
  it('mode 1 drops air and the replacement blocks', () => {
    const two = config({ enabled: true, engineMode: 2, hiddenBlocks: ['air', 'diamond_ore'], replacementBlocks: ['stone'] });
    expect(withEngineMode(two, 1)).toMatchObject({ engineMode: 1, hiddenBlocks: ['diamond_ore'], replacementBlocks: [] });
  });

  it('modes 2 and 3 move the containers out and fill empty lists', () => {
    const one = config({ enabled: true, hiddenBlocks: ['chest', 'ender_chest', 'spawner', 'gold_ore'] });
    expect(withEngineMode(one, 2)).toMatchObject({ engineMode: 2, hiddenBlocks: ['gold_ore'], replacementBlocks: REPLACEMENT_BLOCKS });
    const onlyChests = config({ enabled: true, hiddenBlocks: ['chest'], replacementBlocks: ['stone'] });
    expect(withEngineMode(onlyChests, 3)).toMatchObject({ hiddenBlocks: STRONG_HIDDEN_BLOCKS, replacementBlocks: ['stone'] });
  });

  it('cave protection puts air first or removes it', () => {
    const two = config({ engineMode: 2, hiddenBlocks: ['gold_ore', 'air'] });
    expect(withCaveProtection(two, true).hiddenBlocks).toEqual(['air', 'gold_ore']);
    expect(withCaveProtection(two, false).hiddenBlocks).toEqual(['gold_ore']);
    expect(protectsCaves(two)).toBe(true);
  });

  it.each([
    [1, ['chest'], false],
    [2, ['chest'], true],
    [3, ['spawner', 'gold_ore'], true],
    [2, ['gold_ore'], false],
  ])('mode %d hiding %o warns: %s', (engineMode, hiddenBlocks, warns) => {
    expect(hidesContainers(config({ engineMode, hiddenBlocks }))).toBe(warns);
    expect(CONTAINER_WARNING).toBe('모드 2·3에서는 상자와 스포너를 숨길 블록이 아닌 대체 대상 블록에 넣어야 합니다.');
  });
});

describe('held values a change would have to mend', () => {
  it.each([
    ['Paper defaults', config(), 320, []],
    ['radius 5', config({ updateRadius: 5 }), 320, [['updateRadius', '블록 갱신 반경은 운영용 값인 1 또는 2만 사용할 수 있습니다.']]],
    ['chest under mode 2', config({ enabled: true, engineMode: 2, hiddenBlocks: [' Chest', 'gold_ore'], replacementBlocks: ['stone'] }), 320,
      [['hiddenBlocks', '엔진 모드 2 또는 3의 숨길 블록에는 상자·엔더 상자·스포너를 넣을 수 없습니다. 대체 대상 블록에 넣으세요.']]],
    ['mode 2 on without replacements', config({ enabled: true, engineMode: 2, hiddenBlocks: ['gold_ore'] }), 320,
      [['replacementBlocks', '엔진 모드 2 또는 3은 대체 대상 블록이 하나 이상 필요합니다.']]],
    ['height 288 below 1.17', config({ maxBlockHeight: 288 }), 256,
      [['maxBlockHeight', '적용 최고 높이는 16부터 256 사이의 16단위 값이어야 합니다.']]],
    ['height 125, mode 0, a bad name', config({ maxBlockHeight: 125, engineMode: 0, replacementBlocks: ['stone block'] }), 320, [
      ['engineMode', '엔진 모드는 1, 2 또는 3만 사용할 수 있습니다.'],
      ['maxBlockHeight', '적용 최고 높이는 16부터 320 사이의 16단위 값이어야 합니다.'],
      ['replacementBlocks', '대체 대상 블록에 올바르지 않은 블록 ID가 있습니다: stone block'],
    ]],
  ] as const)('%s', (_label, held, top, expected) => {
    expect(heldRefusals(held, top).map((r) => [r.field, r.text])).toEqual(expected);
  });

  it.each([['1.16.5', 256], ['1.12.2', 256], ['1.17', 320], ['1.21.4', 320], ['26.1', 320], ['', 320]])(
    'tops the height of %s at %i', (version, top) => {
      expect(maxBlockHeightTop(version)).toBe(top);
    });
});
