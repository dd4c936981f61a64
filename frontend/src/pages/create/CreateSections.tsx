// The creation form's sections: the name and folder, the core, the version and run settings with
// the user's own JAR, and the consents.

import { useRef } from 'react';
import { Check, Field, SelectInput, TextInput, WholeNumberInput } from '../../components/fields';
import { NonMainstreamWarning } from '../../components/notes';
import { Panel } from '../../components/Panel';
import { Badge, Button } from '../../components/ui';
import { CORE_CATALOGUE, CORE_CATEGORY_LABELS, CORE_CATEGORY_ORDER, coreTakesExternalJar, findCore } from '../../lib/cores';
import { javaRequirement, ramGigabytes } from '../../lib/format';
import {
  jarLabel, nameRefusal, PORT_BOUNDS, RAM_BOUNDS, RAM_MAX_MB, RAM_MIN_MB, RAM_STEP_MB, RECOMMENDED_FABRIC_MODS, type ChosenJar, type CreateForm,
} from './createRules';

interface SectionProps {
  form: CreateForm;
  update(change: Partial<CreateForm>): void;
}

export function BasicSection({ form, update, folderNote }: SectionProps & { folderNote: string | null }) {
  const nameError = nameRefusal(form);
  return (
    <Panel large title="기본 정보">
      <div className="grid gap-4 md:grid-cols-2">
        {/* The message stands outside the label: it would otherwise be read as the field's name. */}
        <div className="space-y-1">
          <Field label="서버 이름">
            <TextInput value={form.name} aria-invalid={nameError !== null} aria-describedby={nameError ? 'name-error' : undefined}
              onChange={(e) => update({ name: e.target.value })} />
          </Field>
          {nameError && <p id="name-error" className="text-xs text-danger" data-testid="name-error">{nameError}</p>}
        </div>
        <div className="space-y-1">
          <Field label="서버 폴더" hint="비워두면 Quellorin/servers 아래에 생성">
            <TextInput value={form.folderPath} placeholder="예: ~/MinecraftServers/survival"
              onChange={(e) => update({ folderPath: e.target.value })} />
          </Field>
          {folderNote && <p className="text-xs text-text-muted" data-testid="folder-note">{folderNote}</p>}
        </div>
      </div>
    </Panel>
  );
}

export function CoreSection({ form, onSelectCore }: { form: CreateForm; onSelectCore(core: string): void }) {
  const chosen = findCore(form.core);
  return (
    <Panel large title="서버 코어">
      <div className="space-y-4" data-testid="core-cards">
        {CORE_CATEGORY_ORDER.map((category) => (
          <div key={category}>
            <h3 className="mb-2 text-sm font-medium text-text-muted">{CORE_CATEGORY_LABELS[category]}</h3>
            <div className="grid gap-2 sm:grid-cols-2 xl:grid-cols-3">
              {CORE_CATALOGUE.filter((c) => c.category === category).map((c) => (
                <button key={c.id} type="button" data-core={c.id} aria-pressed={c.id === form.core}
                  onClick={() => onSelectCore(c.id)}
                  className={'flex flex-col items-start justify-start rounded-xl border p-3 text-left transition-colors ' +
                    (c.id === form.core ? 'border-primary bg-primary/10' : 'border-border hover:border-primary/50')}>
                  <span className="flex items-center gap-2">
                    <span className="font-medium">{c.name}</span>
                    <Badge tone={c.autoUpdate ? 'green' : 'zinc'}>{c.autoUpdate ? '자동 관리' : '수동 관리'}</Badge>
                  </span>
                  <span className="mt-1 block text-xs text-text-muted">{c.description}</span>
                </button>
              ))}
            </div>
          </div>
        ))}
        {chosen && !chosen.mainstream && <NonMainstreamWarning />}
      </div>
    </Panel>
  );
}

export function RunSection({ form, update, versions, versionStatus, jarMessage, onPickJar, portWarning, portLocked }: SectionProps & {
  portLocked: boolean;
  versions: string[];
  versionStatus: string;
  jarMessage: { text: string; refused: boolean } | null;
  onPickJar(file: File): void;
  portWarning: string | null;
}) {
  return (
    <Panel large title="버전과 실행 설정">
      <div className="grid gap-4 md:grid-cols-2">
        <Field label="Minecraft 버전">
          <SelectInput value={form.minecraftVersion} aria-label="Minecraft 버전"
            onChange={(e) => update({ minecraftVersion: e.target.value })}>
            {versions.map((v) => <option key={v} value={v}>{v}</option>)}
          </SelectInput>
          <span className="block text-xs text-text-muted" data-testid="version-status">
            권장 Java {javaRequirement(form).major} · {versionStatus}
          </span>
        </Field>
        <Field label="서버 포트">
          <WholeNumberInput label="서버 포트" value={form.port} bounds={PORT_BOUNDS} disabled={portLocked}
            onChange={(port) => update({ port })} />
          {portWarning && <span className="block text-xs text-warning" data-testid="port-shared">{portWarning}</span>}
        </Field>
        <div className="space-y-1 text-sm md:col-span-2">
          <span className="font-medium">RAM 설정</span>
          <div className="flex items-start gap-3">
            <input type="range" className="mt-2 flex-1 accent-primary" min={RAM_MIN_MB} max={RAM_MAX_MB} step={RAM_STEP_MB}
              value={Number.isFinite(form.ramMb) ? form.ramMb : RAM_MIN_MB} aria-label="RAM 슬라이더"
              onChange={(e) => update({ ramMb: e.target.valueAsNumber })} />
            <WholeNumberInput label="RAM (MB)" className="!w-28" value={form.ramMb} bounds={RAM_BOUNDS}
              onChange={(ramMb) => update({ ramMb })} />
          </div>
          {Number.isFinite(form.ramMb) && (
            <span className="block text-xs text-text-muted" data-testid="ram-text">
              {form.ramMb} MB · {ramGigabytes(form.ramMb)} GB
            </span>
          )}
        </div>
        <JarField jar={form.jar} message={jarMessage} takesJar={coreTakesExternalJar(form.core)} onPick={onPickJar} />
      </div>
    </Panel>
  );
}

// A JAR of the user's own, for the cores that take one.
function JarField({ jar, message, takesJar, onPick }: {
  jar: ChosenJar | null;
  message: { text: string; refused: boolean } | null;
  takesJar: boolean;
  onPick(file: File): void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <Field label="직접 받은 JAR">
      {/* The engine's own file button reads "no file selected"; the page draws its own. */}
      <span className="flex flex-wrap items-center gap-2">
        <input ref={input} type="file" accept=".jar" disabled={!takesJar} aria-label="직접 받은 JAR" className="hidden"
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = '';
            if (file) onPick(file);
          }} />
        <Button disabled={!takesJar} onClick={() => input.current?.click()}>JAR 파일 선택</Button>
        <span className={`text-xs ${jar ? '' : 'text-text-muted'}`} data-testid={jar ? 'jar-label' : undefined}>
          {jar ? jarLabel(jar) : '선택한 파일 없음'}
        </span>
      </span>
      {message && (
        <span className={`block text-sm ${message.refused ? 'text-danger' : 'text-text-muted'}`} data-testid="jar-message"
          role={message.refused ? 'alert' : undefined}>
          {message.text}
        </span>
      )}
    </Field>
  );
}

export function ConsentSection({ form, update }: SectionProps) {
  return (
    <Panel large title="동의와 추가 설치">
      <div className="space-y-3 text-sm">
        <Check label="Minecraft EULA에 동의합니다." hint="동의하면 eula.txt에 eula=true를 자동으로 저장합니다." checked={form.eulaAccepted}
          onChange={(accepted) => update({ eulaAccepted: accepted })} />
        {form.core === 'fabric' && (
          <Check label="기본 추천 모드 자동 설치" hint={RECOMMENDED_FABRIC_MODS} checked={form.installRecommendedMods}
            onChange={(install) => update({ installRecommendedMods: install })} />
        )}
      </div>
    </Panel>
  );
}
