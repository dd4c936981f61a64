import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JavaInstallation, MapPluginStatus, OnlinePlayers, RuntimeConfig } from '../../lib/types';
import { addPlugins, canInstallRecommendedMods, contentSections, type PluginUpload } from './contentRules';
import { onlineBadge, onlineMessage, playerCoordinates, Poll } from './playerRules';
import { defaultMapStatus } from './screenState';
import {
  commandPreview, encodingOptions, javaAdvice, javaChoices, PROPERTY_PORT_FAULT, propertyPortFault, runtimeFault, serverAddress, withBasicPort, yesNoValue,
} from './settingsRules';
import { mapBadge, mapInstallButton, worldImportQuestion, worldImportReport } from './worldRules';

const runtime = (fields: Partial<RuntimeConfig> = {}): RuntimeConfig => ({
  javaPath: '', ramMb: 2048, port: 25565, encoding: 'UTF-8', jarName: 'server.jar', nogui: true, extraArgs: '',
  preTouchMemory: false, ...fields,
});

describe('command preview', () => {
  it('reads the bare defaults as the launch would run them', () => {
    expect(commandPreview(runtime())).toBe('"java" -Xms2048M -Xmx2048M -Dfile.encoding=UTF-8 -jar "server.jar" nogui');
  });

  it('adds pre-touch, the trimmed options and paths, and drops nogui', () => {
    expect(commandPreview(runtime({
      javaPath: '  /opt/jdk/bin/java ', ramMb: 4096, preTouchMemory: true, encoding: '', extraArgs: '  -XX:+UseG1GC  ',
      jarName: ' paper.jar ', nogui: false,
    }))).toBe('"/opt/jdk/bin/java" -Xms4096M -Xmx4096M -XX:+AlwaysPreTouch -Dfile.encoding=UTF-8 -XX:+UseG1GC -jar "paper.jar"');
    expect(commandPreview(runtime({ javaPath: null, jarName: '   ', encoding: 'MS949' })))
      .toBe('"java" -Xms2048M -Xmx2048M -Dfile.encoding=MS949 -jar "server.jar" nogui');
  });
});

describe('Java choices', () => {
  const java = (path: string, version: string, majorVersion: number, vendor: string | null = null): JavaInstallation =>
    ({ path, version, majorVersion, vendor, recommended: false });
  const detected = [
    java('java', '21.0.2', 21, 'Oracle'),
    java('/usr/lib/jvm/java-17/bin/java', '17.0.9', 17, 'Debian'),
    java('/opt/jdk-21/bin/java', '21.0.5', 21),
  ];

  it('labels each Java with vendor, recommendation and the bare-name prefix', () => {
    expect(javaChoices(detected, '/opt/jdk-21/bin/java', 21).map((choice) => choice.label)).toEqual([
      '시스템 기본 · Java 21.0.2 · Oracle · 권장',
      'Java 17.0.9 · Debian',
      'Java 21.0.5 · 권장',
    ]);
  });

  it.each([
    ['', false],
    ['  java ', false],
    ['/opt/jdk-21/bin/java', false],
    // Another spelling is another file on Linux, so it is not taken for a detected one.
    ['/OPT/jdk-21/bin/java', true],
    ['\\opt\\jdk-21\\bin\\java', true],
    ['/home/me/jdk/bin/java', true],
  ])('current path %j adds its own entry: %s', (current, added) => {
    const choices = javaChoices(detected, current, 21);
    expect(choices.at(-1)!.label === '현재 직접 설정된 경로').toBe(added);
    if (added) expect(choices.at(-1)!.path).toBe(current.trim());
  });

  const paper = (minecraftVersion: string) => ({ core: 'paper', coreDisplayName: 'Paper', minecraftVersion });

  it.each([
    ['/usr/lib/jvm/java-17/bin/java', '1.20.4', 17, '권장', 'green', 'Java 17.0.9'],
    ['/usr/lib/jvm/java-17/bin/java', '1.21.1', 21, '버전이 낮음', 'red', 'Java 17.0.9'],
    ['/opt/jdk-21/bin/java', '1.20.4', 17, '권장보다 최신', 'amber', 'Java 21.0.5'],
    ['/somewhere/java', '1.20.4', 17, '확인 필요', 'amber', '버전을 확인할 수 없음'],
  ])('%s for Minecraft %s is %s (%s)', (current, minecraft, major, fit, tone, version) => {
    const advice = javaAdvice(detected, current, paper(minecraft));
    expect([advice.fit, advice.tone, advice.version]).toEqual([fit, tone, version]);
    expect(advice.warning).toBe(fit === '권장' ? null
      : `Minecraft ${minecraft}에는 Java ${major}을 권장합니다. 너무 낮거나 지나치게 최신인 Java는 서버 코어, 모드 또는 플러그인과 충돌할 수 있습니다.`);
  });

  it.each([
    // No Java 21 installed: the program picks 25 for Minecraft 1.21.1, and does not warn about it.
    [[java('/opt/jdk-25/bin/java', '25.0.1', 25), java('java', '17.0.9', 17)], '/opt/jdk-25/bin/java', '1.21.1', 21, 'green', false],
    // The lowest newer one is the pick; a still newer one is warned about.
    [[java('/opt/jdk-21/bin/java', '21.0.5', 21), java('/opt/jdk-25/bin/java', '25.0.1', 25)], '/opt/jdk-21/bin/java', '1.20.4', 17, 'green', false],
    [[java('/opt/jdk-21/bin/java', '21.0.5', 21), java('/opt/jdk-25/bin/java', '25.0.1', 25)], '/opt/jdk-25/bin/java', '1.20.4', 17, 'amber', true],
    // Past what the launch check accepts it is warned about even as the only one.
    [[java('/opt/jdk-25/bin/java', '25.0.1', 25)], '/opt/jdk-25/bin/java', '1.17.1', 16, 'amber', true],
  ])('a newer Java the program would pick is not warned about (%#)', (installed, current, minecraft, major, tone, warned) => {
    const advice = javaAdvice(installed, current, paper(minecraft));
    expect(advice.warning?.startsWith(`Minecraft ${minecraft}에는 Java ${major}을 권장합니다.`) ?? false).toBe(warned);
    expect([advice.fit, advice.tone, advice.warning !== null]).toEqual(['권장보다 최신', tone, warned]);
  });

  // A proxy's Java follows the proxy's own version and runs on any newer one: only an older or an
  // unknown Java is warned about, and the warning names the proxy.
  it.each([
    ['velocity', '3.3.0', '/opt/jdk-21/bin/java', '권장보다 최신', 'green', null],
    ['velocity', '3.3.0', '/usr/lib/jvm/java-17/bin/java', '권장', 'green', null],
    ['velocity', '3.3.0', '/opt/jdk-25/bin/java', '권장보다 최신', 'green', null],
    ['velocity', '3.5.0', '/usr/lib/jvm/java-17/bin/java', '버전이 낮음', 'red',
      'Velocity 3.5.0에는 Java 21 이상을 권장합니다. 이보다 낮은 Java로는 서버가 시작되지 않습니다.'],
    ['velocity', '3.3.0', '/somewhere/java', '확인 필요', 'amber',
      'Velocity 3.3.0에는 Java 17 이상을 권장합니다. 이보다 낮은 Java로는 서버가 시작되지 않습니다.'],
    // Waterfall's version reads like a Minecraft version, which would ask for 17 and refuse 25.
    ['waterfall', '1.20.4', '/opt/jdk-25/bin/java', '권장보다 최신', 'green', null],
  ])('%s %s with %s is %s (%s)', (core, version, current, fit, tone, warning) => {
    const installed = [...detected, java('/opt/jdk-25/bin/java', '25.0.1', 25)];
    const advice = javaAdvice(installed, current, { core, coreDisplayName: core, minecraftVersion: version });
    expect([advice.fit, advice.tone, advice.warning]).toEqual([fit, tone, warning]);
  });

  it('offers the suggested Java only when it is not chosen already', () => {
    expect(javaAdvice(detected, 'java', paper('1.21.1')).suggestion?.path).toBe('/opt/jdk-21/bin/java');
    expect(javaAdvice(detected, ' /opt/jdk-21/bin/java', paper('1.21.1')).suggestion).toBeUndefined();
    expect(javaAdvice(detected, 'java', paper('1.16.5')).suggestion).toBeUndefined();
  });

  it('keeps an unknown encoding as the first option', () => {
    expect(encodingOptions('MS949').map((entry) => entry.label)).toEqual(['UTF-8', 'MS949 / CP949', 'Windows-949']);
    expect(encodingOptions('EUC-KR')[0]).toEqual({ value: 'EUC-KR', label: 'EUC-KR' });
  });
});

describe('network and basic settings', () => {
  it.each([
    [{ 'server-port': '25570' }, 25565, '192.168.0.7:25570'],
    [{ 'server-port': ' 25571 ' }, 25565, '192.168.0.7:25571'],
    [{ 'server-port': 'abc' }, 25580, '192.168.0.7:25580'],
    [{ 'server-port': '70000' }, 25580, '192.168.0.7:25580'],
    [{}, 25581, '192.168.0.7:25581'],
    [{}, 0, '192.168.0.7:25565'],
  ])('properties %j with run port %d give %s', (properties, port, address) => {
    expect(serverAddress('192.168.0.7', properties, runtime({ port }))).toBe(address);
  });

  it('sets the basic port in the run settings and as "server-port"', () => {
    const changed = withBasicPort(runtime(), { motd: 'x', 'server-port': '25565' }, 25600);
    expect(changed.runtime.port).toBe(25600);
    expect(changed.properties).toEqual({ motd: 'x', 'server-port': '25600' });
  });

  it('keeps "server-port" while the basic port field shows its error, and holds no port', () => {
    const changed = withBasicPort(runtime(), { 'server-port': '25565' }, NaN);
    expect(changed.runtime.port).toBeNaN();
    expect(changed.properties).toEqual({ 'server-port': '25565' });
  });

  // The save sends only numbers the fields show; a field that shows its error stops it with that error.
  it.each([
    [{}, null],
    [{ ramMb: 1500 }, null],
    [{ ramMb: NaN }, 'RAM: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
    [{ ramMb: 999999 }, 'RAM: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
    [{ port: NaN }, '서버 포트: 1부터 65535 사이의 정수로 입력해 주세요.'],
    [{ ramMb: NaN, port: NaN }, 'RAM: 1024MB부터 32768MB 사이의 정수로 입력해 주세요.'],
  ])('run settings %j: %j', (fields, fault) => {
    expect(runtimeFault(runtime(fields))).toBe(fault);
  });

  it.each([
    ['99999', '25565', PROPERTY_PORT_FAULT],
    ['0', '25565', PROPERTY_PORT_FAULT],
    ['-1', '25565', PROPERTY_PORT_FAULT],
    [' 25570', '25565', PROPERTY_PORT_FAULT],
    ['25570 ', '25565', PROPERTY_PORT_FAULT],
    ['abc', '25565', PROPERTY_PORT_FAULT],
    ['', '25565', PROPERTY_PORT_FAULT],
    ['+25570', '25565', null],
    ['025570', '25565', null],
    ['65535', '25565', null],
    ['1', '25565', null],
    // A held value the user did not change is left to the server.
    ['99999', '99999', null],
  ])('"server-port" %j (held %j) is refused: %j', (value, held, fault) => {
    expect(propertyPortFault({ 'server-port': value }, { 'server-port': held })).toBe(fault);
  });

  it.each([['true', 'true'], ['false', 'false'], ['TRUE', 'false'], ['yes', 'false'], [undefined, 'false']])(
    'yes/no %j shows as %s',
    (value, shown) => expect(yesNoValue(value)).toBe(shown),
  );
});

describe('players', () => {
  const online = (fields: Partial<OnlinePlayers>): OnlinePlayers => ({
    known: true, online: null, maxPlayers: null, players: [], source: 'server_list', checkedAt: '', message: '2명', ...fields,
  });

  it.each([
    [online({ online: 3, maxPlayers: 20 }), '3 / 20명'],
    [online({ online: 2 }), '2명'],
    [online({ players: [{ name: 'a' }, { name: 'b' }] }), '2명'],
    [online({ online: 0, maxPlayers: 10 }), '0 / 10명'],
    [online({ known: false, online: 3 }), '확인할 수 없음'],
  ])('badge of %j is %s', (answer, badge) => {
    expect(onlineBadge(answer)).toBe(badge);
  });

  it('shows the message only when the count is known', () => {
    expect(onlineMessage(online({ message: '서버 콘솔에서 현재 접속자 2명을 확인했습니다.' })))
      .toBe('서버 콘솔에서 현재 접속자 2명을 확인했습니다.');
    expect(onlineMessage(online({ known: false, message: '실패' })))
      .toBe('서버가 응답하지 않거나 접속 인원 정보를 제공하지 않았습니다.');
  });

  it.each([
    [{ x: 10.4, y: 64.5, z: -3.6 }, '좌표: 10 / 65 / -4'],
    [{ x: 0, y: 0, z: 0 }, '좌표: 0 / 0 / 0'],
    [{ x: 1, y: 2 }, null],
    [{ x: '1', y: 2, z: 3 }, null],
    [{ x: 1, y: null, z: 3 }, null],
  ])('coordinates of %j: %s', (place, text) => {
    expect(playerCoordinates({ name: 'Steve', ...place })).toBe(text);
  });
});

describe('the online poll', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('runs at once and every interval, never while the previous run is in flight, and not after stop', async () => {
    let calls = 0;
    let finish: (() => void) | undefined;
    const poll = new Poll(() => {
      calls++;
      return new Promise<void>((resolve) => (finish = resolve));
    }, 3_000);
    poll.start();
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(6_100);
    expect(calls).toBe(1);
    finish!();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(calls).toBe(2);
    finish!();
    poll.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls).toBe(2);
  });
});

describe('content', () => {
  it.each([
    ['paper', [['plugins', true]]],
    ['fabric', [['mods', true]]],
    ['mohist', [['plugins', true], ['mods', true]]],
    ['unknown-core', [['plugins', false]]],
  ])('%s shows %j', (core, sections) => {
    expect(contentSections(core).map((section) => [section.kind, section.supported])).toEqual(sections);
  });

  it.each([
    ['fabric', 'stopped', true],
    ['fabric', 'error', true],
    ['fabric', 'running', false],
    ['fabric', 'starting', false],
    ['forge', 'stopped', false],
  ])('recommended mods for %s while %s: %s', (core, status, allowed) => {
    expect(canInstallRecommendedMods({ core, status })).toBe(allowed);
  });

  const upload = (name: string): PluginUpload => ({ name, bytes: async () => new Uint8Array([name.length]) });

  it('sends only .jar files, one after another', async () => {
    const sent: string[] = [];
    const outcome = await addPlugins(false, [upload('a.jar'), upload('notes.txt'), upload('B.JAR')], async (name) => {
      sent.push(name);
    }, String);
    expect(sent).toEqual(['a.jar', 'B.JAR']);
    expect(outcome).toEqual({ added: 2, text: '2개 플러그인을 plugins 폴더에 추가했습니다.', sent: true });
  });

  it('stops at the first failure with its text, keeping what went before', async () => {
    const sent: string[] = [];
    const send = async (name: string) => {
      if (name === 'b.jar') throw new Error('이미 있는 파일입니다.');
      sent.push(name);
    };
    const text = (reason: unknown) => (reason instanceof Error ? reason.message : '');
    expect(await addPlugins(false, [upload('a.jar'), upload('b.jar'), upload('c.jar')], send, text))
      .toEqual({ added: 1, text: '이미 있는 파일입니다.', sent: true });
    expect(sent).toEqual(['a.jar']);
    expect((await addPlugins(false, [upload('b.jar')], send, () => '')).text).toBe('플러그인 추가에 실패했습니다.');
  });

  it('refuses while running and without jars before sending anything', async () => {
    const send = vi.fn();
    expect((await addPlugins(true, [upload('a.jar')], send, String)).text)
      .toBe('서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.');
    expect((await addPlugins(false, [upload('a.zip')], send, String)).text).toBe('플러그인 .jar 파일만 추가할 수 있습니다.');
    expect(send).not.toHaveBeenCalled();
  });
});

describe('worlds and the map', () => {
  it('reports the import with its dimensions and backup', () => {
    const result = {
      worldName: 'world', sizeBytes: 10, message: '월드를 가져왔습니다.', backupPath: '/srv/a/backups/worlds/import-1',
      importedDimensions: ['overworld', 'nether'],
    };
    expect(worldImportReport(result))
      .toBe('월드를 가져왔습니다. 적용된 차원: overworld, nether · 기존 월드 백업: /srv/a/backups/worlds/import-1');
    expect(worldImportReport({ ...result, backupPath: null, importedDimensions: ['overworld'] }))
      .toBe('월드를 가져왔습니다. 적용된 차원: overworld');
  });

  it('asks naming the server, and says a Paper server\'s world settings go with the world', () => {
    const rest = '현재 월드는 자동으로 backups/worlds에 백업한 뒤 교체합니다. Minecraft 버전이 다르면 첫 실행 때 월드 변환이 진행될 수 있습니다.';
    expect(worldImportQuestion('새 월드', '야생', true)).toBe(
      `"새 월드" 월드를 이 서버에서 사용할까요?\n\n야생 서버의 월드를 바꿉니다. 바뀌는 월드의 Paper 월드 설정은 새 월드로 옮겨집니다.\n${rest}`,
    );
    expect(worldImportQuestion('새 월드', '모드 서버', false)).toBe(`"새 월드" 월드를 이 서버에서 사용할까요?\n\n모드 서버 서버의 월드를 바꿉니다.\n${rest}`);
  });

  const status = (fields: Partial<MapPluginStatus>): MapPluginStatus => ({ ...defaultMapStatus(), ...fields });

  it.each([
    [status({}), 'Quellorin 지도 설치', '지도 플러그인 없음'],
    [status({ installed: true, kind: 'quellorin', pluginName: 'QuellorinMap' }), '지도 업데이트', 'QuellorinMap 감지됨'],
    [status({ installed: true, kind: 'dynmap', pluginName: 'Dynmap' }), null, 'Dynmap 감지됨'],
    [status({ installed: true, kind: 'bluemap', pluginName: null }), null, '지도 플러그인 감지됨'],
  ])('map status %#: button %s, badge %s', (map, button, badge) => {
    expect(mapInstallButton(map)?.label ?? null).toBe(button);
    expect(mapBadge(map)).toBe(badge);
  });
});
