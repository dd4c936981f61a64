import { describe, expect, it } from 'vitest';
import backend from './coreCatalogue.json';
import { CORE_CATALOGUE, coreTakesExternalJar, findCore, fallbackVersions, RECOMMENDED_MODS, versionLabel } from './cores';

describe('core catalogue', () => {
  it('lists the thirteen cores in their order', () => {
    expect(CORE_CATALOGUE.map((core) => core.id)).toEqual([
      'paper', 'purpur', 'folia', 'fabric', 'forge', 'neoforge', 'arclight', 'mohist', 'youer', 'spongevanilla',
      'custom', 'velocity', 'waterfall',
    ]);
  });

  it.each([
    ['arclight', true], ['custom', true], ['spongevanilla', true], ['waterfall', true], ['paper', false], ['forge', false],
    ['Paper', false],
  ])('%s takes an external JAR: %s', (id, external) => {
    expect(coreTakesExternalJar(id)).toBe(external);
  });

  it.each([
    ['velocity', 'Velocity', 'Velocity'], ['waterfall', 'Waterfall', 'Waterfall'], ['paper', 'Paper', 'Minecraft'],
    ['Velocity', 'Custom Jar', 'Minecraft'],
  ])('labels the version of a %s server "%s …" as %s', (core, coreDisplayName, label) => {
    expect(versionLabel({ core, coreDisplayName })).toBe(label);
  });
});

describe('fallback versions', () => {
  it('puts the 26.x releases of purpur and neoforge before the base list', () => {
    const purpur = fallbackVersions('purpur');
    expect(purpur.slice(0, 4)).toEqual(['26.1.2', '26.1.1', '26.1', '1.21.11']);
    expect(purpur.at(-1)).toBe('1.18');
    expect(fallbackVersions('neoforge')).toEqual(purpur);
  });

  it('has no 1.21.2 in the base list', () => {
    const base = fallbackVersions('fabric');
    expect(base).toHaveLength(26);
    expect(base).not.toContain('1.21.2');
    expect(fallbackVersions('unknown-core')).toEqual(base);
    expect(fallbackVersions('toString')).toEqual(base);
  });

  it('hands out copies', () => {
    fallbackVersions('paper').length = 0;
    expect(fallbackVersions('paper')[0]).toBe('26.1.2');
  });
});

// coreCatalogue.json is the back end's catalogue as its tests write it: where the page's table
// differs, the page is wrong (the back end decides what a core gets), and the page follows it.
describe("the back end's catalogue", () => {
  it('holds the same cores', () => {
    expect(CORE_CATALOGUE.map((core) => core.id).sort()).toEqual(backend.cores.map((core) => core.id).sort());
  });

  it.each(backend.cores)('gives $id the back end\'s facts', (entry) => {
    const core = findCore(entry.id);
    const { name, installMode, autoUpdate: downloads, mods, plugins } = core ?? {};
    const { settingsFile } = core ?? {};
    expect({ name, installMode, downloads, mods, plugins, settingsFile }).toEqual({
      name: entry.name, installMode: entry.installMode, downloads: entry.downloads, mods: entry.mods, plugins: entry.plugins,
      settingsFile: entry.settingsFile,
    });
    // The proxies are exactly the cores whose port is not in server.properties.
    expect(core?.category === 'proxy').toBe(entry.settingsFile !== 'server.properties');
    // A core whose versions the back end has built in falls back on that very list.
    if (entry.versions) expect(fallbackVersions(entry.id)).toEqual(entry.versions);
  });

  it('names the recommended mods the back end installs, in its order', () => {
    expect(RECOMMENDED_MODS).toEqual(backend.recommendedMods);
  });
});
