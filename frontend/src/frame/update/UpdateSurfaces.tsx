// The update surfaces: the banner above every screen, the details dialog, and the settings panel.
// Everything from the feed is shown as text.

import { Dialog } from '../../components/Dialog';
import { Badge, Button } from '../../components/ui';
import { formatUpdateBytes, noteLines, STATUS_LABELS } from './updateRules';
import { useUpdate } from './useUpdate';

export function UpdateBanner() {
  const [state, controller] = useUpdate();
  if (!state.bannerVisible || !state.availableUpdate) return null;
  const portable = state.environment.distributionMode === 'portable';
  return (
    <div className="mx-6 mt-4 flex flex-wrap items-center gap-3 rounded-xl border border-primary/40 bg-card-strong px-4 py-3" data-testid="update-banner">
      <span className="flex-1 text-sm">새로운 Quellorin {state.availableUpdate.version} 버전을 사용할 수 있습니다.</span>
      <Button onClick={() => controller.showDetails()}>변경사항 보기</Button>
      <Button variant="ghost" onClick={() => controller.remindLater()}>나중에</Button>
      <Button variant="primary" disabled={state.busy} onClick={() => void controller.startUpdate()}>
        {portable ? '새 버전 다운로드' : '업데이트'}
      </Button>
    </div>
  );
}

function primaryLabel(portable: boolean, status: string): string {
  if (portable) return '새 버전 다운로드';
  if (status === 'ready') return '업데이트 설치';
  if (status === 'error') return '다시 시도';
  return '다운로드 및 업데이트';
}

export function UpdateDetailsDialog() {
  const [state, controller] = useUpdate();
  const offered = state.availableUpdate;
  if (!state.detailsOpen || !offered) return null;
  const lines = noteLines(offered.notes);
  const portable = state.environment.distributionMode === 'portable';
  const showProgress = offered.size !== null || state.status === 'downloading' || state.status === 'verifying';
  const total = state.totalBytes ?? offered.size;
  return (
    <Dialog label="QUELLORIN 앱 업데이트" className="max-w-xl overflow-y-auto bg-card-strong p-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <p className="text-xs font-semibold tracking-wide text-primary">QUELLORIN 앱 업데이트</p>
          <h2 className="text-xl font-semibold">Quellorin {offered.version}</h2>
          <p className="text-sm text-text-muted">배포 날짜 {offered.date ?? ''}</p>
        </div>
        <Button variant="ghost" aria-label="닫기" disabled={state.status === 'installing'} onClick={() => controller.hideDetails()}>
          닫기
        </Button>
      </div>
      <h3 className="mt-4 text-sm font-semibold">변경사항</h3>
      <div className="mt-2 space-y-1 text-sm" data-testid="update-notes">
        {lines.length === 0 && <p>변경사항이 제공되지 않았습니다.</p>}
        {lines.map((line, index) =>
          line.kind === 'heading' ? (
            <h4 key={index} className="pt-2 font-semibold">{line.text}</h4>
          ) : line.kind === 'bullet' ? (
            <p key={index} className="pl-3">• {line.text}</p>
          ) : (
            <p key={index}>{line.text}</p>
          ),
        )}
      </div>
      {showProgress && (
        <div className="mt-4 rounded-lg border border-border p-3 text-sm" data-testid="update-progress">
          <div className="flex justify-between">
            <span>{STATUS_LABELS[state.status]}</span>
            <span>
              {formatUpdateBytes(state.receivedBytes)} / {total !== null ? formatUpdateBytes(total) : ''}
            </span>
          </div>
          <div className="mt-2 h-2 overflow-hidden rounded bg-white/10">
            <div className="h-full bg-primary" style={{ width: `${state.progress ?? 0}%` }} />
          </div>
          {state.progress !== null && <p className="mt-1 text-xs text-text-muted">{state.progress}%</p>}
        </div>
      )}
      {state.serverGuardOpen && (
        <div className="mt-4 rounded-lg border border-warning/50 p-3 text-sm" data-testid="update-guard">
          <p className="font-semibold">실행 중인 서버가 있어 업데이트를 설치할 수 없습니다.</p>
          <p className="mt-1 text-text-muted">
            서버에 정상 종료 명령을 보내고 최대 60초 동안 기다립니다. 종료되지 않으면 강제 종료하지 않고 업데이트를 취소합니다.
          </p>
          <div className="mt-3 flex gap-2">
            <Button onClick={() => controller.cancelServerGuard()}>취소</Button>
            <Button variant="primary" onClick={() => void controller.stopServersAndInstall()}>
              서버를 안전하게 종료하고 업데이트
            </Button>
          </div>
        </div>
      )}
      <p className="mt-4 text-sm">{state.message}</p>
      {state.errorMessage && <p className="mt-1 text-sm text-danger" data-testid="update-error">{state.errorMessage}</p>}
      {!state.serverGuardOpen && (
        <div className="mt-4 flex flex-wrap justify-end gap-2">
          <Button variant="ghost" disabled={state.busy} onClick={() => controller.skipAvailableVersion()}>이번 버전 건너뛰기</Button>
          <Button onClick={() => controller.remindLater()}>나중에</Button>
          <Button variant="primary" disabled={state.busy} onClick={() => void controller.startUpdate()}>
            {primaryLabel(portable, state.status)}
          </Button>
        </div>
      )}
    </Dialog>
  );
}

function checkedAtText(text: string | null): string {
  if (!text) return '아직 확인하지 않음';
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return '알 수 없음';
  return date.toLocaleString('ko-KR', { dateStyle: 'medium', timeStyle: 'short' });
}

export function UpdatePanel() {
  const [state, controller] = useUpdate();
  const tone = state.status === 'error' ? 'red' : state.status === 'available' ? 'green' : 'zinc';
  return (
    <section className="rounded-2xl border border-border bg-card p-5" data-testid="update-panel">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-lg font-semibold">Quellorin 앱 업데이트</h2>
          <p className="text-sm text-text-muted">마인크래프트 서버 코어가 아닌 Quellorin 프로그램 자체의 안정 버전을 확인합니다.</p>
        </div>
        <Badge tone={tone}>{STATUS_LABELS[state.status]}</Badge>
      </div>
      <div className="mt-4 grid gap-3 sm:grid-cols-2 lg:grid-cols-4">
        <Tile label="현재 버전" value={state.currentVersion} />
        <Tile label="마지막 확인 시각" value={checkedAtText(state.lastCheckedAt)} />
        <Tile label="배포 방식" value={state.environment.distributionMode === 'portable' ? '포터블판' : '설치판'} />
        <label className="rounded-lg border border-border p-3 text-sm">
          <span className="flex items-center justify-between gap-2">
            <span>24시간 자동 확인</span>
            <input
              type="checkbox"
              checked={state.autoCheckEnabled}
              onChange={(event) => controller.setAutoCheckEnabled(event.target.checked)}
            />
          </span>
          <span className="mt-1 block text-xs text-text-muted">앱 화면을 먼저 연 뒤 백그라운드에서 확인</span>
        </label>
      </div>
      <p className="mt-4 text-sm" data-testid="update-message">{state.message}</p>
      {state.errorMessage && <p className="mt-1 text-sm text-danger">{state.errorMessage}</p>}
      {!state.environment.signatureConfigured && (
        <p className="mt-1 text-sm text-warning">배포 공개키가 등록되기 전에는 보안을 위해 다운로드와 설치가 차단됩니다.</p>
      )}
      <div className="mt-4 flex gap-2">
        {state.availableUpdate && <Button onClick={() => controller.showDetails()}>업데이트 상세</Button>}
        <Button variant="primary" disabled={state.busy} onClick={() => void controller.checkNow()}>업데이트 확인</Button>
      </div>
    </section>
  );
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-border p-3 text-sm">
      <p className="text-xs text-text-muted">{label}</p>
      <p className="mt-1 font-medium">{value}</p>
    </div>
  );
}
