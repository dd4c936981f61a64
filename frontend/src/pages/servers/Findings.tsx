import { Badge, Button } from '../../components/ui';
import type { DiagnosticFinding } from '../../lib/types';
import { fixOffer } from './diagnosis';
import { severityTone } from './serverActions';

// Findings of the log diagnosis; `detailed` adds each one's recommendation, `onFix` the one-click
// fix that fits each (disabled while `fixing`).
export function Findings({ findings, limit, detailed = false, onFix, fixing = false }: {
  findings: DiagnosticFinding[] | null; limit?: number; detailed?: boolean; onFix?(fix: string): void; fixing?: boolean;
}) {
  if (findings === null) return <p className="text-sm text-text-muted">아직 실행한 진단이 없습니다.</p>;
  if (findings.length === 0) return <p className="text-sm text-text-muted">감지된 오류가 없습니다.</p>;
  return (
    <ul className="flex flex-col gap-2" aria-label="진단 결과">
      {findings.slice(0, limit).map((finding, n) => {
        const offer = onFix ? fixOffer(finding) : null;
        return (
          <li key={`${finding.id}-${n}`} className="app-inset rounded-lg border border-border px-3 py-2 text-sm" data-finding={finding.type}>
            <div className="flex flex-wrap items-center gap-2">
              <Badge tone={severityTone(finding.severity)}>{finding.severity}</Badge>
              <span className="min-w-0 flex-1 font-medium">{finding.summary}</span>
              {offer && <Button disabled={fixing} onClick={() => onFix?.(offer.fix)}>{offer.label}</Button>}
            </div>
            {detailed && finding.recommendation && <p className="mt-1 text-text-muted">{finding.recommendation}</p>}
          </li>
        );
      })}
    </ul>
  );
}
