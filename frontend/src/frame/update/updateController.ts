// The page's one update controller: checks the signed feed through the shell's updater, keeps
// what the banner, the settings panel and the details dialog show, and drives an installation:
// download and signature check, a polite stop of every running server, install, restart. Servers
// are never killed for an update: when they do not stop in time the update is abandoned.

import type { QuellorinBridge } from '../../lib/bridge';
import { APP_VERSION, DOWNLOAD_PAGE, UPDATE_ENDPOINT } from '../../lib/config';
import { rejectionText } from '../../lib/errors';
import type { AppUpdateEnvironment, UpdateStopResult } from '../../lib/types';
import {
  automaticCheckDue, BUSY_STATUSES, compareStrictVersions, mapUpdateError, offeredSize, parsePreferences,
  PREFERENCES_KEY, progressPercent, type UpdatePreferences, type UpdateStatus,
} from './updateRules';

// What the page says of itself when the shell cannot say it (the browser preview).
export const FALLBACK_VERSION = APP_VERSION;
export const AUTO_CHECK_DELAY_MS = 1_500;
const CHECK_TIMEOUT_MS = 12_000;
const DOWNLOAD_TIMEOUT_MS = 120_000;

export interface AvailableUpdate {
  version: string;
  date: string | null;
  notes: string;
  size: number | null;
}

export interface UpdateState {
  initialized: boolean;
  currentVersion: string;
  status: UpdateStatus;
  lastCheckedAt: string | null;
  autoCheckEnabled: boolean;
  skippedVersion: string | null;
  availableUpdate: AvailableUpdate | null;
  receivedBytes: number;
  totalBytes: number | null;
  progress: number | null;
  message: string;
  errorMessage: string | null;
  bannerVisible: boolean;
  detailsOpen: boolean;
  serverGuardOpen: boolean;
  environment: AppUpdateEnvironment;
  busy: boolean;
}

export interface UpdateDeps {
  bridge(): QuellorinBridge | undefined;
  getAppUpdateEnvironment(): Promise<AppUpdateEnvironment>;
  openAppDownloadPage(): Promise<unknown>;
  runningServerCount(): Promise<number>;
  beginAppUpdateInstall(): Promise<unknown>;
  cancelAppUpdateInstall(): Promise<unknown>;
  stopAllServersForUpdate(timeoutSeconds: number): Promise<UpdateStopResult>;
  storage: { getItem(key: string): string | null; setItem(key: string, value: string): void } | null;
  now(): number;
  setTimer(work: () => void, ms: number): void;
}

export const FALLBACK_ENVIRONMENT: AppUpdateEnvironment = {
  distributionMode: 'portable',
  canInstallUpdates: false,
  signatureConfigured: false,
  updateEndpoint: UPDATE_ENDPOINT,
  downloadPage: DOWNLOAD_PAGE,
};

const NO_NOTES = '이번 버전의 변경사항이 제공되지 않았습니다.';
const latestMessage = (version: string) => `Quellorin ${version}은(는) 최신 버전입니다.`;

export class UpdateController {
  private state: UpdateState;
  private listeners = new Set<() => void>();
  // The updater holds an offer (released through close()); its package was downloaded.
  private handleHeld = false;
  private downloaded = false;
  private installBegun = false;
  private actionRunning = false;
  private checking = false;

  constructor(private deps: UpdateDeps) {
    const preferences = this.readPreferences();
    this.state = {
      initialized: false,
      currentVersion: FALLBACK_VERSION,
      status: 'not_checked',
      lastCheckedAt: preferences.lastCheckedAt,
      autoCheckEnabled: preferences.autoCheckEnabled,
      skippedVersion: preferences.skippedVersion,
      availableUpdate: null,
      receivedBytes: 0,
      totalBytes: null,
      progress: null,
      // A check of an earlier run stands beside this message: it speaks of this run alone then.
      message: preferences.lastCheckedAt
        ? '이번 실행에서는 아직 Quellorin 앱 업데이트를 확인하지 않았습니다.'
        : '아직 Quellorin 앱 업데이트를 확인하지 않았습니다.',
      errorMessage: null,
      bannerVisible: false,
      detailsOpen: false,
      serverGuardOpen: false,
      environment: FALLBACK_ENVIRONMENT,
      busy: false,
    };
  }

  snapshot(): UpdateState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<UpdateState>) {
    const next = { ...this.state, ...change };
    next.busy = BUSY_STATUSES.includes(next.status);
    next.progress = progressPercent(next.receivedBytes, next.totalBytes);
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private readPreferences(): UpdatePreferences {
    try {
      return parsePreferences(this.deps.storage?.getItem(PREFERENCES_KEY) ?? null);
    } catch {
      return parsePreferences(null);
    }
  }

  private savePreferences() {
    const { autoCheckEnabled, lastCheckedAt, skippedVersion } = this.state;
    try {
      this.deps.storage?.setItem(PREFERENCES_KEY, JSON.stringify({ autoCheckEnabled, lastCheckedAt, skippedVersion }));
    } catch {
      // A page without storage keeps its preferences for this run only.
    }
  }

  private releaseHandle() {
    if (!this.handleHeld) return;
    this.handleHeld = false;
    this.downloaded = false;
    void this.deps.bridge()?.updater.close().catch(() => {});
  }

  async start() {
    let currentVersion = FALLBACK_VERSION;
    const bridge = this.deps.bridge();
    if (bridge) {
      try {
        currentVersion = (await bridge.appVersion()) || FALLBACK_VERSION;
      } catch {
        currentVersion = FALLBACK_VERSION;
      }
    }
    let environment = FALLBACK_ENVIRONMENT;
    try {
      environment = await this.deps.getAppUpdateEnvironment();
    } catch {
      environment = FALLBACK_ENVIRONMENT;
    }
    this.set({ currentVersion, environment, initialized: true });
    this.deps.setTimer(() => void this.check(false), AUTO_CHECK_DELAY_MS);
  }

  checkNow() {
    return this.check(true);
  }

  async check(manual: boolean) {
    if (this.checking || this.actionRunning || this.state.busy) return;
    if (!manual && !automaticCheckDue(this.state, this.deps.now())) return;
    const bridge = this.deps.bridge();
    if (!bridge) {
      if (manual) {
        this.set({
          status: 'error',
          errorMessage: '브라우저 미리보기에서는 앱 업데이트를 확인할 수 없습니다.',
          message: '실제 Quellorin 앱에서 확인해 주세요.',
        });
      }
      return;
    }
    this.checking = true;
    this.set({
      status: 'checking',
      errorMessage: null,
      message: '안정 버전 채널에서 Quellorin 앱 업데이트를 확인하고 있습니다.',
      lastCheckedAt: new Date(this.deps.now()).toISOString(),
    });
    this.savePreferences();
    if (!this.downloaded) this.releaseHandle();
    const dropped = { availableUpdate: null, bannerVisible: false };
    try {
      const offer = await bridge.updater.check({ timeout: CHECK_TIMEOUT_MS });
      if (!offer) {
        this.set({ ...dropped, status: 'current', message: latestMessage(this.state.currentVersion) });
        return;
      }
      this.handleHeld = true;
      this.downloaded = false;
      const order = compareStrictVersions(offer.version, this.state.currentVersion);
      if (order === null) {
        this.releaseHandle();
        this.set({
          ...dropped,
          status: 'error',
          errorMessage: '안정 버전 형식이 아닌 업데이트 응답을 거부했습니다.',
          message: '업데이트 버전 정보를 확인할 수 없습니다.',
        });
        return;
      }
      if (order <= 0) {
        this.releaseHandle();
        this.set({ ...dropped, status: 'current', message: latestMessage(this.state.currentVersion) });
        return;
      }
      if (offer.version.trim() === this.state.skippedVersion) {
        this.releaseHandle();
        this.set({ ...dropped, status: 'current', message: `Quellorin ${offer.version} 버전은 사용자가 건너뛰었습니다.` });
        return;
      }
      const size = offeredSize(offer.rawJson);
      this.set({
        availableUpdate: { version: offer.version, date: offer.date ?? null, notes: offer.body?.trim() || NO_NOTES, size },
        receivedBytes: 0,
        totalBytes: size,
        status: 'available',
        bannerVisible: true,
        message: `새로운 Quellorin ${offer.version} 버전을 사용할 수 있습니다.`,
      });
    } catch (reason) {
      this.set({ status: 'error', errorMessage: mapUpdateError(rejectionText(reason)), message: 'Quellorin 앱 업데이트 확인에 실패했습니다.' });
    } finally {
      this.checking = false;
    }
  }

  setAutoCheckEnabled(enabled: boolean) {
    this.set({
      autoCheckEnabled: enabled,
      message: enabled ? '24시간마다 자동 확인합니다.' : '자동 확인을 껐습니다. 수동 확인은 계속 사용할 수 있습니다.',
    });
    this.savePreferences();
  }

  showDetails() {
    this.set({ detailsOpen: true });
  }

  hideDetails() {
    if (this.state.status === 'installing') return;
    this.set({ detailsOpen: false });
  }

  remindLater() {
    this.set({
      bannerVisible: false,
      detailsOpen: false,
      serverGuardOpen: false,
      message: '이번 실행에서는 업데이트 알림을 닫았습니다.',
    });
  }

  skipAvailableVersion() {
    const offered = this.state.availableUpdate;
    if (this.actionRunning || this.state.busy || !offered) return;
    this.handleHeld = true;  // released below whatever it held
    this.releaseHandle();
    this.set({
      skippedVersion: offered.version,
      bannerVisible: false,
      detailsOpen: false,
      availableUpdate: null,
      status: 'current',
      message: `Quellorin ${offered.version} 버전을 건너뛰었습니다.`,
    });
    this.savePreferences();
  }

  cancelServerGuard() {
    this.set({
      serverGuardOpen: false,
      message: '업데이트 설치를 미뤘습니다. 다운로드한 파일은 Quellorin이 종료될 때 안전하게 정리됩니다.',
    });
  }

  private async cancelStep() {
    if (!this.installBegun) return;
    this.installBegun = false;
    try {
      await this.deps.cancelAppUpdateInstall();
    } catch {
      // The back end's phase is left to its next cancel.
    }
  }

  async startUpdate() {
    if (this.actionRunning || this.checking || this.state.busy || !this.state.availableUpdate) return;
    if (this.state.status === 'error' && !this.handleHeld) {
      await this.check(true);
      return;
    }
    const { environment } = this.state;
    if (environment.distributionMode === 'portable' || !environment.canInstallUpdates) {
      this.set({ message: '포터블판은 공식 다운로드 페이지에서 새 버전을 직접 받아야 합니다.' });
      try {
        await this.deps.openAppDownloadPage();
      } catch (reason) {
        this.set({ status: 'error', errorMessage: mapUpdateError(rejectionText(reason)) });
      }
      return;
    }
    if (!environment.signatureConfigured) {
      this.set({
        status: 'error',
        errorMessage: '업데이트 공개 서명키가 아직 등록되지 않아 다운로드와 설치를 차단했습니다.',
        message: '배포자가 공개키를 등록한 빌드가 필요합니다.',
      });
      return;
    }
    this.actionRunning = true;
    try {
      this.set({ detailsOpen: true, errorMessage: null });
      if (!this.downloaded) await this.download();
      await this.install(false);
    } catch (reason) {
      await this.cancelStep();
      this.set({
        status: 'error',
        errorMessage: mapUpdateError(rejectionText(reason)),
        message: 'Quellorin 앱 업데이트를 완료하지 못했습니다. 다시 시도할 수 있습니다.',
      });
      if (!this.downloaded) this.releaseHandle();
    } finally {
      this.actionRunning = false;
    }
  }

  private async download() {
    const bridge = this.deps.bridge();
    if (!bridge) throw new Error('Quellorin bridge unavailable');
    const known = this.state.availableUpdate?.size ?? null;
    this.set({ status: 'downloading', receivedBytes: 0, totalBytes: known, message: 'Quellorin 앱 업데이트를 다운로드하고 있습니다.' });
    let sum = 0;
    await bridge.updater.download(
      (event) => {
        if (event.event === 'Started') {
          const length = event.data?.contentLength;
          if (typeof length === 'number' && length > 0) this.set({ totalBytes: length });
        } else if (event.event === 'Progress') {
          sum += event.data.chunkLength;
          this.set({ receivedBytes: this.state.receivedBytes + event.data.chunkLength });
        } else if (event.event === 'Finished') {
          this.set({ status: 'verifying', message: '다운로드한 업데이트의 전자서명을 확인하고 있습니다.' });
        }
      },
      { timeout: DOWNLOAD_TIMEOUT_MS },
    );
    this.downloaded = true;
    this.handleHeld = true;
    this.set({ receivedBytes: this.state.totalBytes ?? sum, status: 'ready', message: '업데이트 설치를 준비했습니다.' });
  }

  private async install(serversStopped: boolean) {
    if (!this.downloaded) throw new Error('설치할 업데이트가 준비되지 않았습니다.');
    const { environment } = this.state;
    if (!environment.canInstallUpdates || environment.distributionMode === 'portable') throw new Error('portable');
    if (!environment.signatureConfigured) throw new Error('public key is not configured');
    const running = await this.deps.runningServerCount();
    if (running > 0) {
      this.set({
        serverGuardOpen: true,
        detailsOpen: true,
        status: 'ready',
        message: `실행 중인 서버 ${running}개를 먼저 종료해야 합니다.`,
      });
      return;
    }
    if (!serversStopped) await this.deps.beginAppUpdateInstall();
    this.installBegun = true;
    this.set({ status: 'installing', message: '서명이 확인된 Quellorin 업데이트를 설치하고 있습니다.' });
    const bridge = this.deps.bridge();
    if (!bridge) throw new Error('Quellorin bridge unavailable');
    await bridge.updater.install();
    try {
      await bridge.relaunch();
    } catch (reason) {
      throw new Error(`업데이트 설치 후 Quellorin 재실행에 실패했습니다: ${rejectionText(reason)}`);
    }
  }

  async stopServersAndInstall() {
    if (this.actionRunning) return;
    this.actionRunning = true;
    this.set({ serverGuardOpen: false, status: 'ready', message: '실행 중인 서버에 정상 종료 명령을 보내고 기다리고 있습니다.', errorMessage: null });
    try {
      const result = await this.deps.stopAllServersForUpdate(60);
      if (!result.stopped) {
        this.set({
          status: 'error',
          errorMessage: result.message,
          message: '서버를 강제로 종료하지 않았으며 업데이트 설치를 취소했습니다.',
        });
        return;
      }
      this.installBegun = true;
      await this.install(true);
    } catch (reason) {
      await this.cancelStep();
      this.set({ status: 'error', errorMessage: mapUpdateError(rejectionText(reason)), message: '서버 보호 절차 중 업데이트를 중단했습니다.' });
    } finally {
      this.actionRunning = false;
    }
  }

  // The page goes away: a held offer is let go unless an update action runs.
  dispose() {
    if (!this.actionRunning) this.releaseHandle();
  }
}
