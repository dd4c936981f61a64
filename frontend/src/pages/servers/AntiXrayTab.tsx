import { useState } from 'react';
import { Badge, Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { SelectInput, TextArea, Toggle } from '../../components/fields';
import { Callout } from '../../components/notes';
import { ask } from '../../frame/questions';
import {
  CONTAINER_WARNING, currentProtectionLevel, heldRefusals, hidesContainers, MAX_BLOCK_HEIGHTS, maxBlockHeightTop,
  parseBlockList, protectionChoice, protectsCaves, withCaveProtection, withEngineMode, type HeldField,
  type ProtectionLevel,
} from '../../lib/antiXray';
import { api } from '../../lib/api';
import type { AntiXrayConfig, ServerInstance } from '../../lib/types';
import { withEdited } from './screenState';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

const LEVELS: readonly { id: ProtectionLevel; label: string; description: string }[] = [
  { id: 'off', label: '꺼짐', description: 'Paper 기본값입니다. 광물 위치를 가리지 않습니다.' },
  { id: 'light', label: '가벼운 보호', description: '엔진 모드 1로 완전히 묻힌 광물을 가립니다. 서버 부담이 가장 적습니다.' },
  { id: 'strong', label: '강력 보호', description: '가짜 블록으로 실제 광물 위치를 흐립니다. 공개 서버에 권장합니다.' },
];

const FIELD_LABELS: Record<HeldField, string> = {
  engineMode: '엔진 모드', maxBlockHeight: '적용 최고 높이', updateRadius: '블록 갱신 반경',
  hiddenBlocks: '숨길 블록', replacementBlocks: '대체 대상 블록',
};

export function AntiXrayTab({ server, screen, changed, report }: {
  server: ServerInstance;
  screen: ServerScreen;
  changed: boolean;
  report: Report;
}) {
  const status = screen.state.antiXrayStatus;
  const config = screen.state.documents.antiXray;
  const busy = screen.busy.has('anti-xray');
  const running = server.status === 'running';

  if (!status.supported) {
    return (
      <Panel
        title="Paper 계열 서버에서 사용할 수 있습니다"
        description="Paper 내장 안티 엑스레이 설정은 Paper, Purpur, Folia 코어에서 지원합니다. Fabric·Forge 서버는 해당 로더용 안티 엑스레이 모드를 사용해야 합니다."
      >
        <p className="text-sm text-text-muted" data-testid="anti-xray-message">{status.message}</p>
      </Panel>
    );
  }

  const edit = (next: AntiXrayConfig) => screen.update((state) => withEdited(state, 'antiXray', next));
  const level = currentProtectionLevel(config, status.supportsEngineMode3);
  const modeOne = config.engineMode === 1;
  const topHeight = maxBlockHeightTop(server.minecraftVersion);
  const heights = MAX_BLOCK_HEIGHTS.filter((height) => height <= topHeight);
  // Marked from the values as loaded: the files hold them, and only a change of them is checked.
  const held = heldRefusals(status.config, topHeight);

  const save = () => {
    const sent = config;
    void screen.run('anti-xray', () => api.saveAntiXrayConfig(server.id, sent), (reply) => {
      screen.applyAntiXrayStatus(reply);
      report(reply?.message ?? '');
    }, (reason) => report(failure(reason, '안티 엑스레이 설정 저장에 실패했습니다.')));
  };

  const reread = async () => {
    if (changed && !(await ask({
      text: '저장하지 않은 안티 엑스레이 변경 내용을 버리고 파일을 다시 읽을까요?', confirmLabel: '버리고 다시 읽기', destructive: true,
    }))) return;
    void screen.run('anti-xray', () => api.readAntiXrayConfig(server.id), (reply) => {
      screen.applyAntiXrayStatus(reply);
      report('안티 엑스레이 설정 파일을 다시 읽었습니다.');
    }, (reason) => report(failure(reason, '안티 엑스레이 설정을 읽지 못했습니다.')));
  };

  const openFile = () => {
    api.openAntiXrayConfig(server.id).catch((reason) => report(failure(reason, '설정 파일을 열지 못했습니다.')));
  };

  return (
    <div className="flex flex-col gap-3">
      <Panel
        title={
          <span className="flex flex-wrap items-center gap-2">
            안티 엑스레이
            <Badge tone={config.enabled ? 'green' : 'zinc'}>{config.enabled ? '보호 중' : '꺼짐'}</Badge>
            <Badge tone="blue">{status.layout === 'legacy' ? 'Paper 1.18 방식' : 'Paper 최신 방식'}</Badge>
            {changed && <Badge tone="amber">저장하지 않은 변경 사항</Badge>}
          </span>
        }
        description="Paper가 플레이어에게 보내는 청크의 광물 정보를 가려 엑스레이 리소스팩과 모드의 효과를 줄입니다."
        actions={
          <>
            <Button disabled={busy} onClick={reread}>다시 읽기</Button>
            <Button onClick={openFile}>설정 파일</Button>
            <Button variant="primary" disabled={busy} onClick={save}>저장</Button>
          </>
        }
      >
        <div className="app-inset flex flex-col gap-1 rounded-lg border border-border px-3 py-2 text-sm" data-testid="anti-xray-status">
          <p data-testid="anti-xray-message">{status.message}</p>
          <p className="font-mono text-xs text-text-muted">{status.configPath || '설정 파일 없음'}</p>
          {status.backupPath && <p className="font-mono text-xs text-text-muted">백업: {status.backupPath}</p>}
          <p className="text-xs text-text-muted">저장 전 자동 백업</p>
        </div>
        {running && (
          <div className="mt-2">
            <Callout title="서버를 재시작해야 적용됩니다.">
              지금 저장해도 현재 접속자에게는 바로 적용되지 않습니다. 저장 후 정상 종료하고 다시 시작하세요. /reload는 사용하지 마세요.
            </Callout>
          </div>
        )}
      </Panel>

      <Panel title="보호 수준" description="처음 설정한다면 강력 보호를 선택한 뒤 그대로 저장하세요.">
        <div className="grid gap-2 @2xl:grid-cols-3" role="radiogroup" aria-label="보호 수준">
          {LEVELS.map((choice) => (
            <button
              key={choice.id}
              type="button"
              role="radio"
              aria-checked={level === choice.id}
              onClick={() => edit(protectionChoice(choice.id, config, status.supportsEngineMode3))}
              className={`rounded-xl border p-3 text-left ${level === choice.id ? 'border-primary bg-primary/10' : 'border-border app-inset'}`}
            >
              <span className="block font-medium">{choice.label}</span>
              <span className="mt-1 block text-xs text-text-muted">{choice.description}</span>
            </button>
          ))}
        </div>
        {level === 'custom' && (
          <p className="mt-2" data-testid="custom-level">
            <Badge tone="amber">직접 설정</Badge>
          </p>
        )}
      </Panel>

      {held.length > 0 && (
        <div data-testid="held-refusals">
          <Callout title="파일에 있는 값 중 바꾸면 규칙을 따라야 하는 값">
            <span className="block">그대로 두면 저장할 수 있습니다. 바꾸려면 아래 규칙에 맞춰야 합니다.</span>
            <ul className="mt-1 list-disc pl-5">
              {held.map((refusal) => (
                <li key={`${refusal.field}:${refusal.text}`} data-held-field={refusal.field}>
                  {FIELD_LABELS[refusal.field]}: {refusal.text}
                </li>
              ))}
            </ul>
          </Callout>
        </div>
      )}

      <Panel title="세부 설정" description="값을 직접 바꾸면 보호 수준이 사용자 설정으로 표시됩니다.">
        <fieldset disabled={!config.enabled} className="grid gap-3 @2xl:grid-cols-3 disabled:opacity-60">
          <label className="flex flex-col gap-1 text-sm">
            엔진 모드
            <SelectInput value={config.engineMode} onChange={(event) => edit(withEngineMode(config, Number(event.target.value)))}>
              <option value={1}>모드 1 · 가벼운 광물 숨김</option>
              <option value={2}>모드 2 · 블록 무작위 치환</option>
              {status.supportsEngineMode3 && <option value={3}>모드 3 · 층 단위 치환 및 압축 개선</option>}
            </SelectInput>
            <span className="text-xs text-text-muted">Paper anti-xray.engine-mode</span>
          </label>
          <label className="flex flex-col gap-1 text-sm">
            적용 최고 높이
            <SelectInput value={config.maxBlockHeight} onChange={(event) => edit({ ...config, maxBlockHeight: Number(event.target.value) })}>
              {!heights.includes(config.maxBlockHeight) && <option value={config.maxBlockHeight}>Y {config.maxBlockHeight}</option>}
              {heights.map((height) => (
                <option key={height} value={height}>Y {height}</option>
              ))}
            </SelectInput>
            <span className="text-xs text-text-muted">16단위 · 오버월드 기준</span>
          </label>
          <label className="flex flex-col gap-1 text-sm">
            블록 갱신 반경
            <SelectInput value={config.updateRadius} onChange={(event) => edit({ ...config, updateRadius: Number(event.target.value) })}>
              {![1, 2].includes(config.updateRadius) && <option value={config.updateRadius}>{config.updateRadius}</option>}
              <option value={1}>1 · 정보 노출 감소</option>
              <option value={2}>2 · 호환성 권장</option>
            </SelectInput>
            <span className="text-xs text-text-muted">운영 서버는 2 권장</span>
          </label>
          <Switch label="용암 옆 블록도 가리기" checked={config.lavaObscures} onChange={(on) => edit({ ...config, lavaObscures: on })} />
          <Switch
            label="권한 보유자 우회 허용"
            hint="paper.antixray.bypass"
            checked={config.usePermission}
            onChange={(on) => edit({ ...config, usePermission: on })}
          />
          {!modeOne && (
            <Switch label="동굴에 노출된 광물까지 보호" checked={protectsCaves(config)} onChange={(on) => edit(withCaveProtection(config, on))} />
          )}
        </fieldset>
        {/* The nether keeps its own switch: it may be on while the overworld is off. */}
        <div className="mt-3 grid gap-3 @2xl:grid-cols-3">
          <Switch label="네더 광물도 보호" checked={config.protectNether} onChange={(on) => edit({ ...config, protectNether: on })} />
        </div>
      </Panel>

      <div className="grid gap-3 @xl:grid-cols-2">
        <BlockList
          title="숨길 블록"
          ids={config.hiddenBlocks}
          disabled={!config.enabled}
          onChange={(ids) => edit({ ...config, hiddenBlocks: ids })}
          warning={hidesContainers(config) ? CONTAINER_WARNING : undefined}
        />
        <BlockList
          title="대체 대상 블록"
          ids={config.replacementBlocks}
          disabled={!config.enabled || modeOne}
          unusedNote={modeOne ? '모드 1에서는 사용하지 않음' : undefined}
          onChange={(ids) => edit({ ...config, replacementBlocks: ids })}
        />
      </div>

      <footer className="flex flex-wrap items-center justify-between gap-3 text-sm text-text-muted">
        <span>안티 엑스레이는 대부분의 엑스레이를 줄이지만 완전한 치트 방지는 아닙니다. 설정은 서버 재시작 후 적용됩니다.</span>
        <Button variant="primary" disabled={busy} onClick={save}>안티 엑스레이 저장</Button>
      </footer>
    </div>
  );
}

function Switch({ label, hint, checked, onChange }: { label: string; hint?: string; checked: boolean; onChange(on: boolean): void }) {
  return (
    <div className="flex flex-col gap-1 text-sm">
      <span>{label}</span>
      <Toggle label={label} checked={checked} onChange={onChange} />
      {hint && <span className="text-xs text-text-muted">{hint}</span>}
    </div>
  );
}

// One id a line; while the field has focus its text is kept as typed, the parsed ids go to the config.
function BlockList({ title, ids, disabled, unusedNote, warning, onChange }: {
  title: string; ids: string[]; disabled: boolean; unusedNote?: string; warning?: string; onChange(ids: string[]): void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <Panel title={title} description={unusedNote ?? `${ids.length}개 · 한 줄에 하나`}>
      <TextArea
        aria-label={title}
        rows={10}
        disabled={disabled}
        value={draft ?? ids.join('\n')}
        onFocus={() => setDraft(ids.join('\n'))}
        onBlur={() => setDraft(null)}
        onChange={(event) => {
          setDraft(event.target.value);
          onChange(parseBlockList(event.target.value));
        }}
      />
      {warning && <p className="mt-2 text-sm text-warning">{warning}</p>}
    </Panel>
  );
}
