// The core tool: one server's core facts and its download, update check, update and rollback,
// one action at a time.

import { useRef, useState } from 'react';
import { Badge, Button } from '../../components/ui';
import { Fact } from '../../components/facts';
import { NonMainstreamWarning } from '../../components/notes';
import { Panel } from '../../components/Panel';
import { SelectInput } from '../../components/fields';
import { useFrame } from '../../frame/FrameContext';
import { api } from '../../lib/api';
import { findCore, versionLabel } from '../../lib/cores';
import { failureText } from '../../lib/errors';
import {
  CORE_ACTION_DONE, CORE_ACTION_FAILED, CORE_ACTION_LABELS, enabledCoreActions, holdsServerJar, type CoreAction,
} from './coreRules';

const ACTIONS: readonly CoreAction[] = ['download', 'check', 'update', 'rollback'];

function run(action: CoreAction, serverId: string): Promise<string> {
  switch (action) {
    case 'download':
      return api.downloadCore(serverId).then(() => CORE_ACTION_DONE.download);
    case 'check':
      return api.checkCoreUpdate(serverId).then((reply) => reply.message);
    case 'update':
      return api.updateCore(serverId).then(() => CORE_ACTION_DONE.update);
    case 'rollback':
      return api.rollbackCore(serverId).then(() => CORE_ACTION_DONE.rollback);
  }
}

export function CoresPage() {
  const frame = useFrame();
  const { servers } = frame;
  const [chosenId, setChosenId] = useState(frame.location.serverId ?? '');
  const [result, setResult] = useState<{ text: string; failed: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  const acting = useRef(false);

  const server = servers.find((s) => s.id === chosenId) ?? servers[0];
  const core = server ? findCore(server.core) : undefined;

  const act = async (action: CoreAction) => {
    if (!server || acting.current) return;
    if (!enabledCoreActions(core, server.status, false)[action]) return;
    acting.current = true;
    setBusy(true);
    try {
      setResult({ text: await run(action, server.id), failed: false });
    } catch (reason) {
      setResult({ text: failureText(reason, CORE_ACTION_FAILED), failed: true });
    } finally {
      await frame.reloadServers();
      acting.current = false;
      setBusy(false);
    }
  };

  const header = (
    <header>
      <h1 className="text-2xl font-semibold">코어 관리</h1>
      <p className="text-sm text-text-muted">server.jar, core.json, 자동 업데이트 확인을 서버별로 관리합니다.</p>
    </header>
  );

  if (!server) {
    return (
      <section className="space-y-5 px-6 py-6">
        {header}
        <p className="text-sm">관리할 서버가 없습니다.</p>
      </section>
    );
  }

  const enabled = enabledCoreActions(core, server.status, busy);
  return (
    <section className="space-y-5 px-6 py-6">
      {header}
      <Panel large title="대상 서버">
        <SelectInput aria-label="대상 서버" value={server.id} onChange={(e) => {
          setChosenId(e.target.value);
          setResult(null);
        }}>
          {servers.map((s) => <option key={s.id} value={s.id}>{s.name}</option>)}
        </SelectInput>
        <dl className="mt-3 grid gap-2 sm:grid-cols-2 lg:grid-cols-5" data-testid="core-facts">
          <Fact boxed label="현재 코어">{server.coreDisplayName}</Fact>
          <Fact boxed label={versionLabel(server)}>{server.minecraftVersion}</Fact>
          <Fact boxed label="실행 상태">{holdsServerJar(server.status) ? '실행 중' : '정지됨'}</Fact>
          <Fact boxed label="자동 업데이트">OFF</Fact>
          <Fact boxed label="업데이트 알림">ON</Fact>
        </dl>
      </Panel>

      <Panel large title="코어 작업" description="서버 실행 중에는 server.jar 교체를 막습니다.">
        <div className="space-y-3">
          <div className="flex flex-wrap items-center gap-2">
            <Badge tone={core?.autoUpdate ? 'green' : 'zinc'}>{core?.autoUpdate ? '공식 API 자동 관리' : '수동 관리'}</Badge>
            {core && <Badge tone={core.installMode === 'installer' ? 'amber' : 'blue'}>{core.installMode}</Badge>}
          </div>
          {core && <p className="text-sm text-text-muted">{core.description}</p>}
          {core && !core.mainstream && <NonMainstreamWarning />}
          <div className="flex flex-wrap gap-2">
            {ACTIONS.map((action) => (
              <Button key={action} variant={action === 'update' ? 'primary' : 'secondary'} disabled={!enabled[action]}
                onClick={() => void act(action)}>
                {CORE_ACTION_LABELS[action]}
              </Button>
            ))}
          </div>
          {result && (
            <p className={'text-sm ' + (result.failed ? 'text-danger' : 'text-success')} data-testid="core-result">
              {result.text}
            </p>
          )}
        </div>
      </Panel>
    </section>
  );
}
