import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, CommandError, COMMAND_FAILED_TEXT, PREVIEW_DELAY_MS, uploadFile } from './api';
import { DISCORD_INVITE_URL } from './config';
import { installFakeBridge } from '../testing/fakeBridge';

type AnyMethod = (...args: unknown[]) => Promise<unknown>;
const method = (name: string) => (api as unknown as Record<string, AnyMethod>)[name];
const snake = (name: string) => name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('browser preview', () => {
  beforeEach(() => vi.useFakeTimers());

  async function settle<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown }> {
    const outcome = promise.then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    await vi.advanceTimersByTimeAsync(PREVIEW_DELAY_MS);
    return outcome;
  }

  it('answers only after 120 ms', async () => {
    let done = false;
    const pending = api.listServers().then((list) => {
      done = true;
      return list;
    });
    await vi.advanceTimersByTimeAsync(119);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(await pending).toEqual([]);
  });

  it.each([
    ['listServers', [], []],
    ['readConsoleLog', ['s'], []],
    ['listBackups', ['s'], []],
    ['runningServerCount', [], 0],
    ['exitAppCompletely', [], true],
    ['selectWorldFolder', [], null],
    ['readLatestLogText', ['s'], '브라우저 미리보기에서는 실제 로그를 읽지 않습니다.'],
    ['stopAllServersForUpdate', [], {
      stopped: true, remainingServerIds: [], message: '브라우저 미리보기에서는 실행 중인 서버가 없습니다.',
    }],
    ['getClosePolicy', [], { activeScheduleCount: 0, runningServerCount: 0, shouldMinimizeToTray: false, warning: null }],
    ['getAppUpdateEnvironment', [], {
      distributionMode: 'portable',
      canInstallUpdates: false,
      signatureConfigured: false,
      updateEndpoint: 'https://quellorin.app/updates/stable/latest.json',
      downloadPage: 'https://quellorin.app/#download',
    }],
    ['listCoreVersions', ['velocity'], {
      versions: ['3.4.0', '3.3.0', '3.2.0'],
      latest: '3.4.0',
      source: '브라우저 미리보기 기본값',
      message: '실행 파일에서는 코어 공식 API에서 버전을 불러옵니다.',
    }],
  ])('%s answers its preview value', async (name, args, expected) => {
    expect(await settle(method(name)(...args))).toEqual({ value: expected });
  });

  it('gives market game versions, properties, map and anti-xray previews', async () => {
    const versions = (await settle(api.listMarketGameVersions())).value!;
    expect(versions.slice(0, 5)).toEqual(['26.2', '26.1.2', '26.1.1', '26.1', '1.21.11']);
    expect(versions.at(-1)).toBe('1.18');

    const properties = (await settle(api.readServerProperties('s'))).value;
    expect(properties).toMatchObject({ 'server-port': '25565', motd: 'Quellorin 서버', 'max-players': '20' });

    const map = (await settle(api.readDynmapStatus('s'))).value!;
    expect(map).toMatchObject({ installed: false, kind: 'none', port: 8124, localUrl: 'http://127.0.0.1:8124/' });
    expect(map.lanUrl).toBe(map.localUrl);

    const antiXray = (await settle(api.readAntiXrayConfig('s'))).value!;
    expect(antiXray.config.hiddenBlocks).toHaveLength(19);
  });

  it('stamps online players with the current local time', async () => {
    vi.setSystemTime(new Date('2025-03-04T05:06:07.089Z'));
    const value = (await settle(api.getOnlinePlayers('s'))).value!;
    expect(value.known).toBe(false);
    expect(Date.parse(value.checkedAt)).toBe(Date.parse('2025-03-04T05:06:07.089Z') + PREVIEW_DELAY_MS);
    expect(value.checkedAt).toMatch(/[+-]\d\d:\d\d$/);
  });

  it('opens the community link in a new tab without opener or referrer', async () => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    expect(await settle(api.openDiscordCommunity())).toEqual({ value: true });
    expect(open).toHaveBeenCalledWith(DISCORD_INVITE_URL, '_blank', 'noopener,noreferrer');
  });

  it.each([
    ['deleteServer', '서버 삭제'], ['createServer', '서버 생성'], ['startServer', '서버 시작'],
    ['stopServer', '서버 종료'], ['restartServer', '서버 재시작'], ['stopAllServers', '전체 서버 종료'],
    ['beginAppUpdateInstall', '앱 업데이트 설치'], ['cancelAppUpdateInstall', '앱 업데이트 취소'],
    ['sendCommand', '콘솔 명령 전송'], ['downloadCore', '서버 코어 다운로드'],
    ['checkCoreUpdate', '서버 코어 업데이트 확인'], ['updateCore', '서버 코어 업데이트'],
    ['rollbackCore', '서버 코어 롤백'], ['installMods', '추천 모드 설치'], ['removeMod', '모드 삭제'],
    ['searchMarketItems', '마켓 검색'], ['installMarketItem', '마켓 항목 설치'],
    ['createModpackServer', '모드팩 서버 생성'], ['removeMarketItem', '마켓 항목 제거'],
    ['addPluginFromPath', '플러그인 추가'], ['addPluginFile', '플러그인 추가'], ['removePlugin', '플러그인 삭제'],
    ['saveRuntimeConfig', '실행 설정 저장'], ['saveServerProperties', '서버 프로퍼티 저장'],
    ['saveAntiXrayConfig', '안티 엑스레이 설정 저장'], ['openAntiXrayConfig', '안티 엑스레이 설정 파일 열기'],
    ['importWorld', '월드 가져오기'], ['openDynmapMap', '실시간 지도 열기'], ['installDynmapPlugin', 'QuellorinMap 설치'],
    ['openServerPath', '서버 폴더 열기'], ['applyDiagnosticFix', '진단 자동 해결'], ['checkPort', '포트 검사'], ['checkStartPort', '포트 검사'],
    ['getLanIp', '내부 IP 확인'], ['createBackup', '백업 생성'], ['restoreBackup', '백업 복원'],
  ])('%s is desktop-only (%s)', async (name, label) => {
    if (name === 'createServer') {
      // The form's JAR goes ahead of the creation, and fails as the creation would.
      const upload = (await settle(uploadFile(new Blob(['x']), label))).error as Error;
      expect(upload).toBeInstanceOf(CommandError);
      expect(upload.message).toBe(`${label} 기능은 Quellorin 데스크톱 앱에서만 사용할 수 있습니다.`);
    }
    const error = (await settle(method(name)('s', 'x', []))).error as Error;
    expect(error).toBeInstanceOf(CommandError);
    expect(error.message).toBe(`${label} 기능은 Quellorin 데스크톱 앱에서만 사용할 수 있습니다.`);
  });
});

describe('inside the shell', () => {
  it('has one method per command, each sending its command in snake case', async () => {
    const bridge = installFakeBridge();
    const names = Object.keys(api);
    expect(names).toHaveLength(71);
    for (const name of names) await method(name)('s', 'x', []);
    expect(bridge.calls.map((call) => call.command)).toEqual(names.map(snake));
  });

  it.each([
    ['deleteServer', ['s1'], { serverId: 's1', deleteFiles: false }],
    ['deleteServer', ['s1', true], { serverId: 's1', deleteFiles: true }],
    ['listBackups', ['s1'], { serverId: 's1', showsNotice: true }],
    ['listBackups', ['s1', false], { serverId: 's1', showsNotice: false }],
    ['stopAllServersForUpdate', [], { timeoutSeconds: 60 }],
    ['readConsoleLog', ['s1'], { serverId: 's1', maxLines: 800 }],
    ['readLatestLogText', ['s1'], { serverId: 's1', maxLines: 160 }],
    ['openServerPath', ['s1'], { serverId: 's1', target: 'root' }],
    ['exitAppCompletely', [], { confirmActiveSchedules: false }],
    ['sendCommand', ['s1', 'say hi'], { serverId: 's1', commandLine: 'say hi' }],
    ['checkPort', [25565], { port: 25565 }],
    ['checkStartPort', ['s1'], { serverId: 's1' }],
    ['listServers', [], {}],
    ['startServer', ['s1'], { serverId: 's1' }],
    ['createServer', [{ name: 'n' }], { request: { name: 'n' } }],
    ['saveServerProperties', ['s1', { motd: 'm' }], { serverId: 's1', payload: { properties: { motd: 'm' } } }],
    ['searchMarketItems', ['s1', '1.21.1', 'map', 'plugin', ['utility'], 'relevance'], {
      request: {
        serverId: 's1', gameVersion: '1.21.1', query: 'map', kind: 'plugin', categories: ['utility'],
        sort: 'relevance', offset: 0, limit: 20,
      },
    }],
    ['addPluginFile', ['s1', 'a.jar', new Uint8Array([0, 127, 255])], { serverId: 's1', fileName: 'a.jar', bytes: [0, 127, 255] }],
    ['createServer', [{ name: 'n', externalJarBytes: new Uint8Array([80, 75, 0]) }], {
      request: { name: 'n', externalJarBytes: [80, 75, 0] },
    }],
  ])('%s sends its arguments', async (name, args, expected) => {
    const bridge = installFakeBridge();
    await method(name)(...args);
    expect(bridge.calls[0].args).toEqual(expected);
  });

  it('returns the reply untouched and never waits for the preview delay', async () => {
    vi.useFakeTimers();
    installFakeBridge(() => [{ id: 'a' }]);
    expect(await api.listServers()).toEqual([{ id: 'a' }]);
  });

  it.each([
    ['a text', '서버를 찾을 수 없습니다.', '서버를 찾을 수 없습니다.'],
    ['an Error', new Error('디스크 오류'), '디스크 오류'],
    ['an object with a message', { message: 'bad' }, 'bad'],
    ['a number', 42, '42'],
    ['an empty text', '', COMMAND_FAILED_TEXT],
    ['an Error without message', new Error(''), COMMAND_FAILED_TEXT],
    ['nothing', undefined, COMMAND_FAILED_TEXT],
  ])('a rejection with %s fails with its text', async (_, reason, text) => {
    installFakeBridge(() => Promise.reject(reason));
    const error = (await api.startServer('s').catch((e: unknown) => e)) as CommandError;
    expect(error).toBeInstanceOf(CommandError);
    expect(error.message).toBe(text);
    expect(error.cause).toBe(reason);
  });

  it('hands a file to the shell\'s upload and answers its path, or fails with the shell\'s text', async () => {
    const bridge = installFakeBridge();
    const file = new Blob(['PK']);
    expect(await uploadFile(file, '서버 생성')).toBe('/uploads/1.jar');
    expect(bridge.uploads).toEqual([file]);
    expect(bridge.calls).toEqual([]);
    bridge.upload = () => Promise.reject('JAR 압축 해제 크기가 안전 한도를 초과합니다.');
    const error = (await uploadFile(file, '서버 생성').catch((e: unknown) => e)) as CommandError;
    expect(error).toBeInstanceOf(CommandError);
    expect(error.message).toBe('JAR 압축 해제 크기가 안전 한도를 초과합니다.');
  });
});
