import { afterEach, describe, expect, it, vi } from 'vitest';
import backend from '../../lib/coreCatalogue.json';
import { MARKET_PREVIEW_GAME_VERSIONS } from '../../lib/cores';
import type { ServerInstance } from '../../lib/types';
import { NAME_TOO_LONG } from '../../lib/limits';
import { firstFreePort } from '../../lib/serverPorts';
import {
  browseBody, categoriesOf, categoryLabel, compactKorean, Debouncer, filterCategories, iconAddress,
  kindTargetsServer, marketGameVersions, marketTarget, modpackDefaults, modpackRefusal, modpackVersionNote, pageIndicator,
  previousOffset, progressBarWidth, progressPercent, readableFailure, removeQuestion, withoutAddresses, resultsNote, rowAction, searchDelay, searchKey,
  serverLocked, type RowContext,
} from './marketRules';

const server = (fields: Partial<ServerInstance> = {}): ServerInstance => ({
  id: 's1', name: '야생', path: '/srv/s1', minecraftVersion: '1.21.4', core: 'paper', coreDisplayName: 'Paper',
  ramMb: 2048, port: 25565, status: 'stopped', createdAt: '', autoUpdate: false, updateNotifications: true, ...fields,
});

describe('market targets and labels', () => {
  it('maps every core to its target', () => {
    expect(marketTarget('paper')).toEqual({ supported: true, label: 'Paper 플러그인', kind: 'plugin', loaders: ['paper', 'spigot', 'bukkit'] });
    expect(marketTarget(' Purpur ').loaders).toEqual(['purpur', 'paper', 'spigot', 'bukkit']);
    expect(['fabric', 'forge', 'neoforge', 'folia'].map((core) => [marketTarget(core).label, marketTarget(core).kind]))
      .toEqual([['Fabric 모드', 'mod'], ['Forge 모드', 'mod'], ['NeoForge 모드', 'mod'], ['Folia 플러그인', 'plugin']]);
    const proxy = '프록시용 콘텐츠 마켓은 다음 업데이트에서 지원합니다.';
    const hybrid = '호환성을 확실히 확인할 수 없어 마켓 자동 설치를 지원하지 않습니다.';
    const unknown = '이 서버 코어는 Quellorin 마켓에서 지원하지 않습니다.';
    expect(
      ['velocity', 'waterfall', 'arclight', 'mohist', 'youer', 'spongevanilla', 'custom', 'vanilla', ''].map((core) => {
        const target = marketTarget(core);
        return [target.supported, target.label, target.reason];
      }),
    ).toEqual([
      [false, '프록시', proxy], [false, '프록시', proxy],
      ...Array(5).fill([false, '하이브리드 / 사용자 코어', hybrid]),
      [false, '알 수 없는 코어', unknown], [false, '알 수 없는 코어', unknown],
    ]);
  });

  // The back end's catalogue as its tests write it decides what the market installs on each core.
  it.each(backend.cores)('takes the content the back end installs on $id', ({ id, marketKind, marketLoaders }) => {
    const target = marketTarget(id);
    expect([target.supported, target.kind ?? null, target.loaders]).toEqual([marketKind !== null, marketKind, marketLoaders]);
  });

  it('labels categories from any list, then loaders, then the raw value', () => {
    expect(['worldgen', 'kitchen-sink', 'gui', 'path-tracing', 'neoforge', 'bukkit', 'quilt'].map(categoryLabel))
      .toEqual(['월드 생성', '종합', '화면 UI', '패스 트레이싱', 'NeoForge', 'Bukkit', 'quilt']);
    expect([categoriesOf('mod'), categoriesOf('plugin'), categoriesOf('datapack')].map((list) => list.length)).toEqual([19, 19, 19]);
    expect([categoriesOf('modpack'), categoriesOf('resourcepack'), categoriesOf('shader')].map((list) => list.length)).toEqual([10, 15, 12]);
    expect(filterCategories(categoriesOf('mod'), ' 최적 ').map((c) => c.value)).toEqual(['optimization']);
    expect(filterCategories(categoriesOf('shader'), 'PBR').map((c) => c.value)).toEqual(['pbr']);
    expect(filterCategories(categoriesOf('shader'), 'Vanilla').map((c) => c.label)).toEqual(['바닐라 스타일']);
    expect(filterCategories(categoriesOf('mod'), '없는말')).toEqual([]);
  });

  it('lists the answer and then the servers\' own versions, newest first and once; the built-in list without an answer', () => {
    const servers = [server({ minecraftVersion: '1.16.5' }), server({ minecraftVersion: '1.21.4' }), server({ minecraftVersion: '1.9' }),
      server({ minecraftVersion: '1.16.5' })];
    expect(marketGameVersions(['1.21.5', '1.21.4'], servers)).toEqual(['1.21.5', '1.21.4', '1.16.5', '1.9']);
    // A proxy's own product version is never offered as a game version.
    const proxies = [server({ core: 'velocity', minecraftVersion: '3.3.0' }), server({ core: 'waterfall', minecraftVersion: '1.20.4' })];
    expect(marketGameVersions(['1.21.5'], [...servers, ...proxies])).toEqual(['1.21.5', '1.21.4', '1.16.5', '1.9']);
    expect(marketGameVersions(null, servers)).toEqual(MARKET_PREVIEW_GAME_VERSIONS);
    expect(marketGameVersions([], servers)).toEqual(MARKET_PREVIEW_GAME_VERSIONS);
    expect(MARKET_PREVIEW_GAME_VERSIONS).toHaveLength(31);
    expect(MARKET_PREVIEW_GAME_VERSIONS.slice(12, 15)).toEqual(['1.21.3', '1.21.2', '1.21.1']);
  });

  it('writes counts in compact Korean with one decimal', () => {
    expect([0, 999, 1234, 56_789, 12_345_678, 310_000_000].map(compactKorean)).toEqual(['0', '999', '1.2천', '5.7만', '1234.6만', '3.1억']);
  });
});

describe('locks and row buttons', () => {
  const paper = marketTarget('paper');
  const base: RowContext = { kind: 'plugin', target: paper, locked: false, versionMatch: true, installed: false, busy: false };
  const ok = { compatible: true, compatibilityMessage: '' };
  const bad = { compatible: false, compatibilityMessage: '서버 전용이 아닙니다.' };

  it('locks every state but stopped (or ended in an error) and targets only the server\'s own kind', () => {
    // A run that ended in an error left no process: it counts as stopped; a status text the
    // program does not know stays locked.
    expect(['stopped', 'running', 'starting', 'stopping', 'error', 'mystery'].map((status) => serverLocked(server({ status }))))
      .toEqual([false, true, true, true, false, true]);
    expect(['plugin', 'mod', 'modpack', 'shader'].map((kind) => kindTargetsServer(paper, kind))).toEqual([true, false, false, false]);
    expect(kindTargetsServer(marketTarget('fabric'), 'mod')).toBe(true);
    expect(kindTargetsServer(marketTarget('velocity'), 'plugin')).toBe(false);
  });

  it.each([
    ['installable', ok, {}, { label: '설치', disabled: false }],
    ['installed', ok, { installed: true }, { label: '업데이트', disabled: false }],
    ['installed after its last change', ok, { installed: true, upToDate: true }, { label: '설치됨', disabled: true, tooltip: '최신 버전이 설치되어 있습니다.' }],
    ['installed after its last change, locked', ok, { installed: true, upToDate: true, locked: true }, { label: '설치됨', disabled: true, tooltip: '서버를 종료한 뒤 설치하세요' }],
    ['not compatible', bad, {}, { label: '설치 불가', disabled: true, tooltip: '서버 전용이 아닙니다.' }],
    ['another version', ok, { versionMatch: false }, { label: '버전 불일치', disabled: true, tooltip: '선택한 서버와 Minecraft 버전이 달라 설치할 수 없습니다.' }],
    ['locked', ok, { locked: true }, { label: '설치', disabled: true, tooltip: '서버를 종료한 뒤 설치하세요' }],
    ['busy', ok, { busy: true }, { label: '설치', disabled: true }],
    ['browse-only kind', ok, { kind: 'shader' }, { label: '탐색 전용', disabled: true }],
    ['a mod on a plugin server', ok, { kind: 'mod' }, { label: '탐색 전용', disabled: true }],
    ['modpack on a locked server', ok, { kind: 'modpack', locked: true, versionMatch: false }, { label: '서버 만들기', disabled: false }],
    ['modpack not compatible', bad, { kind: 'modpack' }, { label: '서버 만들기', disabled: true, tooltip: '서버 전용이 아닙니다.' }],
    ['modpack while busy', ok, { kind: 'modpack', busy: true }, { label: '서버 만들기', disabled: true }],
  ])('%s', (_name, item, change, expected) => {
    expect(rowAction(item, { ...base, ...change })).toEqual({ tooltip: undefined, ...expected });
  });

  it('words the note above the results', () => {
    const stopped = server();
    expect(resultsNote(server({ status: 'running' }), paper, 'plugin', '1.21.4')?.text).toBe(
      '서버가 실행 중입니다. 검색은 가능하지만 설치·업데이트·삭제는 서버를 완전히 종료한 뒤 할 수 있습니다.');
    expect(resultsNote(server({ status: 'mystery' }), paper, 'plugin', '1.21.4')?.text).toMatch(/^서버 상태를 확인할 수 없습니다\. /);
    expect(resultsNote(server({ status: 'error' }), paper, 'plugin', '1.21.4')).toBeNull();
    expect(resultsNote(server({ status: 'running' }), paper, 'modpack', '1.21.4')?.text).toMatch(/^모드팩은 선택한 서버에 덮어쓰지 않고/);
    expect(resultsNote(stopped, paper, 'plugin', '1.21.4')).toBeNull();
    expect(resultsNote(stopped, paper, 'plugin', '1.21.5')).toEqual({
      text: '1.21.5 자료를 탐색 중입니다. 야생 서버는 1.21.4이므로 설치 버튼을 잠갔습니다.', matchVersion: true,
    });
    expect(resultsNote(stopped, paper, 'shader', '1.21.4')?.text).toBe(
      '셰이더 자료는 현재 탐색 전용입니다. 이 서버에는 자동 설치하지 않으므로 파일이 잘못 들어가지 않습니다.');
  });

  it('asks before a removal, and warns for a dependency', () => {
    expect(removeQuestion({ title: 'Vault', required: false })).toBe(
      "'Vault'을(를) 제거할까요?\nQuellorin이 마켓으로 설치한 파일만 삭제하며, 먼저 백업을 만듭니다.");
    expect(removeQuestion({ title: 'Vault', required: true })).toMatch(/먼저 백업을 만듭니다\.\n\n이 항목은 필수 의존성으로 설치되었습니다\. /);
  });

  it('takes icons only from HTTPS addresses', () => {
    expect(['https://cdn.modrinth.com/a.png', 'http://cdn.modrinth.com/a.png', 'javascript:alert(1)', 'nicht', null].map(iconAddress))
      .toEqual(['https://cdn.modrinth.com/a.png', null, null, null, null]);
  });
});

describe('search', () => {
  afterEach(() => vi.useRealTimers());
  const params = { serverId: 's1', gameVersion: '1.21.4', kind: 'plugin', categories: ['utility', 'economy'], query: '  map ', sort: 'downloads', offset: 40 };

  it('keys a search by what it asks, whatever the category order or the spaces around the query', () => {
    expect(searchKey(params)).toBe('s1|1.21.4|plugin|economy,utility|map|downloads|40|20');
    expect(searchKey({ ...params, categories: ['economy', 'utility'], query: 'map' })).toBe(searchKey(params));
    expect(searchKey({ ...params, offset: 0 })).not.toBe(searchKey(params));
  });

  it('waits 350 ms after typing and 40 ms otherwise, restarting on each change', () => {
    vi.useFakeTimers();
    expect([searchDelay('map'), searchDelay('   '), searchDelay('')]).toEqual([350, 40, 40]);
    const run = vi.fn();
    const debouncer = new Debouncer();
    debouncer.schedule(searchDelay('m'), () => run('m'));
    vi.advanceTimersByTime(300);
    debouncer.schedule(searchDelay('ma'), () => run('ma'));
    vi.advanceTimersByTime(349);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run.mock.calls).toEqual([['ma']]);
    debouncer.schedule(searchDelay(''), () => run('sort'));
    debouncer.cancel();
    debouncer.schedule(40, () => run('again'));
    vi.advanceTimersByTime(40);
    expect(run.mock.calls).toEqual([['ma'], ['again']]);
  });

  it('pages by 20 and shows the page of the pages', () => {
    expect([pageIndicator(0, 20, 0), pageIndicator(0, 20, 20), pageIndicator(20, 20, 21), pageIndicator(59, 20, 1000)])
      .toEqual(['1 / 1', '1 / 1', '2 / 2', '3 / 50']);
    expect([previousOffset(40), previousOffset(10), previousOffset(0)]).toEqual([20, 0, 0]);
  });

  it('takes the progress percent, else the share of a known total, and never draws an empty bar', () => {
    const event = { displayName: 'Vault', stage: '다운로드 중', downloadedBytes: 250, totalBytes: 1000 as number | null, percent: null as number | null };
    expect(progressPercent({ ...event, percent: 70 })).toBe(70);
    expect(progressPercent(event)).toBe(25);
    expect(progressPercent({ ...event, downloadedBytes: 1, totalBytes: 3 })).toBe(33);
    expect(progressPercent({ ...event, totalBytes: null })).toBeNull();
    expect(progressPercent({ ...event, totalBytes: 0 })).toBeNull();
    expect([null, 0, 1, 2, 57, 100, 130].map(progressBarWidth)).toEqual([35, 2, 2, 2, 57, 100, 100]);
  });
});

describe('modpack dialog', () => {
  it('proposes the pack title, at least 4096 MB and the first free port', () => {
    const servers = [server({ port: 25565 }), server({ port: 25566, ramMb: 8192 })];
    expect(modpackDefaults({ title: 'Fabulously' }, servers[0], servers, '1.21.1')).toEqual({
      name: 'Fabulously', ramMb: 4096, port: 25567, eulaAccepted: false, minecraftVersion: '1.21.1',
    });
    expect(modpackDefaults({ title: 'x' }, servers[1], servers, '1.21.1').ramMb).toBe(8192);
    expect(modpackDefaults({ title: 'x' }, server({ ramMb: 65536 }), servers, '1.21.1').ramMb).toBe(32768);
    expect(firstFreePort([])).toBe(25565);
    expect(firstFreePort([server({ port: 25566 })])).toBe(25565);
    const all = Array.from({ length: 135 }, (_, i) => server({ port: 25565 + i }));
    expect(firstFreePort(all)).toBe(25565);
    expect(firstFreePort(all.slice(1))).toBe(25565);
    expect(firstFreePort(all.slice(0, -1))).toBe(25699);
  });

  const good = { name: ' 팩 서버 ', ramMb: 4096, port: 25567, eulaAccepted: true, minecraftVersion: '1.21.1' };
  it.each([
    ['a good form', {}, null],
    ['no name', { name: '   ' }, '새 서버 이름을 입력해 주세요.'],
    ['a name too long for its folder', { name: '가'.repeat(80) }, NAME_TOO_LONG],
    ['RAM 100', { ramMb: 100 }, 'RAM 설정: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
    ['RAM past the creation form\'s', { ramMb: 32769 }, 'RAM 설정: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
    ['RAM not a number', { ramMb: NaN }, 'RAM 설정: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
    ['port 80', { port: 80 }, '서버 포트: 1024부터 65535 사이의 정수로 입력해 주세요.'],
    ['port 65536', { port: 65536 }, '서버 포트: 1024부터 65535 사이의 정수로 입력해 주세요.'],
    ['no version chosen', { minecraftVersion: '' }, '모드팩이 제공하는 Minecraft 버전을 골라 주세요.'],
    ['no EULA', { eulaAccepted: false }, 'Minecraft EULA 동의가 필요합니다.'],
    ['the bounds themselves', { ramMb: 1024, port: 1024, name: 'x'.repeat(80) }, null],
    ['32768 MB', { ramMb: 32768, port: 65535 }, null],
  ])('refuses with the creation form\'s words: %s', (_, change, refusal) => {
    expect(modpackRefusal({ ...good, ...change })).toBe(refusal);
  });

  it('names the pack and its versions when the filter\'s version is not among them', () => {
    expect(modpackVersionNote('Fabric Pack', '1.21.5', ['1.21.4', '1.20.1']))
      .toBe('Fabric Pack에는 Minecraft 1.21.5용 서버 모드팩 파일이 없습니다. 이 모드팩이 제공하는 버전: 1.21.4, 1.20.1');
    expect(modpackVersionNote('Fabric Pack', '1.21.4', ['1.21.4', '1.20.1'])).toBeNull();
    expect(modpackVersionNote('Fabric Pack', '1.21.4', [])).toBeNull();
  });
});

describe('the browse area', () => {
  const base = { server: true, supported: true, searching: false, searchFailure: null, shownItems: null };
  it('shows a failed search with nothing shown yet, not a blank area', () => {
    expect([
      {},
      { searchFailure: 'Modrinth에 연결하지 못했습니다' },
      { searchFailure: 'Modrinth에 연결하지 못했습니다', searching: true },
      { searchFailure: 'x', server: false },
      { searchFailure: 'x', supported: false },
      { shownItems: 0 },
      { shownItems: 3, searchFailure: 'x' },
    ].map((change) => browseBody({ ...base, ...change })))
      .toEqual(['loading', 'failed', 'loading', 'no-server', 'unsupported', 'empty', 'results']);
  });

  it('decodes the web addresses of a failure text and keeps the rest', () => {
    expect(readableFailure('Modrinth 요청 실패: https://127.0.0.1:9/v2/search?facets=%5B%5B%22project_type%3Aplugin%22%5D%5D&query=%EC%A7%80%EB%8F%84 (연결 거부)'))
      .toBe('Modrinth 요청 실패: https://127.0.0.1:9/v2/search?facets=[["project_type:plugin"]]&query=지도 (연결 거부)');
    // A broken escape leaves that address as it was; text without an address is untouched.
    expect(readableFailure('실패 https://x.test/a%E0%A4%A 100%')).toBe('실패 https://x.test/a%E0%A4%A 100%');
    expect(readableFailure('마켓 검색 중 오류가 발생했습니다.')).toBe('마켓 검색 중 오류가 발생했습니다.');
  });

  it.each([
    ['a request that was not sent', 'Modrinth API 요청에 실패했습니다: error sending request for url (https://api.modrinth.com/v2/search?query=%EC%A7%80&offset=0)',
      'Modrinth API 요청에 실패했습니다: error sending request'],
    ['the same inside parentheses', 'Modrinth API 요청에 실패했습니다: (error sending request for url (https://127.0.0.1:9/v2/search?q=1))',
      'Modrinth API 요청에 실패했습니다: (error sending request)'],
    ['a bare address', 'Modrinth 요청 실패: https://127.0.0.1:9/v2/search?q=1 (연결 거부)', 'Modrinth 요청 실패: (연결 거부)'],
    ['a status', 'Modrinth API 요청에 실패했습니다: HTTP 503 Service Unavailable', 'Modrinth API 요청에 실패했습니다: HTTP 503 Service Unavailable'],
  ])('leaves the address out of a failed search: %s', (_, text, shown) => {
    expect(withoutAddresses(text)).toBe(shown);
  });
});
