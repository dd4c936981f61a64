import { CheckCircle2, XCircle } from 'lucide-react';
import { useEffect } from 'react';
import { Badge, Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { Field, NumberText, SelectInput, TextInput, Toggle, WholeNumberInput } from '../../components/fields';
import { Callout } from '../../components/notes';
import { api } from '../../lib/api';
import { javaRequirement, ramGigabytes, serverNamed } from '../../lib/format';
import { nextStartPortNote } from '../../lib/serverPorts';
import type { RuntimeConfig, ServerInstance } from '../../lib/types';
import { wholeNumberError } from '../../lib/wholeNumber';
import { useLatestValue } from '../../lib/latestValue';
import { copyText } from './clipboard';
import { saveProperties, saveRuntime, type SaveContext } from './saves';
import { withEdited } from './screenState';
import {
  commandPreview, effectiveJavaPath, encodingOptions, javaAdvice, javaChoices, javaDetectionReport,
  PORT_BOUNDS, QUICK_PROPERTIES, RAM_BOUNDS, RAM_MAX_MB, RAM_MIN_MB, RAM_STEP_MB, runtimeFault, serverAddress, serverPort,
  SETTINGS_SUB_TABS, withBasicPort,
  yesNoValue, type QuickField, type SettingsSubTab,
} from './settingsRules';
import type { ServerScreen } from './useServerScreen';
import { caution, failure, type Report } from './stripTone';

interface SettingsProps {
  server: ServerInstance;
  screen: ServerScreen;
  subTab: SettingsSubTab;
  onSubTab(tab: SettingsSubTab): void;
  runtimeChanged: boolean;
  propertiesChanged: boolean;
  report: Report;
  reloadServers(): Promise<void>;
  onOpenPropertiesFile(): void;
  onOpenCores(): void;
  onOpenJava(): void;
}

export function SettingsTab(props: SettingsProps) {
  const { subTab, onSubTab, runtimeChanged, propertiesChanged } = props;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <div className="flex flex-wrap gap-1" role="group" aria-label="서버 설정 분류">
          {SETTINGS_SUB_TABS.map((entry) => (
            <Button
              key={entry.id}
              variant={entry.id === subTab ? 'primary' : 'secondary'}
              aria-pressed={entry.id === subTab}
              onClick={() => onSubTab(entry.id)}
            >
              {entry.label}
            </Button>
          ))}
        </div>
        {(runtimeChanged || propertiesChanged) && <Badge tone="amber">저장하지 않은 변경 사항</Badge>}
      </div>
      {subTab === 'basic' && <BasicSettings {...props} />}
      {subTab === 'properties' && <QuickProperties {...props} />}
      {subTab === 'advanced' && <AdvancedSettings {...props} />}
      {subTab === 'network' && <NetworkSettings {...props} />}
      <div className="flex flex-wrap gap-2">
        <Button onClick={props.onOpenCores}>코어 관리 열기</Button>
        <Button onClick={props.onOpenJava}>Java 관리 열기</Button>
      </div>
    </div>
  );
}

const saveContext = ({ server, screen, report, reloadServers }: SettingsProps): SaveContext =>
  ({ server, screen, report, reloadServers });

function editRuntime(screen: ServerScreen, change: Partial<RuntimeConfig>) {
  screen.update((state) => withEdited(state, 'runtime', { ...state.documents.runtime, ...change }));
}

function RamField({ screen, note }: { screen: ServerScreen; note: string }) {
  const runtime = screen.state.documents.runtime;
  // A typed amount the field refuses: the amount shown is none, as none would be saved.
  const ramFault = wholeNumberError(runtime.ramMb, RAM_BOUNDS);
  return (
    <div className="flex flex-col gap-2">
      <Field label="RAM">
        <div className="flex items-center gap-3">
          <input
            type="range"
            aria-label="RAM 슬라이더"
            className="flex-1 accent-primary"
            min={RAM_MIN_MB}
            max={RAM_MAX_MB}
            step={RAM_STEP_MB}
            value={Number.isFinite(runtime.ramMb) ? runtime.ramMb : RAM_MIN_MB}
            onChange={(event) => editRuntime(screen, { ramMb: Number(event.target.value) })}
          />
          {ramFault ? (
            <span className="w-36 text-right text-xs text-danger" data-testid="ram-shown">{ramFault}</span>
          ) : (
            <span className="w-36 text-right font-mono text-sm" data-testid="ram-shown">
              {runtime.ramMb} MB ({ramGigabytes(runtime.ramMb)} GB)
            </span>
          )}
        </div>
      </Field>
      <div className="flex flex-col gap-1 text-sm">
        <span className="font-medium">RAM을 시작할 때 바로 확보</span>
        <Toggle label="RAM을 시작할 때 바로 확보" checked={runtime.preTouchMemory} onChange={(on) => editRuntime(screen, { preTouchMemory: on })} />
        <span className="text-xs text-text-muted">{note}</span>
      </div>
    </div>
  );
}

function BasicSettings(props: SettingsProps) {
  const { screen, runtimeChanged } = props;
  const runtime = screen.state.documents.runtime;
  const saving = screen.busy.has('runtime');
  return (
    <div className="grid gap-3 @4xl:grid-cols-[minmax(0,1fr)_20rem]">
      <Panel title="기본 설정">
        <div className="flex flex-col gap-3">
          <RamField screen={screen} note="최소·최대 RAM을 같게 사용하고 시작 시 메모리를 미리 확보합니다." />
          <Field label="서버 포트">
            <WholeNumberInput
              label="서버 포트"
              value={runtime.port}
              bounds={PORT_BOUNDS}
              onChange={(port) =>
                screen.update((state) => {
                  const both = withBasicPort(state.documents.runtime, state.documents.properties, port);
                  return withEdited(withEdited(state, 'runtime', both.runtime), 'properties', both.properties);
                })
              }
            />
          </Field>
        </div>
      </Panel>
      <Panel title="변경 내용" description="실행 중인 서버에는 다음 시작부터 반영됩니다. 저장 전에는 현재 설정 파일을 바꾸지 않습니다.">
        {runtimeChanged && (
          <Button variant="primary" disabled={saving} onClick={() => void saveRuntime(saveContext(props))}>
            기본 설정 저장
          </Button>
        )}
      </Panel>
    </div>
  );
}

function QuickProperty({ field, value, onChange }: { field: QuickField; value: string | undefined; onChange(value: string): void }) {
  switch (field.kind) {
    case 'text':
      return <TextInput aria-label={field.label} autoComplete="off" value={value ?? ''} onChange={(event) => onChange(event.target.value)} />;
    case 'number':
      return <NumberText label={field.label} value={value ?? ''} onChange={onChange} />;
    case 'select': {
      const known = field.options.some(([option]) => option === value);
      return (
        <SelectInput aria-label={field.label} value={value ?? ''} onChange={(event) => onChange(event.target.value)}>
          {!known && <option value={value ?? ''}>{`${value || '값 없음'} (현재 값)`}</option>}
          {field.options.map(([option, label]) => (
            <option key={option} value={option}>{label}</option>
          ))}
        </SelectInput>
      );
    }
    case 'yesNo':
      return (
        <SelectInput aria-label={field.label} value={yesNoValue(value)} onChange={(event) => onChange(event.target.value)}>
          {field.options.map(([option, label]) => (
            <option key={option} value={option}>{label}</option>
          ))}
        </SelectInput>
      );
  }
}

function QuickProperties(props: SettingsProps) {
  const { server, screen, propertiesChanged, onOpenPropertiesFile } = props;
  const properties = screen.state.documents.properties;
  const canSave = propertiesChanged && screen.propertiesLoaded && !screen.busy.has('properties');
  const set = (key: string, value: string) =>
    screen.update((state) => withEdited(state, 'properties', { ...state.documents.properties, [key]: value }));
  return (
    <div className="grid gap-3 @4xl:grid-cols-[minmax(0,1fr)_20rem]">
      <Panel title="프로퍼티">
        {screen.loadErrors.properties && (
          <Callout title="server.properties를 불러오지 못했습니다.">{screen.loadErrors.properties}</Callout>
        )}
        <div className="grid gap-3 @xl:grid-cols-2">
          {QUICK_PROPERTIES.map((field) => (
            <Field key={field.key} label={field.label}>
              <QuickProperty field={field} value={properties[field.key]} onChange={(value) => set(field.key, value)} />
            </Field>
          ))}
        </div>
      </Panel>
      <Panel title="파일 작업" description="저장 전 기존 파일은 backups/properties 폴더에 보관됩니다. 화면에 없는 고급 항목과 기존 주석도 그대로 유지합니다.">
        <div className="flex flex-col gap-2">
          {server.status === 'running' && (
            <Callout title="서버가 실행 중입니다. 저장은 가능하지만 변경 사항은 재시작 후 적용됩니다." />
          )}
          <Button variant="primary" disabled={!canSave} onClick={() => void saveProperties(saveContext(props))}>
            프로퍼티 저장
          </Button>
          <Button onClick={onOpenPropertiesFile}>원본 파일 열기</Button>
        </div>
      </Panel>
    </div>
  );
}

function AdvancedSettings(props: SettingsProps) {
  const { server, screen, report, runtimeChanged, onOpenJava } = props;
  const runtime = screen.state.documents.runtime;
  const { java, detectJava } = screen;
  const recommended = javaRequirement(server).major;
  const advice = javaAdvice(java.list, runtime.javaPath, server);
  const choices = javaChoices(java.list, runtime.javaPath, recommended);
  const saving = screen.busy.has('runtime');
  // While a number field shows its error the launch it would make is unknown: the preview says why.
  const fault = runtimeFault(runtime);
  const preview = fault ?? commandPreview(runtime);

  // The detected Java is read once per screen, when this view first needs it.
  const first = useLatestValue({ java, detectJava, report });
  useEffect(() => {
    const { java: known, detectJava: detect, report: say } = first.current;
    if (known.detected || known.detecting) return;
    detect().catch((reason) => say(failure(reason, 'Java 감지에 실패했습니다.')));
  }, [first]);

  const redetect = () =>
    detectJava().then(
      (found) => report(found.length > 0 ? javaDetectionReport(found.length) : caution(javaDetectionReport(0))),
      (reason) => report(failure(reason, 'Java 감지에 실패했습니다.')),
    );

  const copyPreview = () =>
    copyText(preview).then(() => report('실행 명령을 복사했습니다.'), () => report(failure(null, '실행 명령을 복사하지 못했습니다.')));

  return (
    <div className="flex flex-col gap-3">
      <Panel
        title={<span className="flex flex-wrap items-center gap-2">이 서버에서 사용할 Java<Badge tone="blue">Java {recommended} 권장</Badge></span>}
        description={`${serverNamed(server.name)}에만 적용됩니다. 다른 서버의 Java 설정은 바뀌지 않습니다.`}
        actions={
          <>
            <Button disabled={java.detecting} onClick={() => void redetect()}>{java.detecting ? '감지 중' : '다시 감지'}</Button>
            <Button onClick={onOpenJava}>Java 관리 열기</Button>
          </>
        }
      >
        <div className="flex flex-col gap-3 text-sm">
          <Field label="설치된 Java 선택">
            <SelectInput
              aria-label="설치된 Java 선택"
              value={choices.find((choice) => choice.path === effectiveJavaPath(runtime.javaPath))?.path ?? choices.at(-1)?.path}
              onChange={(event) => editRuntime(screen, { javaPath: event.target.value })}
            >
              {choices.map((choice) => (
                <option key={choice.path} value={choice.path}>{choice.label}</option>
              ))}
            </SelectInput>
          </Field>
          <div className="app-inset flex flex-col gap-1 rounded-lg border border-border p-3" aria-label="현재 선택">
            <div className="flex flex-wrap items-center gap-2">
              <span className="font-medium">현재 선택</span>
              <Badge tone={advice.tone}><span data-testid="java-fit">{advice.fit}</span></Badge>
              <span data-testid="java-version">{advice.version}</span>
            </div>
            <p className="break-all font-mono text-xs text-text-muted" data-testid="java-path">{effectiveJavaPath(runtime.javaPath)}</p>
            {advice.warning && <p className="text-warning">{advice.warning}</p>}
          </div>
          {advice.suggestion && (
            <div>
              <Button onClick={() => editRuntime(screen, { javaPath: advice.suggestion!.path })}>권장 Java {recommended} 적용</Button>
            </div>
          )}
          <details className="rounded-lg border border-border p-3">
            <summary className="cursor-pointer font-medium">Java 경로 직접 입력</summary>
            <TextInput
              className="mt-2 font-mono"
              aria-label="Java 경로"
              autoComplete="off"
              placeholder="예: /usr/lib/jvm/java-17-openjdk-amd64/bin/java"
              value={runtime.javaPath ?? ''}
              onChange={(event) => editRuntime(screen, { javaPath: event.target.value })}
            />
          </details>
          {server.status === 'running' && <p className="text-warning">실행 중인 서버에는 다음 재시작부터 변경한 Java가 적용됩니다.</p>}
        </div>
      </Panel>
      <Panel title="고급 실행 설정">
        <div className="grid gap-3 @xl:grid-cols-2">
          <Field label="서버 JAR 이름">
            <TextInput aria-label="서버 JAR 이름" autoComplete="off" placeholder="server.jar" value={runtime.jarName} onChange={(event) => editRuntime(screen, { jarName: event.target.value })} />
          </Field>
          <Field label="추가 JVM 옵션" hint="예: -XX:+UseG1GC -XX:+DisableExplicitGC">
            <TextInput aria-label="추가 JVM 옵션" autoComplete="off" placeholder="필요할 때만 입력" value={runtime.extraArgs} onChange={(event) => editRuntime(screen, { extraArgs: event.target.value })} />
          </Field>
          <div className="@xl:col-span-2">
            <RamField screen={screen} note="-Xms와 -Xmx를 같게 쓰고, -XX:+AlwaysPreTouch로 시스템 모니터에 설정한 RAM이 더 빨리 반영되게 합니다." />
            <div className="mt-2 max-w-48">
              <WholeNumberInput label="RAM (MB)" value={runtime.ramMb} bounds={RAM_BOUNDS} onChange={(ramMb) => editRuntime(screen, { ramMb })} />
            </div>
          </div>
          <Field label="서버 포트">
            <WholeNumberInput label="실행 포트" value={runtime.port} bounds={PORT_BOUNDS} onChange={(port) => editRuntime(screen, { port })} />
          </Field>
          <Field label="인코딩">
            <SelectInput aria-label="인코딩" value={runtime.encoding} onChange={(event) => editRuntime(screen, { encoding: event.target.value })}>
              {encodingOptions(runtime.encoding).map((entry) => (
                <option key={entry.value} value={entry.value}>{entry.label}</option>
              ))}
            </SelectInput>
          </Field>
          <Field label="화면 모드">
            <SelectInput aria-label="화면 모드" value={runtime.nogui ? 'nogui' : 'gui'} onChange={(event) => editRuntime(screen, { nogui: event.target.value === 'nogui' })}>
              <option value="nogui">nogui 권장</option>
              <option value="gui">GUI 실행</option>
            </SelectInput>
          </Field>
        </div>
      </Panel>
      <Panel
        title="실행 명령 미리보기"
        actions={
          <>
            <Button variant="primary" disabled={!runtimeChanged || saving} onClick={() => void saveRuntime(saveContext(props))}>저장</Button>
            <Button disabled={fault !== null} onClick={() => void copyPreview()}>복사</Button>
          </>
        }
      >
        <pre className="app-inset overflow-x-auto whitespace-pre-wrap break-all rounded-lg border border-border p-3 font-mono text-xs" data-testid="command-preview">
          {preview}
        </pre>
      </Panel>
    </div>
  );
}

function NetworkSettings({ server, screen, report }: SettingsProps) {
  const { documents, portCheck } = screen.state;
  // A running server is reached on the port it was started on; the file's counts from its next start.
  const address = server.runningPort !== undefined
    ? `${screen.lanIp}:${server.runningPort}`
    : serverAddress(screen.lanIp, documents.properties, documents.runtime);
  const portNote = nextStartPortNote(server);
  const checking = screen.busy.has('network');

  const check = () => {
    const port = serverPort(documents.properties, documents.runtime);
    void screen.run('network', () => api.checkPort(port), (result) => {
      screen.update((state) => ({ ...state, portCheck: result }));
      if (result?.lanIp) screen.setLanIp(result.lanIp);
    }, (reason) => report(failure(reason, '포트 검사에 실패했습니다.')));
  };

  const copyAddress = () =>
    copyText(address).then(() => report('주소를 복사했습니다.'), () => report(failure(null, '주소를 복사하지 못했습니다.')));

  return (
    <Panel
      title="네트워크"
      actions={
        <>
          <Button variant="primary" disabled={checking} onClick={check}>포트 검사</Button>
          <Button onClick={() => void copyAddress()}>주소 복사</Button>
        </>
      }
    >
      <div className="flex flex-col gap-3 text-sm">
        <div>
          <p className="text-text-muted">서버 주소</p>
          <p className="font-mono text-lg" data-testid="server-address">{address}</p>
          {portNote && <p className="text-xs text-warning" data-testid="next-start-port">{portNote}</p>}
        </div>
        {portCheck ? (
          <div className="app-inset flex flex-col gap-1 rounded-lg border border-border p-3" data-testid="port-check" data-available={portCheck.available}>
            <p className="flex items-center gap-2">
              {portCheck.available
                ? <CheckCircle2 className="size-4 text-success" aria-label="사용 가능" />
                : <XCircle className="size-4 text-danger" aria-label="사용 중" />}
              <span>{portCheck.message}</span>
            </p>
            {portCheck.suggestedPort !== null && portCheck.suggestedPort !== undefined && <p>추천 포트: {portCheck.suggestedPort}</p>}
            <p className="font-mono text-xs text-text-muted">{portCheck.address}</p>
          </div>
        ) : (
          <p className="text-text-muted">기본 포트는 25565입니다. 충돌이 있으면 다른 포트를 추천합니다.</p>
        )}
        <p className="text-xs text-text-muted">방화벽을 쓰고 있다면 서버 포트의 접속을 허용해야 같은 네트워크에서 접속할 수 있습니다.</p>
      </div>
    </Panel>
  );
}
