import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import { Badge, Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { TextInput } from '../../components/fields';
import { api } from '../../lib/api';
import { formatBytes } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { useLatestValue } from '../../lib/latestValue';
import { rowChange } from './consoleRows';
import { analyzeLatestLog } from './diagnosis';
import { Findings } from './Findings';
import type { LiveConsole } from './useConsole';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

// After "stop" the list is read again once the server had time to go.
const STOP_RELOAD_DELAY_MS = 1_500;

export function ConsoleTab({ server, screen, live, report, reloadServers, onOpenLogs }: {
  server: ServerInstance;
  screen: ServerScreen;
  live: LiveConsole;
  report: Report;
  reloadServers(): Promise<void>;
  onOpenLogs(): void;
}) {
  const running = server.status === 'running';
  const [command, setCommand] = useState('');

  const loadLogs = () => {
    void screen.run('logs', () => Promise.all([api.listServerLogs(server.id), api.readLatestLogText(server.id, 160)]), ([files, text]) => {
      screen.update((state) => ({ ...state, logFiles: Array.isArray(files) ? files : [], latestLog: typeof text === 'string' ? text : '' }));
    }, (reason) => report(failure(reason, '로그 파일을 불러오지 못했습니다.')));
  };
  const loadRef = useLatestValue(loadLogs);
  useEffect(() => loadRef.current(), [server.id, loadRef]);

  const stopTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(stopTimer.current), []);

  const send = async (event: FormEvent) => {
    event.preventDefault();
    const text = command.trim();
    if (!text || !running) return;
    try {
      await api.sendCommand(server.id, text);
      live.append([`> ${text}`]);
      setCommand('');
      if (text.toLowerCase() === 'stop') {
        clearTimeout(stopTimer.current);
        stopTimer.current = setTimeout(() => void reloadServers(), STOP_RELOAD_DELAY_MS);
      }
    } catch (reason) {
      report(failure(reason, '명령을 보내지 못했습니다.'));
    }
  };

  const { logFiles, latestLog, diagnostics } = screen.state;
  return (
    <div className="flex flex-col gap-3">
      <Panel solid title="실시간 로그" description={running ? '서버 출력이 실시간으로 표시됩니다.' : '서버를 시작하면 로그가 표시됩니다.'}>
        <LiveLines live={live} running={running} />
        <form className="mt-3 flex gap-2" onSubmit={(event) => void send(event)}>
          <TextInput
            className="min-w-0 flex-1"
            aria-label="콘솔 명령"
            value={command}
            disabled={!running}
            placeholder="예: say 서버 점검을 시작합니다"
            onChange={(event) => setCommand(event.target.value)}
          />
          <Button type="submit" variant="primary" className="shrink-0" disabled={!running}>
            전송
          </Button>
        </form>
      </Panel>
      <details className="app-panel rounded-xl border border-border p-4">
        <summary className="cursor-pointer font-semibold">저장된 로그 파일과 오류 진단</summary>
        <div className="mt-3 flex flex-col gap-3">
          <Panel
            title="로그 파일"
            actions={
              <>
                <Button disabled={screen.busy.has('logs')} onClick={loadLogs}>새로고침</Button>
                <Button onClick={onOpenLogs}>폴더</Button>
              </>
            }
          >
            {logFiles.length === 0 ? (
              <p className="text-sm text-text-muted">아직 로그 파일이 없습니다.</p>
            ) : (
              <ul className="flex flex-col gap-1 text-sm" aria-label="로그 파일">
                {logFiles.map((file) => (
                  <li key={file.path} className="flex items-center gap-2">
                    <span className="font-mono">{file.name}</span>
                    <Badge tone={file.kind === 'crash' ? 'red' : 'zinc'}>{file.kind === 'crash' ? '크래시' : '로그'}</Badge>
                    <span className="text-xs text-text-muted">{formatBytes(file.sizeBytes)}</span>
                  </li>
                ))}
              </ul>
            )}
          </Panel>
          <Panel title="latest.log">
            <pre data-testid="latest-log" className="app-inset max-h-72 overflow-auto whitespace-pre-wrap rounded-lg border border-border p-3 font-mono text-xs">
              {latestLog ?? '로그를 불러오려면 새로고침을 눌러주세요.'}
            </pre>
          </Panel>
          <Panel
            title="오류 진단"
            actions={
              <Button disabled={screen.busy.has('logs-analysis')} onClick={() => void analyzeLatestLog(server.id, screen, report)}>
                검사
              </Button>
            }
          >
            <Findings findings={diagnostics} detailed />
          </Panel>
        </div>
      </details>
    </div>
  );
}

// The lines alone follow the store and are drawn straight into the view: each change appends its
// new rows and drops the oldest (rowChange), where a reconciliation of every kept row cost a flood
// its frames. The view jumps to the newest line. Lines are shown as text, never as markup.
function LiveLines({ live, running }: { live: LiveConsole; running: boolean }) {
  const empty = useSyncExternalStore(live.store.subscribe, () => live.store.get().lines.length === 0);
  const view = useRef<HTMLDivElement>(null);
  const rows = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const container = rows.current;
    if (!container) return;
    let shown: number[] = [];
    const draw = () => {
      const change = rowChange(shown, live.store.get().lines);
      if (change.drop === 0 && change.add.length === 0) return;
      let fresh = change.add;
      if (change.drop >= shown.length) {
        // Every row shown goes (a burst of more lines than the view keeps): the rows take the new
        // lines' texts in place, far cheaper than building as many rows again in one frame.
        let row = container.firstElementChild;
        let reused = 0;
        while (row && reused < change.add.length) {
          row.textContent = change.add[reused++].text;
          row = row.nextElementSibling;
        }
        while (container.childElementCount > reused) container.lastElementChild?.remove();
        fresh = change.add.slice(reused);
      } else {
        for (let n = 0; n < change.drop; n++) container.firstChild?.remove();
      }
      const added = document.createDocumentFragment();
      for (const line of fresh) {
        const row = document.createElement('div');
        row.className = 'whitespace-pre-wrap break-all';
        row.dataset.consoleLine = '';
        row.textContent = line.text;
        added.append(row);
      }
      container.append(added);
      shown = [...shown.slice(change.drop), ...change.add.map((line) => line.id)];
      if (view.current) view.current.scrollTop = view.current.scrollHeight;
    };
    draw();
    return live.store.subscribe(draw);
  }, [live.store]);
  return (
    <>
      {!running && !empty && (
        <p className="mb-2 text-xs text-text-muted" data-testid="console-last-run">마지막 실행의 로그입니다. 다음에 시작하면 새 로그로 바뀝니다.</p>
      )}
      <div
        ref={view}
        data-testid="console-lines"
        // Its own layer with its layout kept inside: new lines repaint the console only, never the
        // blurred panels around it.
        style={{ contain: 'strict', willChange: 'transform' }}
        className="app-inset h-96 overflow-y-auto rounded-lg border border-border p-3 font-mono text-xs leading-5"
      >
        {empty && (
          <p className="text-text-muted">
            {running ? '아직 수신된 로그가 없습니다.' : '서버가 꺼져 있어 표시할 실시간 로그가 없습니다.'}
          </p>
        )}
        {/* Filled by the effect above; React renders no children here. */}
        <div ref={rows} />
      </div>
    </>
  );
}
