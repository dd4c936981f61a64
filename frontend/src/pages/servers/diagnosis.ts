// Running the rule-based check of latest.log and the text it reports.

import { api } from '../../lib/api';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

export function analyzeLatestLog(serverId: string, screen: ServerScreen, report: Report): Promise<void> {
  return screen.run('logs-analysis', () => api.analyzeLatestLog(serverId), (findings) => {
    const list = Array.isArray(findings) ? findings : [];
    screen.update((state) => ({ ...state, diagnostics: list }));
    report(list.length ? '로그 분석이 끝났습니다.' : '감지된 오류가 없습니다.');
  }, (reason) => report(failure(reason, '로그 분석에 실패했습니다.')));
}
