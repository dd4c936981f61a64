import { Button } from '../../components/ui';
import { ramGigabytes } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { analyzeLatestLog } from './diagnosis';
import { Panel } from './fields';
import { Findings } from './Findings';
import type { ServerTabId } from './tabs';
import type { ServerScreen } from './useServerScreen';

export function OverviewTab({ server, screen, report, onOpenTab, onAutomation }: {
  server: ServerInstance;
  screen: ServerScreen;
  report(text: string): void;
  onOpenTab(tab: ServerTabId): void;
  onAutomation(): void;
}) {
  const facts: [string, string][] = [
    ['Minecraft', server.minecraftVersion],
    ['코어', server.coreDisplayName],
    ['RAM', `${ramGigabytes(server.ramMb)} GB`],
    ['포트', String(server.port)],
  ];
  return (
    <div className="flex flex-col gap-3">
      <dl className="grid grid-cols-2 gap-2 md:grid-cols-4">
        {facts.map(([label, value]) => (
          <div key={label} className="app-panel rounded-xl border border-border px-4 py-3">
            <dt className="text-xs text-text-muted">{label}</dt>
            <dd className="mt-1 font-semibold">{value}</dd>
          </div>
        ))}
      </dl>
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
        <Findings findings={screen.state.diagnostics} limit={3} />
      </Panel>
    </div>
  );
}
