import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QuellorinBridge, UpdateDownloadEvent, UpdateInfo } from '../../lib/bridge';
import { APP_VERSION } from '../../lib/config';
import type { AppUpdateEnvironment, UpdateStopResult } from '../../lib/types';
import { UpdateController, type UpdateDeps } from './updateController';
import { PREFERENCES_KEY } from './updateRules';

const INSTALLED: AppUpdateEnvironment = {
  distributionMode: 'installed', canInstallUpdates: true, signatureConfigured: true,
  updateEndpoint: 'https://x/updates/stable/latest.json', downloadPage: 'https://x/#download',
};

const offer = (version: string, extra: Partial<UpdateInfo> = {}): UpdateInfo => ({
  version, date: '2026-12-01', body: '  변경  ', rawJson: { platforms: { 'linux-x86_64': { size: 400 } } }, ...extra,
});

function setUp(options: {
  offered?: UpdateInfo | null | Error;
  environment?: AppUpdateEnvironment;
  running?: number;
  stop?: UpdateStopResult;
  stored?: string;
  noBridge?: boolean;
  events?: UpdateDownloadEvent[];
} = {}) {
  const calls: string[] = [];
  const store = new Map<string, string>();
  if (options.stored) store.set(PREFERENCES_KEY, options.stored);
  const bridge = {
    appVersion: async () => '2.2.2',
    relaunch: vi.fn(async () => void calls.push('relaunch')),
    updater: {
      check: vi.fn(async () => {
        calls.push('check');
        if (options.offered instanceof Error) throw options.offered.message;
        return options.offered ?? null;
      }),
      download: vi.fn(async (onEvent: (e: UpdateDownloadEvent) => void) => {
        calls.push('download');
        for (const e of options.events ?? [
          { event: 'Started', data: { contentLength: 400 } }, { event: 'Progress', data: { chunkLength: 100 } },
          { event: 'Progress', data: { chunkLength: 300 } }, { event: 'Finished' },
        ] as UpdateDownloadEvent[]) onEvent(e);
      }),
      install: vi.fn(async () => void calls.push('install')),
      close: vi.fn(async () => void calls.push('close')),
    },
  } as unknown as QuellorinBridge;
  let running = options.running ?? 0;
  const deps: UpdateDeps = {
    bridge: () => (options.noBridge ? undefined : bridge),
    getAppUpdateEnvironment: async () => options.environment ?? INSTALLED,
    openAppDownloadPage: async () => void calls.push('open_app_download_page'),
    runningServerCount: async () => running,
    beginAppUpdateInstall: async () => void calls.push('begin_app_update_install'),
    cancelAppUpdateInstall: async () => void calls.push('cancel_app_update_install'),
    stopAllServersForUpdate: async (timeout) => {
      calls.push(`stop_all_servers_for_update ${timeout}`);
      const result = options.stop ?? { stopped: true, remainingServerIds: [], message: '모든 서버를 안전하게 종료했습니다.' };
      if (result.stopped) running = 0;
      return result;
    },
    storage: { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) },
    now: () => Date.now(),
    setTimer: (work, ms) => void setTimeout(work, ms),
  };
  const controller = new UpdateController(deps);
  return { controller, calls, store, bridge };
}

describe('update controller', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-16T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('checks automatically 1,500 ms after start, then not again within 24 hours', async () => {
    const { controller, calls, store } = setUp({ offered: offer('2.3.0') });
    await controller.start();
    expect(controller.snapshot().initialized).toBe(true);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['check']);
    const s = controller.snapshot();
    expect(s.status).toBe('available');
    expect(s.bannerVisible).toBe(true);
    expect(s.message).toBe('새로운 Quellorin 2.3.0 버전을 사용할 수 있습니다.');
    expect(s.availableUpdate).toEqual({ version: '2.3.0', date: '2026-12-01', notes: '변경', size: 400 });
    expect(JSON.parse(store.get(PREFERENCES_KEY)!).lastCheckedAt).toBe('2026-12-16T12:00:01.500Z');

    const again = setUp({ offered: offer('2.3.0'), stored: store.get(PREFERENCES_KEY) });
    // The earlier run's check stands beside the message, which speaks of this run alone.
    expect(again.controller.snapshot().lastCheckedAt).toBe('2026-12-16T12:00:01.500Z');
    expect(again.controller.snapshot().message).toBe('이번 실행에서는 아직 Quellorin 앱 업데이트를 확인하지 않았습니다.');
    expect(s.message).not.toContain('아직');
    await again.controller.start();
    vi.setSystemTime(new Date('2026-12-17T11:59:59Z'));
    await vi.advanceTimersByTimeAsync(2_000);
    expect(again.calls).toEqual([]);
    await again.controller.checkNow();
    expect(again.calls).toEqual(['check']);
  });

  it('without the shell a manual check explains itself and the automatic one does nothing', async () => {
    const { controller } = setUp({ noBridge: true });
    await controller.start();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(controller.snapshot().status).toBe('not_checked');
    expect(controller.snapshot().currentVersion).toBe(APP_VERSION);
    await controller.checkNow();
    expect(controller.snapshot()).toMatchObject({
      status: 'error', errorMessage: '브라우저 미리보기에서는 앱 업데이트를 확인할 수 없습니다.', message: '실제 Quellorin 앱에서 확인해 주세요.',
    });
  });

  it('drops offers that are not newer, not x.y.z, or skipped, and a failure is mapped', async () => {
    const cases: [UpdateInfo | null | Error, string, string][] = [
      [null, 'current', 'Quellorin 2.2.2은(는) 최신 버전입니다.'],
      [offer('2.2.2'), 'current', 'Quellorin 2.2.2은(는) 최신 버전입니다.'],
      [offer('2.3.0-beta'), 'error', '업데이트 버전 정보를 확인할 수 없습니다.'],
      [offer('2.3.0'), 'current', 'Quellorin 2.3.0 버전은 사용자가 건너뛰었습니다.'],
      [new Error('failed to connect to the update server'), 'error', 'Quellorin 앱 업데이트 확인에 실패했습니다.'],
    ];
    for (const [offered, status, message] of cases) {
      const { controller, calls } = setUp({ offered, stored: '{"skippedVersion":"2.3.0"}' });
      await controller.start();
      await controller.checkNow();
      expect(controller.snapshot()).toMatchObject({ status, message, bannerVisible: false, availableUpdate: null });
      if (offered && !(offered instanceof Error)) expect(calls).toContain('close');
    }
    const { controller } = setUp({ offered: new Error('failed to connect') });
    await controller.checkNow();
    expect(controller.snapshot().errorMessage).toBe(
      '인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.');
  });

  it('skipping a version remembers it; a newer one is offered again', async () => {
    const first = setUp({ offered: offer('2.3.0') });
    await first.controller.start();
    await first.controller.checkNow();
    first.controller.skipAvailableVersion();
    expect(first.controller.snapshot()).toMatchObject({ status: 'current', message: 'Quellorin 2.3.0 버전을 건너뛰었습니다.', availableUpdate: null });
    const stored = first.store.get(PREFERENCES_KEY);
    const later = setUp({ offered: offer('2.3.1'), stored });
    await later.controller.start();
    await later.controller.checkNow();
    expect(later.controller.snapshot().status).toBe('available');
  });

  it('downloads with progress, then installs and relaunches when no server runs', async () => {
    const { controller, calls } = setUp({ offered: offer('2.3.0') });
    await controller.start();
    await controller.checkNow();
    const seen: number[] = [];
    controller.subscribe(() => {
      const p = controller.snapshot().progress;
      if (p !== null && seen[seen.length - 1] !== p) seen.push(p);
    });
    await controller.startUpdate();
    expect(seen).toEqual([0, 25, 100]);
    expect(calls).toEqual(['check', 'download', 'begin_app_update_install', 'install', 'relaunch']);
    expect(controller.snapshot()).toMatchObject({ status: 'installing', detailsOpen: true, receivedBytes: 400 });
  });

  it('with a running server the guard opens; stopping them installs without a second begin', async () => {
    const { controller, calls } = setUp({ offered: offer('2.3.0'), running: 2 });
    await controller.start();
    await controller.checkNow();
    await controller.startUpdate();
    expect(controller.snapshot()).toMatchObject({
      serverGuardOpen: true, status: 'ready', message: '실행 중인 서버 2개를 먼저 종료해야 합니다.',
    });
    expect(calls).toEqual(['check', 'download']);
    await controller.stopServersAndInstall();
    expect(calls).toEqual(['check', 'download', 'stop_all_servers_for_update 60', 'install', 'relaunch']);
  });

  it('servers that do not stop end the attempt with the back end message; a failed install cancels', async () => {
    const stop = { stopped: false, remainingServerIds: ['a'], message: '제한 시간 안에 종료되지 않은 서버가 있어 업데이트를 중단했습니다. 서버를 강제 종료하지 않았습니다.' };
    const { controller, calls } = setUp({ offered: offer('2.3.0'), running: 1, stop });
    await controller.start();
    await controller.checkNow();
    await controller.startUpdate();
    await controller.stopServersAndInstall();
    expect(controller.snapshot()).toMatchObject({
      status: 'error', errorMessage: stop.message, message: '서버를 강제로 종료하지 않았으며 업데이트 설치를 취소했습니다.',
    });
    expect(calls).not.toContain('install');

    const failing = setUp({ offered: offer('2.3.0') });
    (failing.bridge.updater.install as ReturnType<typeof vi.fn>).mockRejectedValueOnce('the update signature check failed');
    await failing.controller.start();
    await failing.controller.checkNow();
    await failing.controller.startUpdate();
    expect(failing.calls).toContain('cancel_app_update_install');
    expect(failing.controller.snapshot()).toMatchObject({
      status: 'error',
      errorMessage: '업데이트 서명이 올바르지 않아 설치를 중단했습니다. 기존 앱과 서버 파일은 변경되지 않았습니다.',
      message: 'Quellorin 앱 업데이트를 완료하지 못했습니다. 다시 시도할 수 있습니다.',
    });
  });

  it('refuses to download without a key and sends portable builds to the download page', async () => {
    const unsigned = setUp({ offered: offer('2.3.0'), environment: { ...INSTALLED, signatureConfigured: false } });
    await unsigned.controller.start();
    await unsigned.controller.checkNow();
    await unsigned.controller.startUpdate();
    expect(unsigned.controller.snapshot()).toMatchObject({
      status: 'error', errorMessage: '업데이트 공개 서명키가 아직 등록되지 않아 다운로드와 설치를 차단했습니다.',
    });
    expect(unsigned.calls).toEqual(['check']);

    const portable = setUp({ offered: offer('2.3.0'), environment: { ...INSTALLED, distributionMode: 'portable' } });
    await portable.controller.start();
    await portable.controller.checkNow();
    await portable.controller.startUpdate();
    expect(portable.calls).toEqual(['check', 'open_app_download_page']);
    expect(portable.controller.snapshot().message).toBe('포터블판은 공식 다운로드 페이지에서 새 버전을 직접 받아야 합니다.');
  });

  it('the auto-check toggle is saved with its message', () => {
    const { controller, store } = setUp();
    controller.setAutoCheckEnabled(false);
    expect(controller.snapshot().message).toBe('자동 확인을 껐습니다. 수동 확인은 계속 사용할 수 있습니다.');
    expect(JSON.parse(store.get(PREFERENCES_KEY)!)).toEqual({ autoCheckEnabled: false, lastCheckedAt: null, skippedVersion: null });
  });
});
