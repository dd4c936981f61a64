// How the shown run ended, read from the program's own end notice in its console lines.

import { aboutServer } from '../../lib/format';

const ENDED = 'Quellorin: 서버 프로세스가 종료되었습니다.';
const ENDED_WITH_CODE = /^Quellorin: 서버 프로세스가 오류 코드 (-?\d+)로 종료되었습니다\.$/;
const POLL_FAILED = 'Quellorin: 서버 프로세스 상태 확인에 실패했습니다.';
const OWN_PREFIX = 'Quellorin: ';

export interface RunEnd {
  // The notice without the program's prefix, as the overview and the strip show it.
  text: string;
  // The exit code; null for a clean end or when the process could not be polled.
  code: number | null;
  failed: boolean;
  // The server's own last lines before the end (the program's notices left out), newest last.
  lastLines: string[];
}

const LAST_LINES = 5;

// The last end notice among the lines: a log holds one run, so it is that run's end.
export function runEnd(lines: readonly string[]): RunEnd | null {
  for (let n = lines.length - 1; n >= 0; n--) {
    const line = lines[n];
    const coded = ENDED_WITH_CODE.exec(line);
    if (line !== ENDED && line !== POLL_FAILED && !coded) continue;
    const lastLines = lines.slice(0, n).filter((before) => !before.startsWith(OWN_PREFIX)).slice(-LAST_LINES);
    return {
      text: line.slice(OWN_PREFIX.length),
      code: coded ? Number(coded[1]) : null,
      failed: line !== ENDED,
      lastLines,
    };
  }
  return null;
}

// The console log of a server folder (the file the lines are read from), for the overview to name.
export function consoleLogPath(serverFolder: string): string {
  const folder = serverFolder.replace(/[\\/]+$/, '');
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return [folder, 'logs', 'quellorin-console.log'].join(separator);
}

// What the result strip says once the run it reported the start of has failed: the end, not
// the request.
export function failedRunText(serverName: string, end: RunEnd): string {
  return aboutServer(serverName, end.text);
}
