import { useEffect, useState } from 'react';
import { Badge, Button } from '../../components/ui';
import { EntryList, ROW } from '../../components/EntryList';
import { Panel } from '../../components/Panel';
import { Callout } from '../../components/notes';
import { ask } from '../../frame/questions';
import { isPaperFamily } from '../../lib/antiXray';
import { api } from '../../lib/api';
import { formatBytes, isServerDown } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { useLatestValue } from '../../lib/latestValue';
import { copyText } from './clipboard';
import { loadPlugins } from './ContentTab';
import { defaultMapStatus, overlay } from './screenState';
import type { ServerScreen } from './useServerScreen';
import {
  mapBadge, mapInstallButton, presence, WORLD_APPLY_NEEDS_STOP, WORLD_CHOOSE_NEEDS_STOP, worldImportQuestion,
  worldImportReport,
} from './worldRules';
import { caution, failure, type Report } from './stripTone';

interface TabProps {
  server: ServerInstance;
  screen: ServerScreen;
  report: Report;
  onOpenFolder(target: string): void;
}

function loadWorldsAndMap(serverId: string, screen: ServerScreen, report: Report) {
  return Promise.all([
    screen.run('worlds', () => api.listWorlds(serverId), (worlds) => {
      screen.update((state) => ({ ...state, worlds: Array.isArray(worlds) ? worlds : [] }));
    }, (reason) => report(failure(reason, '월드 목록을 불러오지 못했습니다.'))),
    screen.run('dynmap', () => api.readDynmapStatus(serverId), (status) => {
      screen.update((state) => ({ ...state, mapStatus: overlay(defaultMapStatus(), status) }));
    }, (reason) => report(failure(reason, '지도 플러그인 상태를 확인하지 못했습니다.'))),
  ]);
}

export function WorldsTab(props: TabProps) {
  const { server, screen, report } = props;
  const loads = useLatestValue({ screen, report });
  useEffect(() => {
    void loadWorldsAndMap(server.id, loads.current.screen, loads.current.report);
  }, [server.id, loads]);

  return (
    <div className="flex flex-col gap-3">
      <WorldImport {...props} />
      <LiveMap {...props} />
      <WorldFolders {...props} />
    </div>
  );
}

function WorldImport({ server, screen, report }: TabProps) {
  const down = isServerDown(server.status);
  const chosen = screen.state.chosenWorld;
  const choosing = screen.busy.has('world-select');
  const importing = screen.busy.has('world-import');

  const choose = () => {
    if (!down) {
      report(caution(WORLD_CHOOSE_NEEDS_STOP));
      return;
    }
    void screen.run('world-select', () => api.selectWorldFolder(), (preview) => {
      if (!preview) return;
      screen.update((state) => ({ ...state, chosenWorld: preview }));
      report('월드 폴더를 확인했습니다. 아래 정보를 확인한 뒤 적용하세요.');
    }, (reason) => report(failure(reason, '월드 폴더를 확인하지 못했습니다.')));
  };

  const apply = async () => {
    if (!chosen) return;
    if (!down) {
      report(caution(WORLD_APPLY_NEEDS_STOP));
      return;
    }
    if (!(await ask({ text: worldImportQuestion(chosen.name, server.name, isPaperFamily(server.core)), confirmLabel: '이 월드 사용', destructive: true }))) return;
    void screen.run('world-import', () => api.importWorld(server.id, chosen.sourcePath), (result) => {
      screen.update((state) => ({ ...state, chosenWorld: null }));
      report(worldImportReport(result));
      void loadWorldsAndMap(server.id, screen, report);
    }, (reason) => report(failure(reason, '월드 가져오기에 실패했습니다.')));
  };

  return (
    <Panel
      title="기존 월드 가져오기"
      description={
        <>
          싱글플레이에서 사용하던 월드나 다른 서버의 월드 폴더를 선택하세요. <code className="font-mono">level.dat</code>을 확인하고 현재
          월드를 자동 백업한 뒤 교체합니다.
        </>
      }
      actions={<Button variant="primary" disabled={choosing || importing} onClick={choose}>월드 폴더 선택</Button>}
    >
      {!down && <Callout title="월드 손상을 막기 위해 서버가 완전히 꺼져 있을 때만 변경할 수 있습니다." />}
      {chosen && (
        <article className="app-inset mt-2 flex flex-col gap-1 rounded-lg border border-border p-3 text-sm" aria-label="선택한 월드">
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-semibold" data-testid="chosen-world-name">{chosen.name}</span>
            <Badge tone="green">정상 월드</Badge>
          </div>
          <p className="break-all font-mono text-xs text-text-muted">{chosen.sourcePath}</p>
          <p>크기: {formatBytes(chosen.sizeBytes)}</p>
          <p>플레이어 데이터: {chosen.playerDataCount}개</p>
          <p>네더: {presence(chosen.hasNether)}</p>
          <p>엔드: {presence(chosen.hasEnd)}</p>
          <div className="mt-1 flex gap-2">
            <Button onClick={() => screen.update((state) => ({ ...state, chosenWorld: null }))}>선택 취소</Button>
            <Button variant="primary" disabled={importing} onClick={apply}>이 월드 사용</Button>
          </div>
        </article>
      )}
    </Panel>
  );
}

function LiveMap({ server, screen, report, onOpenFolder }: TabProps) {
  const status = screen.state.mapStatus;
  const [preview, setPreview] = useState(false);
  const running = server.status === 'running';
  const busy = screen.busy.has('dynmap') || screen.busy.has('worlds');
  const install = mapInstallButton(status);

  // eslint-disable-next-line react-hooks/set-state-in-effect -- another server's map starts closed
  useEffect(() => setPreview(false), [server.id]);

  const installPlugin = () =>
    void screen.run('dynmap', () => api.installDynmapPlugin(server.id), () => {
      setPreview(false);
      report('Quellorin 지도 플러그인을 plugins 폴더에 설치했습니다. 서버를 다시 시작하면 실시간 지도가 열립니다.');
      void loadPlugins(server.id, screen, report);
      void loadWorldsAndMap(server.id, screen, report);
    }, (reason) => report(failure(reason, '지도 플러그인 설치에 실패했습니다.')));

  const openInBrowser = () =>
    api.openDynmapMap(server.id).catch((reason) => report(failure(reason, '실시간 지도를 열지 못했습니다.')));

  const copyLan = () =>
    copyText(status.lanUrl).then(() => report('주소를 복사했습니다.'), () => report(failure(null, '주소를 복사하지 못했습니다.')));

  return (
    <Panel
      title="실시간 지도 보기"
      actions={
        <>
          <Button disabled={busy} onClick={() => void loadWorldsAndMap(server.id, screen, report)}>상태 확인</Button>
          {install && (
            <Button variant="primary" disabled={running || busy || !status.supportedServer} onClick={installPlugin}>
              {install.label}
            </Button>
          )}
          {status.installed && <Button onClick={() => onOpenFolder('dynmap')}>지도 설정</Button>}
        </>
      }
    >
      <div className="flex flex-col gap-2 text-sm">
        <div className="flex flex-wrap items-center gap-2">
          <Badge tone={status.installed ? 'green' : 'zinc'}>{mapBadge(status)}</Badge>
          <span data-testid="map-message">{status.message}</span>
        </div>
        <dl className="grid gap-1 @sm:grid-cols-[auto_1fr] @sm:gap-x-3">
          <dt className="text-text-muted">내 PC에서 보기</dt>
          <dd className="break-all font-mono" data-testid="map-local-url">{status.localUrl}</dd>
          <dt className="text-text-muted">같은 네트워크에서 보기</dt>
          <dd className="break-all font-mono" data-testid="map-lan-url">{status.lanUrl}</dd>
        </dl>
        <div className="flex flex-wrap gap-2">
          <Button disabled={!status.installed} onClick={() => setPreview((open) => !open)}>
            {preview ? '미리보기 닫기' : '미리보기 열기'}
          </Button>
          <Button disabled={!status.installed} onClick={() => void openInBrowser()}>브라우저에서 열기</Button>
          <Button disabled={!status.installed} onClick={() => void copyLan()}>주소 복사</Button>
        </div>
        {status.installed && !running && <p className="text-warning">서버가 꺼져 있으면 지도가 열리지 않습니다.</p>}
        {preview && status.installed ? (
          <>
            <iframe
              title="Quellorin 실시간 지도"
              src={status.localUrl}
              className="h-[360px] w-full rounded-lg border border-border bg-white"
              referrerPolicy="no-referrer"
            />
            <p className="text-text-muted">지도 위에서 드래그로 이동하고, 마우스 휠로 확대/축소할 수 있습니다.</p>
          </>
        ) : (
          <p className="text-text-muted">월드의 실시간 지도를 보려면 Quellorin 지도를 설치하고 서버를 켠 뒤 미리보기를 여세요.</p>
        )}
      </div>
    </Panel>
  );
}

function WorldFolders({ server, screen, report, onOpenFolder }: TabProps) {
  return (
    <Panel
      title="월드 폴더"
      actions={
        <>
          <Button disabled={screen.busy.has('worlds')} onClick={() => void loadWorldsAndMap(server.id, screen, report)}>
            새로고침
          </Button>
          <Button onClick={() => onOpenFolder('worlds')}>서버 폴더</Button>
        </>
      }
    >
      <EntryList label="월드 폴더" empty="감지된 월드 폴더가 없습니다." items={screen.state.worlds} rowKey={(world) => world.path}>
        {(world) => (
          <li className={ROW} data-world={world.name}>
            <span className="font-medium">{world.name}</span>
            <span className="text-text-muted">차원: {world.dimension}</span>
            <span className="text-text-muted">크기: {formatBytes(world.sizeBytes)}</span>
          </li>
        )}
      </EntryList>
    </Panel>
  );
}
