import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import { Badge, Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { TextInput } from '../../components/fields';
import { api } from '../../lib/api';
import { formatBytes } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { useLatestValue } from '../../lib/latestValue';
import { BLOCK_ROWS, blockChange, NO_BLOCKS, rowChange } from './consoleRows';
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
      // Its echo "> {text}" comes back from the console log with the lines that answer it.
      await api.sendCommand(server.id, text);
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

// The lines' view is as tall as leaves the command field under it in the window with the page
// scrolled to its top (at 1280×820 a fixed 24rem pushed it below the fold), between 6rem and 24rem:
// at the window's smallest size (1024×650) no more room is left, and a taller view pushed the field
// out of the window.
const VIEW_MIN_PX = 96;
const VIEW_MAX_PX = 384;

// Sets the view's height to the room the page leaves it, now and whenever the layout changes.
function fitTheView(scroller: HTMLDivElement): (() => void) | undefined {
  const main = scroller.closest('main');
  const field = scroller.parentElement?.querySelector('form');
  if (!main || !field) return undefined;
  const fit = () => {
    const atEnd = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 2;
    const box = scroller.getBoundingClientRect();
    // Where the view stands with the page at its top, and what must fit under it.
    const top = box.top - main.getBoundingClientRect().top + main.scrollTop;
    const below = field.getBoundingClientRect().bottom - box.bottom;
    const padding = parseFloat(getComputedStyle(main).paddingBottom) || 0;
    const room = main.clientHeight - top - below - padding - 24;
    const height = Math.round(Math.min(VIEW_MAX_PX, Math.max(VIEW_MIN_PX, room)));
    if (scroller.style.height !== `${height}px`) {
      scroller.style.height = `${height}px`;
      if (atEnd) scroller.scrollTop = scroller.scrollHeight;
    }
  };
  fit();
  // What stands above the view (a strip, a notice) moves it; the window's size sets the room.
  const watch = new ResizeObserver(fit);
  watch.observe(main);
  for (const child of main.children) watch.observe(child);
  for (let part: Element | null = scroller; part && part !== main; part = part.parentElement) {
    if (part.previousElementSibling) watch.observe(part.previousElementSibling);
  }
  return () => watch.disconnect();
}

// The lines alone follow the store and are drawn straight into the view: each change appends its
// new rows and drops the oldest (rowChange), where a reconciliation of every kept row cost a flood
// its frames. The rows sit in blocks (blockChange), all but the newest drawn only near the view,
// so a flood lays out the rows at the bottom, not the hundreds a frame that pass out of sight.
// The view jumps to the newest line. Lines are shown as text, never as markup.
function LiveLines({ live, running }: { live: LiveConsole; running: boolean }) {
  const empty = useSyncExternalStore(live.store.subscribe, () => live.store.get().lines.length === 0);
  const view = useRef<HTMLDivElement>(null);
  const rows = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => (view.current ? fitTheView(view.current) : undefined), []);
  useLayoutEffect(() => {
    const container = rows.current;
    const scroller = view.current;
    if (!container || !scroller) return;
    let shown: number[] = [];
    let blocks = NO_BLOCKS;
    // Rows are copies of this one: a copy costs a flood less than an element made and marked.
    const rowModel = document.createElement('div');
    rowModel.dataset.consoleLine = '';
    // True while the view shows the newest line: then a block drawn late keeps it there; otherwise
    // (read back while the lines pause) a block above that takes its real height keeps the lines
    // on screen still, which WebKit's scrolling does not do by itself.
    let following = true;
    const heights = new WeakMap<Element, number>();
    const sizes = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const block = entry.target;
        const height = entry.borderBoxSize[0]?.blockSize ?? entry.contentRect.height;
        const before = heights.get(block);
        heights.set(block, height);
        if (following || before === undefined || !block.isConnected) continue;
        // A block that begins above the view's top grew or shrank upwards, as it were: what is
        // seen below its top stays where it was.
        const top = scroller.getBoundingClientRect().top + scroller.clientTop;
        if (block.getBoundingClientRect().top < top) scroller.scrollTop += height - before;
      }
      if (following) scroller.scrollTop = scroller.scrollHeight;
    });
    const onScroll = () => {
      following = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 2;
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    const draw = () => {
      const change = rowChange(shown, live.store.get().lines);
      if (change.drop === 0 && change.add.length === 0) return;
      const plan = blockChange(blocks, change.drop, change.add.length);
      for (let n = 0; n < plan.dropBlocks; n++) {
        const block = container.firstElementChild;
        if (!block) break;
        sizes.unobserve(block);
        block.remove();
      }
      const oldest = container.firstElementChild;
      for (let n = 0; n < plan.dropRows; n++) oldest?.firstElementChild?.remove();
      let next = 0;
      const rowsOf = (count: number) => {
        const added = document.createDocumentFragment();
        for (const end = next + count; next < end; next++) {
          const row = rowModel.cloneNode();
          row.textContent = change.add[next].text;
          added.append(row);
        }
        return added;
      };
      if (plan.fill > 0) container.lastElementChild?.append(rowsOf(plan.fill));
      const opened = document.createDocumentFragment();
      for (const size of plan.open) {
        const block = document.createElement('div');
        // Until drawn, a block counts as rows of one line; once drawn, as high as it was.
        block.style.containIntrinsicSize = `auto ${BLOCK_ROWS}lh`;
        block.append(rowsOf(size));
        opened.append(block);
        sizes.observe(block);
      }
      container.append(opened);
      let block = container.children.item(plan.defer.from);
      for (let n = plan.defer.from; n < plan.defer.to && block instanceof HTMLElement; n++) {
        block.style.contentVisibility = 'auto';
        block = block.nextElementSibling;
      }
      blocks = plan.next;
      shown = [...shown.slice(change.drop), ...change.add.map((line) => line.id)];
      following = true;
      scroller.scrollTop = scroller.scrollHeight;
    };
    draw();
    const unsubscribe = live.store.subscribe(draw);
    return () => {
      unsubscribe();
      sizes.disconnect();
      scroller.removeEventListener('scroll', onScroll);
    };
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
        // blurred panels around it. The view keeps its place itself (above), not by the browser's
        // anchoring as well.
        style={{ contain: 'strict', willChange: 'transform', overflowAnchor: 'none' }}
        className="app-inset h-96 overflow-y-auto rounded-lg border border-border p-3 font-mono text-xs leading-5"
      >
        {empty && (
          <p className="text-text-muted">
            {running ? '아직 수신된 로그가 없습니다.' : '서버가 꺼져 있어 표시할 실시간 로그가 없습니다.'}
          </p>
        )}
        {/* Filled by the effect above; React renders no children here. */}
        <div ref={rows} className="whitespace-pre-wrap break-all" />
      </div>
    </>
  );
}
