// Running the rule-based check of latest.log, the one-click fix each finding offers, and the texts
// they report.

import { api } from '../../lib/api';
import type { DiagnosticFinding } from '../../lib/types';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

// `quiet` leaves the strip to the caller: a check run again after a fix keeps the fix's answer there.
export function analyzeLatestLog(serverId: string, screen: ServerScreen, report: Report, quiet = false): Promise<void> {
  return screen.run('logs-analysis', () => api.analyzeLatestLog(serverId), (findings) => {
    const list = Array.isArray(findings) ? findings : [];
    screen.update((state) => ({ ...state, diagnostics: list }));
    if (!quiet) report(list.length ? '로그 분석이 끝났습니다.' : '감지된 오류가 없습니다.');
  }, (reason) => report(failure(reason, '로그 분석에 실패했습니다.')));
}

// The setting the port fix rewrites. The port rule advises changing it only when the server's own
// port is taken: its other texts (the address in server-ip is not this PC's, a plugin's own port
// is taken) advise what no change of the server's port mends.
const SERVER_PORT_SETTING = 'server-port';

export interface FixOffer {
  fix: string;
  label: string;
}

// The fix that fits a finding, or null. Findings carry no fix key: the screen chooses by rule, and
// for the port rule by the change the finding advises.
export function fixOffer(finding: Pick<DiagnosticFinding, 'type' | 'solution'>): FixOffer | null {
  switch (finding.type) {
    case 'eula':
      return { fix: 'accept_eula', label: 'EULA 동의 처리' };
    case 'java_version':
      return { fix: 'detect_java', label: 'Java 다시 감지' };
    case 'port_conflict':
      return finding.solution.includes(SERVER_PORT_SETTING) ? { fix: 'change_port', label: '빈 포트로 변경' } : null;
    case 'out_of_memory':
      return { fix: 'recommend_ram', label: '권장 RAM 보기' };
    default:
      return null;
  }
}

export const FIX_FAILED = '자동 해결에 실패했습니다.';

// The fix's own sentence goes to the strip, then the check runs again; a port it changed shows on
// every screen at once.
export function applyFix(serverId: string, fix: string, screen: ServerScreen, report: Report, reloadServers: () => Promise<void>): Promise<void> {
  return screen.run('logs-fix', () => api.applyDiagnosticFix(serverId, fix), (answer) => {
    report(typeof answer === 'string' && answer ? answer : '자동 해결을 실행했습니다.');
    if (fix === 'change_port') void reloadServers();
    void analyzeLatestLog(serverId, screen, report, true);
  }, (reason) => report(failure(reason, FIX_FAILED)));
}
