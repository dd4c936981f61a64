// The server-creation form: name, folder, core, version, port, RAM, a JAR of the user's own for
// the cores that take one, and the EULA.

import { useEffect, useRef, useState, type ChangeEvent, type FormEvent, type ReactNode } from 'react';
import { Badge, Button, Panel } from '../../components/ui';
import { useFrame } from '../../frame/FrameContext';
import { api, uploadFile } from '../../lib/api';
import {
  CORE_CATALOGUE, CORE_CATEGORY_LABELS, CORE_CATEGORY_ORDER, coreTakesExternalJar, findCore, NON_MAINSTREAM_WARNING,
} from '../../lib/cores';
import { rejectionText } from '../../lib/errors';
import { useShellEvent } from '../../lib/events';
import { ramGigabytes, recommendedJavaMajor } from '../../lib/format';
import { SelectInput, TextInput, WholeNumberInput } from '../servers/fields';
import {
  chooseJar, createRequest, creationProgress, defaultCreateForm, jarLabel, LEAVE_WHILE_CREATING, PORT_BOUNDS, RAM_BOUNDS, RAM_MAX_MB, RAM_MIN_MB, RAM_STEP_MB,
  RECOMMENDED_FABRIC_MODS, refusal, versionChoice, VERSIONS_BEFORE_ANSWER, withCore, type CreateForm,
  type CreationProgress,
} from './createRules';

export function NonMainstreamWarning() {
  return (
    <div className="rounded-lg border border-warning/50 bg-warning/10 p-3 text-sm text-warning" data-testid="core-warning">
      {NON_MAINSTREAM_WARNING.map((line) => <p key={line}>{line}</p>)}
    </div>
  );
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="block space-y-1 text-sm">
      <span className="font-medium">{label}</span>
      {children}
      {hint && <span className="block text-xs text-text-muted">{hint}</span>}
    </label>
  );
}

export function CreatePage() {
  const frame = useFrame();
  const [form, setForm] = useState<CreateForm>(defaultCreateForm);
  const [versions, setVersions] = useState<string[]>([]);
  const [versionStatus, setVersionStatus] = useState(VERSIONS_BEFORE_ANSWER);
  const [jarMessage, setJarMessage] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<CreationProgress | null>(null);
  const sending = useRef(false);
  const jarInput = useRef<HTMLInputElement>(null);
  const update = (change: Partial<CreateForm>) => setForm((current) => ({ ...current, ...change }));

  // Every core change asks for its versions; an answer for a core no longer chosen is dropped.
  useEffect(() => {
    let live = true;
    setVersions([]);
    setVersionStatus(VERSIONS_BEFORE_ANSWER);
    api.listCoreVersions(form.core).then(
      (list) => live && apply(versionChoice(form.core, { list })),
      (reason) => live && apply(versionChoice(form.core, { error: rejectionText(reason) })),
    );
    function apply(choice: ReturnType<typeof versionChoice>) {
      setVersions(choice.versions);
      setVersionStatus(choice.status);
      setForm((current) => ({ ...current, minecraftVersion: choice.selected }));
    }
    return () => {
      live = false;
    };
  }, [form.core]);

  const selectCore = (core: string) => {
    if (core === form.core) return;
    setForm((current) => withCore(current, core));
    if (!coreTakesExternalJar(core)) setJarMessage('');
  };

  const pickJar = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    const outcome = chooseJar(file);
    if ('refused' in outcome) {
      update({ jar: null });
      setJarMessage(outcome.refused);
    } else {
      update({ jar: outcome.jar });
      setJarMessage(outcome.message);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending.current) return;
    const refused = refusal(form);
    if (refused) {
      setError(refused);
      return;
    }
    sending.current = true;
    setBusy(true);
    setError('');
    setProgress(null);
    frame.setLeaveQuestion(LEAVE_WHILE_CREATING);
    try {
      // The JAR goes ahead as an upload, at file speed; the request names the back end's copy.
      const jarPath = form.jar ? await uploadFile(form.jar.file, '서버 생성') : undefined;
      const created = await api.createServer(createRequest(form, jarPath));
      await frame.reloadServers();
      // Done: opening the new server is no leaving while it is made.
      frame.setLeaveQuestion(null);
      frame.openServer(created.id);
    } catch (reason) {
      setError(rejectionText(reason) || '서버 생성 중 오류가 발생했습니다.');
    } finally {
      sending.current = false;
      setBusy(false);
      setProgress(null);
      frame.setLeaveQuestion(null);
    }
  };

  useShellEvent('download-progress', (event) => {
    if (sending.current && event) setProgress(creationProgress(event));
  });
  const frameRef = useRef(frame);
  frameRef.current = frame;
  useEffect(() => () => frameRef.current.setLeaveQuestion(null), []);

  const selected = findCore(form.core);
  const takesJar = coreTakesExternalJar(form.core);

  return (
    <section className="space-y-5 px-6 py-6">
      <header>
        <h1 className="text-2xl font-semibold">새 서버 만들기</h1>
        <p className="text-sm text-text-muted">
          서버 이름, 코어, RAM, 포트, EULA를 지정하면 Quellorin이 서버 폴더와 실행 파일을 준비합니다.
        </p>
      </header>

      {/* The page checks its fields itself: the engine's checks speak English. */}
      <form className="space-y-5" noValidate onSubmit={(event) => void submit(event)}>
        <Panel title="기본 정보">
          <div className="grid gap-4 md:grid-cols-2">
            <Field label="서버 이름">
              <TextInput value={form.name} onChange={(e) => update({ name: e.target.value })} />
            </Field>
            <Field label="서버 폴더" hint="비워두면 Quellorin/servers 아래에 생성">
              <TextInput value={form.folderPath} placeholder="예: ~/MinecraftServers/survival"
                onChange={(e) => update({ folderPath: e.target.value })} />
            </Field>
          </div>
        </Panel>

        <Panel title="서버 코어">
          <div className="space-y-4" data-testid="core-cards">
            {CORE_CATEGORY_ORDER.map((category) => (
              <div key={category}>
                <h3 className="mb-2 text-sm font-medium text-text-muted">{CORE_CATEGORY_LABELS[category]}</h3>
                <div className="grid gap-2 sm:grid-cols-2 xl:grid-cols-3">
                  {CORE_CATALOGUE.filter((c) => c.category === category).map((c) => (
                    <button key={c.id} type="button" data-core={c.id} aria-pressed={c.id === form.core}
                      onClick={() => selectCore(c.id)}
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
            {selected && !selected.mainstream && <NonMainstreamWarning />}
          </div>
        </Panel>

        <Panel title="버전과 실행 설정">
          <div className="grid gap-4 md:grid-cols-2">
            <Field label="Minecraft 버전">
              <SelectInput value={form.minecraftVersion} aria-label="Minecraft 버전"
                onChange={(e) => update({ minecraftVersion: e.target.value })}>
                {versions.map((v) => <option key={v} value={v}>{v}</option>)}
              </SelectInput>
              <span className="block text-xs text-text-muted" data-testid="version-status">
                권장 Java {recommendedJavaMajor(form.minecraftVersion)} · {versionStatus}
              </span>
            </Field>
            <Field label="서버 포트">
              <WholeNumberInput label="서버 포트" value={form.port} bounds={PORT_BOUNDS}
                onChange={(port) => update({ port })} />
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
            <Field label="직접 받은 JAR">
              {/* The engine's own file button reads "no file selected"; the page draws its own. */}
              <span className="flex flex-wrap items-center gap-2">
                <input ref={jarInput} type="file" accept=".jar" disabled={!takesJar} aria-label="직접 받은 JAR" onChange={pickJar}
                  className="hidden" />
                <Button disabled={!takesJar} onClick={() => jarInput.current?.click()}>JAR 파일 선택</Button>
                <span className={`text-xs ${form.jar ? '' : 'text-text-muted'}`} data-testid={form.jar ? 'jar-label' : undefined}>
                  {form.jar ? jarLabel(form.jar) : '선택한 파일 없음'}
                </span>
              </span>
              {jarMessage && <span className="block text-xs text-text-muted" data-testid="jar-message">{jarMessage}</span>}
            </Field>
          </div>
        </Panel>

        <Panel title="동의와 추가 설치">
          <div className="space-y-3 text-sm">
            <label className="flex items-start gap-2">
              <input type="checkbox" className="mt-1 size-4 accent-primary" checked={form.eulaAccepted}
                onChange={(e) => update({ eulaAccepted: e.target.checked })} />
              <span>
                <span className="block">Minecraft EULA에 동의합니다.</span>
                <span className="block text-xs text-text-muted">동의하면 eula.txt에 eula=true를 자동으로 저장합니다.</span>
              </span>
            </label>
            {form.core === 'fabric' && (
              <label className="flex items-start gap-2">
                <input type="checkbox" className="mt-1 size-4 accent-primary" checked={form.installRecommendedMods}
                  onChange={(e) => update({ installRecommendedMods: e.target.checked })} />
                <span>
                  <span className="block">기본 추천 모드 자동 설치</span>
                  <span className="block text-xs text-text-muted">{RECOMMENDED_FABRIC_MODS}</span>
                </span>
              </label>
            )}
          </div>
        </Panel>

        <div className="flex flex-wrap items-center gap-3">
          <Button type="submit" variant="primary" disabled={busy} aria-busy={busy}>서버 생성</Button>
          {busy && progress && (
            <div className="flex min-w-64 flex-1 items-center gap-3 text-sm" data-testid="create-progress">
              <span className="shrink-0">{progress.label}</span>
              <div className="h-2 flex-1 overflow-hidden rounded-full bg-white/10" role="progressbar" aria-label={progress.label}
                aria-valuemin={0} aria-valuemax={100} aria-valuenow={progress.percent}>
                <div className="h-full bg-primary transition-[width]" style={{ width: `${progress.percent}%` }} />
              </div>
              <span className="w-10 text-right font-mono text-xs">{progress.percent}%</span>
            </div>
          )}
          {error && <p className="text-sm text-danger" data-testid="create-error">{error}</p>}
        </div>
      </form>
    </section>
  );
}
