import { describe, expect, it } from 'vitest';
import { consoleLogPath, failedRunText, runEnd } from './runEnd';
import { failure } from './stripTone';

const START = 'Quellorin: 서버를 백그라운드에서 시작합니다. 창을 따로 띄우지 않고 이 콘솔에 로그를 표시합니다.';

describe('the end of the shown run', () => {
  it.each([
    ['an exit code', ['Error: Could not find or load main class', 'Quellorin: 서버 프로세스가 오류 코드 1로 종료되었습니다.'],
      { text: '서버 프로세스가 오류 코드 1로 종료되었습니다.', code: 1, failed: true }],
    ['a negative code', ['Quellorin: 서버 프로세스가 오류 코드 -1073741819로 종료되었습니다.'], { code: -1073741819, failed: true }],
    ['a clean end', ['[12:00:00 INFO]: Stopping the server', 'Quellorin: 서버 프로세스가 종료되었습니다.'],
      { text: '서버 프로세스가 종료되었습니다.', code: null, failed: false }],
    ['a failed poll', ['Quellorin: 서버 프로세스 상태 확인에 실패했습니다.'], { code: null, failed: true }],
  ])('%s', (_, lines, expected) => {
    expect(runEnd([START, ...lines])).toMatchObject(expected);
  });

  it('is nothing while the run goes on, or when a server line only looks like the notice', () => {
    expect(runEnd([START, '[12:00:00 INFO]: Done (1.0s)!'])).toBeNull();
    expect(runEnd(['<Steve> Quellorin: 서버 프로세스가 오류 코드 1로 종료되었습니다.'])).toBeNull();
    expect(runEnd([])).toBeNull();
  });

  it('keeps the server\'s own last lines before the end, without the program\'s notices', () => {
    const lines = [START, ...Array.from({ length: 7 }, (_, n) => `line ${n + 1}`), 'Quellorin: 서버 프로세스가 오류 코드 3로 종료되었습니다.'];
    expect(runEnd(lines)?.lastLines).toEqual(['line 3', 'line 4', 'line 5', 'line 6', 'line 7']);
  });

  it('names the console log of the server folder', () => {
    expect(consoleLogPath('/home/kim/servers/야생/')).toBe('/home/kim/servers/야생/logs/quellorin-console.log');
  });

  it('turns the strip of a start whose run failed red', () => {
    const end = runEnd(['Quellorin: 서버 프로세스가 오류 코드 1로 종료되었습니다.'])!;
    const text = failedRunText('야생', end);
    expect(text).toBe('야생 서버: 서버 프로세스가 오류 코드 1로 종료되었습니다.');
    expect(failure(null, text).tone).toBe('red');
  });
});
