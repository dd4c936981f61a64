import { describe, expect, it } from 'vitest';
import {
  javaPageRecommendation, javaRequirement, particleAfter, withParticle,
  allowedServerActions, filterAndSortServers, formatBytes, isJarFileName, javaFitLabel, localRfc3339,
  recommendedJavaMajor, serverNamed, serverStatusLabel, serverStatusTone, suggestedJava,
} from './format';
import type { JavaInstallation, ServerInstance } from './types';

describe('server status', () => {
  it.each([
    ['running', '실행 중', 'green'],
    ['starting', '시작 중', 'amber'],
    ['stopping', '종료 중', 'amber'],
    ['error', '오류', 'red'],
    ['stopped', '꺼짐', 'zinc'],
    ['Running', '꺼짐', 'zinc'],
  ])('%s reads %s (%s)', (status, label, tone) => {
    expect(serverStatusLabel(status)).toBe(label);
    expect(serverStatusTone(status)).toBe(tone);
  });

  it.each([
    ['stopped', false, { start: true, stop: false, restart: false }],
    ['error', false, { start: true, stop: false, restart: false }],
    ['running', false, { start: false, stop: true, restart: true }],
    ['running', true, { start: false, stop: false, restart: false }],
    ['starting', false, { start: false, stop: false, restart: false }],
    ['stopping', false, { start: false, stop: false, restart: false }],
    ['unknown', false, { start: false, stop: false, restart: false }],
  ])('%s (busy %s) allows %o', (status, busy, actions) => {
    expect(allowedServerActions(status, busy)).toEqual(actions);
  });
});

describe('server ordering and filtering', () => {
  const server = (name: string, fields: Partial<ServerInstance> = {}): ServerInstance => ({
    id: name, name, path: '', minecraftVersion: '1.21.1', core: 'paper', coreDisplayName: 'Paper', ramMb: 4096,
    port: 25565, status: 'stopped', createdAt: '2024-01-01T00:00:00+09:00', autoUpdate: false,
    updateNotifications: true, ...fields,
  });
  const servers = [
    server('나', { lastStartedAt: 'garbage' }),
    server('가'),
    server('다', { lastStartedAt: '2024-05-01T10:00:00+09:00', status: 'running' }),
    server('라', { createdAt: '2024-02-01T00:00:00+09:00', status: 'starting', coreDisplayName: 'Fabric' }),
    server('마', { lastStartedAt: '2024-05-01T02:00:00Z', status: 'error', minecraftVersion: '26.1.2' }),
  ];
  const names = (list: ServerInstance[]) => list.map((s) => s.name);

  it('orders by last start, then creation, then Korean name', () => {
    // 02:00Z is 11:00 in +09:00, so it is newer than 10:00+09:00.
    expect(names(filterAndSortServers(servers))).toEqual(['마', '다', '라', '가', '나']);
  });

  it.each([
    ['running', ['다']],
    ['transitioning', ['라']],
    ['error', ['마']],
    ['stopped', ['가', '나']],
  ] as const)('filters %s', (filter, expected) => {
    expect(names(filterAndSortServers(servers, filter))).toEqual(expected);
  });

  it('searches name, core and version together', () => {
    expect(names(filterAndSortServers(servers, 'all', 'FABRIC'))).toEqual(['라']);
    expect(names(filterAndSortServers(servers, 'all', '26.1'))).toEqual(['마']);
    expect(names(filterAndSortServers(servers, 'all', 'paper 1.21'))).toEqual(['다', '가', '나']);
  });

  it('leaves the given list alone', () => {
    const before = names(servers);
    filterAndSortServers(servers);
    expect(names(servers)).toEqual(before);
  });
});

describe('Java advice', () => {
  it.each([
    ['26.1.2', 25], ['1.21.11', 21], ['1.21', 21], ['1.20.5', 21], ['1.20.4', 17], ['1.18', 17],
    ['1.17.1', 16], ['1.16.5', 8], ['', 8], ['3.4.0', 21],
  ])('%s recommends Java %i', (version, major) => {
    expect(recommendedJavaMajor(version)).toBe(major);
  });

  // The back end's start and creation judge by the same rule (its Java tests hold the same table).
  it.each([
    ['paper', '1.20.4', 17, 21], ['fabric', '1.16.5', 8, 17], ['purpur', '26.1', 25, null], ['custom', '1.21.4', 21, 25],
    ['velocity', '3.3.0', 17, null], ['velocity', '3.4.0-SNAPSHOT', 17, null], ['velocity', '3.2.0', 11, null],
    ['velocity', '3.0.0', 11, null], ['velocity', '3.5.0', 21, null], ['velocity', '4.3.0', 21, null],
    ['velocity', '1.1.9', 8, null], ['velocity', '', 8, null], ['waterfall', '1.20.4', 8, null], ['waterfall', '1.21', 8, null],
  ])('%s %s needs Java %i, up to %s', (core, minecraftVersion, major, newest) => {
    expect(javaRequirement({ core, minecraftVersion })).toEqual({ major, newest });
  });

  it.each([
    [null, '확인 필요'], [21, '권장'], [17, '버전이 낮음'], [25, '권장보다 최신'],
  ])('Java %s against 21 is %s', (major, label) => {
    expect(javaFitLabel(21, major)).toBe(label);
  });

  it('suggests a named installation of the recommended major, the shorter path first', () => {
    const java = (path: string, majorVersion: number): JavaInstallation =>
      ({ path, version: String(majorVersion), majorVersion, vendor: null, recommended: false });
    const found = [
      java('java', 21),
      java('C:/ProgramData/Oracle/Java/JavaPath/java.exe', 21),
      java('/usr/lib/jvm/java-21-openjdk-amd64/bin/java', 21),
      java('/opt/jdk-21/bin/java', 21),
      java('/opt/j17/bin/java', 17),
    ];
    expect(suggestedJava(found, 21)?.path).toBe('/opt/jdk-21/bin/java');
    expect(suggestedJava(found.slice(0, 2), 21)?.path).toBe('java');
    // The alternatives link is as generic as the bare name, however short.
    expect(suggestedJava([java('/usr/bin/java', 17), java('/bin/java', 17), java('/usr/lib/jvm/j17/bin/java', 17)], 17)?.path)
      .toBe('/usr/lib/jvm/j17/bin/java');
    expect(suggestedJava(found, 8)).toBeUndefined();
  });
});

describe('formats', () => {
  it.each([
    [0, '0 B'], [-5, '0 B'], [Number.NaN, '0 B'], [512, '512 B'], [1024, '1.0 KB'], [1536, '1.5 KB'],
    [10 * 1024, '10 KB'], [1023 * 1024, '1023 KB'], [5.25 * 1024 ** 3, '5.3 GB'], [3 * 1024 ** 4, '3072 GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('goes up to TB on request', () => {
    expect(formatBytes(3 * 1024 ** 4, { terabytes: true })).toBe('3.0 TB');
  });

  it.each([['server.jar', true], ['SERVER.JAR', true], ['server.zip', false], ['jar', false]])(
    '%s is a JAR: %s',
    (name, jar) => expect(isJarFileName(name)).toBe(jar),
  );

  it('writes local time with its offset', () => {
    const date = new Date('2025-03-04T05:06:07.089Z');
    const text = localRfc3339(date);
    expect(text).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$/);
    expect(Date.parse(text)).toBe(date.getTime());
  });
});

describe('a server named in a sentence', () => {
  it.each([
    ['야생', '야생 서버'],
    ['퍼퍼 서버', '퍼퍼 서버'],
    ['우리서버', '우리서버'],
    ['서버 모음 1', '서버 모음 1 서버'],
    ['', ' 서버'],
  ])('%s reads as %s', (name, named) => {
    expect(serverNamed(name)).toBe(named);
  });
});

describe('a particle after a word', () => {
  it.each([
    ['25566', 'direction', '으로'], ['25565', 'direction', '로'], ['25567', 'direction', '로'], ['25570', 'direction', '으로'],
    ['70000', 'topic', '은'], ['0', 'topic', '은'], ['25565 ', 'topic', '는'], ['abc', 'topic', '는'],
    ['xml', 'direction', '로'], ['bin', 'object', '을'], ['월드', 'object', '를'], ['파일', 'direction', '로'],
    ['백업', 'direction', '으로'], ['서버', 'subject', '가'], ['', 'direction', '(으)로'], ['?!', 'topic', '은(는)'],
  ] as const)('"%s" takes the %s particle %s', (word, particle, expected) => {
    expect(particleAfter(word, particle)).toBe(expected);
  });

  it('joins a number and its particle', () => {
    expect(withParticle(25566, 'direction')).toBe('25566으로');
  });
});

describe('the Java page\'s mark', () => {
  it('marks a Java by the rule of the servers\' settings, naming the servers', () => {
    const servers = [
      { name: '야생', core: 'paper', minecraftVersion: '1.20.4' }, { name: '로비', core: 'paper', minecraftVersion: '1.21.1' },
      { name: '옛날', core: 'paper', minecraftVersion: '1.20.1' }, { name: '프록시', core: 'velocity', minecraftVersion: '3.3.0' },
    ];
    // The back end marks every Java from 21 up; the server settings recommend by Minecraft version,
    // a proxy's by its own.
    expect(javaPageRecommendation({ majorVersion: 17, recommended: false }, servers)).toBe('Java 17 권장 · 야생, 옛날, 프록시');
    expect(javaPageRecommendation({ majorVersion: 8, recommended: false }, servers)).toBeNull();
    expect(javaPageRecommendation({ majorVersion: 21, recommended: true }, servers)).toBe('Java 21 권장 · 로비');
    expect(javaPageRecommendation({ majorVersion: 25, recommended: true }, servers)).toBeNull();
    expect(javaPageRecommendation({ majorVersion: 21, recommended: true }, [])).toBe('Java 21 권장');
    expect(javaPageRecommendation({ majorVersion: 17, recommended: false }, [])).toBeNull();
  });
});
