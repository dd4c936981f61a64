import { useSyncExternalStore } from 'react';
import { Badge, Button } from '../../components/ui';
import { Panel } from '../../components/Panel';
import { versionLabel } from '../../lib/cores';
import { ramGigabytes } from '../../lib/format';
import { nextStartPortNote, shownPort } from '../../lib/serverPorts';
import type { ServerInstance } from '../../lib/types';
import { analyzeLatestLog, applyFix } from './diagnosis';
import { Findings } from './Findings';
import { RecoveryNotice } from './RecoveryNotice';
import { consoleLogPath, runEnd } from './runEnd';
import type { ServerTabId } from './tabs';
import type { LiveConsole } from './useConsole';
import type { ServerScreen } from './useServerScreen';
import type { Report } from './stripTone';

export function OverviewTab({ server, screen, live, report, reloadServers, onOpenTab, onAutomation }: {
  server: ServerInstance;
  screen: ServerScreen;
  live: LiveConsole;
  report: Report;
  reloadServers(): Promise<void>;
  onOpenTab(tab: ServerTabId): void;
  onAutomation(): void;
}) {
  const facts: [string, string][] = [
    [versionLabel(server), server.minecraftVersion],
    ['코어', server.coreDisplayName],
    ['RAM', `${ramGigabytes(server.ramMb)} GB`],
    ['포트', String(shownPort(server))],
  ];
  const portNote = nextStartPortNote(server);
  return (
    <div className="flex flex-col gap-3">
      <RecoveryNotice key={server.id} serverId={server.id} />
      {server.status === 'error' && <FailedRun server={server} live={live} onConsole={() => onOpenTab('console')} />}
      <dl className="grid grid-cols-2 gap-2 @2xl:grid-cols-4">
        {facts.map(([label, value]) => (
          <div key={label} className="app-panel rounded-xl border border-border px-4 py-3">
            <dt className="text-xs text-text-muted">{label}</dt>
            <dd className="mt-1 font-semibold">{value}</dd>
          </div>
        ))}
      </dl>
      {portNote && <p className="text-sm text-warning" data-testid="next-start-port">{portNote}</p>}
      <Panel title="빠른 관리" description="자주 쓰는 관리 화면을 바로 엽니다.">
        <div className="flex flex-wrap gap-2">
          <Button onClick={() => onOpenTab('console')}>콘솔 열기</Button>
          <Button onClick={() => onOpenTab('worlds')}>월드·지도</Button>
          <Button onClick={() => onOpenTab('backups')}>백업</Button>
          <Button onClick={onAutomation}>예약 만들기</Button>
        </div>
      </Panel>
      <Panel
        title="최근 로그 진단"
        description="latest.log를 규칙 기반으로 검사합니다."
        actions={
          <Button disabled={screen.busy.has('logs-analysis')} onClick={() => void analyzeLatestLog(server.id, screen, report)}>
            검사
          </Button>
        }
      >
        <Findings
          findings={screen.state.diagnostics}
          limit={3}
          onFix={(fix) => void applyFix(server.id, fix, screen, report, reloadServers)}
          fixing={screen.busy.has('logs-fix') || screen.busy.has('logs-analysis')}
        />
      </Panel>
    </div>
  );
}

// A server whose last run failed shows how it ended: the exit code, its last lines and the file
// that holds the whole run. It follows the console's lines alone, so new lines redraw only this.
function FailedRun({ server, live, onConsole }: { server: ServerInstance; live: LiveConsole; onConsole(): void }) {
  const { lines } = useSyncExternalStore(live.store.subscribe, live.store.get);
  const end = runEnd(lines.map((line) => line.text));
  if (!end?.failed) return null;
  return (
    <section className="rounded-xl border border-danger/50 bg-danger/10 p-4 text-sm" aria-label="마지막 실행" data-testid="failed-run">
      <div className="flex flex-wrap items-center gap-2">
        <p className="font-semibold text-danger" data-testid="failed-run-end">{end.text}</p>
        {end.code !== null && <Badge tone="red">{`종료 코드 ${end.code}`}</Badge>}
      </div>
      {end.lastLines.length > 0 && (
        <pre className="app-inset mt-2 overflow-x-auto whitespace-pre-wrap break-all rounded-lg border border-border p-2 font-mono text-xs" data-testid="failed-run-lines">
          {end.lastLines.join('\n')}
        </pre>
      )}
      <p className="mt-2 break-all text-xs text-text-muted">
        로그 파일: <span className="font-mono" data-testid="failed-run-log">{consoleLogPath(server.path)}</span>
      </p>
      <div className="mt-2">
        <Button onClick={onConsole}>콘솔 열기</Button>
      </div>
    </section>
  );
}
