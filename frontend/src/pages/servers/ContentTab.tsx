import { useEffect, useRef, useState, type DragEvent } from 'react';
import { Badge, Button } from '../../components/ui';
import { EntryList, ROW } from '../../components/EntryList';
import { Panel } from '../../components/Panel';
import { Callout } from '../../components/notes';
import { api } from '../../lib/api';
import { RECOMMENDED_MODS } from '../../lib/cores';
import { fileBytes, formatBytes } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import {
  addPlugins, canInstallRecommendedMods, contentSections, contentSupport, UNSUPPORTED_SECTION,
  type ContentKind,
} from './contentRules';
import { failureText } from '../../lib/errors';
import { useLatestValue } from '../../lib/latestValue';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

interface TabProps {
  server: ServerInstance;
  screen: ServerScreen;
  report: Report;
  onOpenFolder(target: string): void;
}

export function loadPlugins(serverId: string, screen: ServerScreen, report: Report) {
  return screen.run('plugins', () => api.listPlugins(serverId), (plugins) => {
    screen.update((state) => ({ ...state, plugins: Array.isArray(plugins) ? plugins : [] }));
  }, (reason) => report(failure(reason, '플러그인 목록을 불러오지 못했습니다.')));
}

function loadMods(serverId: string, screen: ServerScreen, report: Report) {
  return screen.run('mods', () => api.listInstalledMods(serverId), (mods) => {
    screen.update((state) => ({ ...state, mods: Array.isArray(mods) ? mods : [] }));
  }, (reason) => report(failure(reason, '모드 목록을 불러오지 못했습니다.')));
}

export function ContentTab(props: TabProps) {
  const { server, screen, report } = props;
  const loads = useLatestValue({ server, screen, report });
  useEffect(() => {
    const { server: shown, screen: current, report: say } = loads.current;
    const support = contentSupport(shown.core);
    if (support.plugins) void loadPlugins(shown.id, current, say);
    if (support.mods) void loadMods(shown.id, current, say);
  }, [server.id, server.core, loads]);

  return (
    <div className="flex flex-col gap-3">
      {contentSections(server.core).map((section) =>
        !section.supported ? (
          <Unsupported key={section.kind} kind={section.kind} />
        ) : section.kind === 'plugins' ? (
          <PluginSection key="plugins" {...props} />
        ) : (
          <ModSection key="mods" {...props} />
        ),
      )}
    </div>
  );
}

function Unsupported({ kind }: { kind: ContentKind }) {
  const [title, line] = UNSUPPORTED_SECTION[kind];
  return (
    <Panel title={kind === 'plugins' ? '플러그인' : '모드'}>
      <Callout title={title} tone="zinc">{line}</Callout>
    </Panel>
  );
}

function PluginSection({ server, screen, report, onOpenFolder }: TabProps) {
  const running = server.status === 'running';
  const busy = screen.busy.has('plugins');
  const input = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);

  const add = async (files: File[]) => {
    await screen.run('plugins-add', async () => {
      const outcome = await addPlugins(
        running,
        files.map((file) => ({ name: file.name, bytes: () => fileBytes(file) })),
        (name, bytes) => api.addPluginFile(server.id, name, bytes),
        (reason) => failureText(reason, ''),
      );
      if (outcome.sent) await loadPlugins(server.id, screen, report);
      return outcome;
    }, (outcome) => report(outcome.text), (reason) => report(failure(reason, '플러그인 추가에 실패했습니다.')));
  };

  const drop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    void add(Array.from(event.dataTransfer.files));
  };

  const remove = (fileName: string) =>
    void screen.run('plugins', () => api.removePlugin(server.id, fileName), () => {
      report(`${fileName} 플러그인을 삭제했습니다.`);
      void loadPlugins(server.id, screen, report);
    }, (reason) => report(failure(reason, '플러그인 삭제에 실패했습니다.')));

  const adding = screen.busy.has('plugins-add');
  return (
    <>
      <Panel title="플러그인 추가" actions={<Button onClick={() => onOpenFolder('plugins')}>폴더</Button>}>
        <div
          data-testid="plugin-drop-zone"
          onDragOver={(event) => {
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={drop}
          className={`flex flex-col items-center gap-2 rounded-xl border-2 border-dashed p-6 text-center ${dragging ? 'border-primary bg-primary/10' : 'border-border'}`}
        >
          <p className="font-medium">플러그인 JAR 파일을 여기에 놓기</p>
          <p className="text-sm text-text-muted">또는 파일 선택 버튼으로 추가하세요.</p>
          <Button variant="primary" disabled={adding || running} onClick={() => input.current?.click()}>
            파일 선택
          </Button>
          <input
            ref={input}
            type="file"
            multiple
            accept=".jar"
            aria-label="플러그인 파일"
            className="hidden"
            onChange={(event) => {
              const files = Array.from(event.target.files ?? []);
              event.target.value = '';
              void add(files);
            }}
          />
        </div>
        {running && <p className="mt-2 text-sm text-warning">서버 실행 중에는 플러그인 교체를 막습니다.</p>}
      </Panel>
      <Panel
        title="설치된 플러그인"
        actions={<Button disabled={busy} onClick={() => void loadPlugins(server.id, screen, report)}>새로고침</Button>}
      >
        <EntryList label="설치된 플러그인" empty="설치된 플러그인이 없습니다." items={screen.state.plugins} rowKey={(plugin) => plugin.fileName}>
          {(plugin) => (
            <li className={ROW} data-plugin={plugin.fileName}>
              <span className="flex-1 break-all font-mono">{plugin.fileName}</span>
              <span className="text-text-muted">{formatBytes(plugin.sizeBytes)}</span>
              <Button variant="danger" disabled={running || busy} onClick={() => remove(plugin.fileName)}>
                삭제
              </Button>
            </li>
          )}
        </EntryList>
      </Panel>
    </>
  );
}

function ModSection({ server, screen, report, onOpenFolder }: TabProps) {
  const running = server.status === 'running';
  const busy = screen.busy.has('mods');

  const install = () =>
    void screen.run('mods', () => api.installMods(server.id), (mods) => {
      screen.update((state) => ({ ...state, mods: Array.isArray(mods) ? mods : state.mods }));
      report('Fabric 추천 모드 설치가 끝났습니다.');
    }, (reason) => report(failure(reason, '모드 설치에 실패했습니다.')));

  const remove = (fileName: string) =>
    void screen.run('mods', () => api.removeMod(server.id, fileName), () => {
      report(`${fileName} 모드를 삭제했습니다.`);
      void loadMods(server.id, screen, report);
    }, (reason) => report(failure(reason, '모드 삭제에 실패했습니다.')));

  return (
    <>
      <Panel
        title="추천 모드"
        actions={
          <>
            {server.core === 'fabric' && (
              <Button variant="primary" disabled={busy || !canInstallRecommendedMods(server)} onClick={install}>
                Fabric 추천 설치
              </Button>
            )}
            <Button onClick={() => onOpenFolder('mods')}>폴더</Button>
          </>
        }
      >
        <div className="flex flex-wrap gap-1">
          {RECOMMENDED_MODS.map((name) => (
            <Badge key={name} tone="blue">{name}</Badge>
          ))}
        </div>
        {server.core !== 'fabric' && <p className="mt-2 text-sm text-text-muted">자동 설치는 Fabric부터 지원합니다.</p>}
        {running && <p className="mt-2 text-sm text-warning">서버 실행 중에는 모드 교체를 막습니다.</p>}
      </Panel>
      <Panel title="설치된 모드" actions={<Button disabled={busy} onClick={() => void loadMods(server.id, screen, report)}>새로고침</Button>}>
        <EntryList label="설치된 모드" empty="설치된 모드가 없습니다." items={screen.state.mods} rowKey={(mod) => mod.fileName}>
          {(mod) => (
            <li className={ROW} data-mod={mod.fileName}>
              <span className="font-medium">{mod.name}</span>
              <span className="flex-1 break-all font-mono text-xs text-text-muted">{mod.fileName}</span>
              <Button variant="danger" disabled={running || busy} onClick={() => remove(mod.fileName)}>
                삭제
              </Button>
            </li>
          )}
        </EntryList>
      </Panel>
    </>
  );
}
