import { describe, expect, it, vi } from 'vitest';
import { confirmExitWithSchedules, handleCloseRequest, type CloseDeps } from './closeFlow';
import type { ClosePolicy } from '../lib/types';

const policy = (fields: Partial<ClosePolicy>): ClosePolicy => ({
  activeScheduleCount: 0, runningServerCount: 0, shouldMinimizeToTray: false, warning: null, ...fields,
});

function deps(fields: Partial<CloseDeps> & { answer?: boolean } = {}) {
  const log: string[] = [];
  const d: CloseDeps = {
    confirm: (question) => {
      log.push(`ask: ${question.text}`);
      // Every question of the exit flow keeps the program running on a stray Enter.
      expect(question.destructive).toBe(true);
      return fields.answer ?? true;
    },
    notice: (text) => log.push(`notice: ${text}`),
    setExiting: (exiting) => log.push(`exiting: ${exiting}`),
    getClosePolicy: async () => policy({}),
    runningServerCount: async () => 0,
    hideMainWindowToTray: async () => log.push('hide'),
    exitApp: async () => log.push('exit_app'),
    closeWindow: () => log.push('close window'),
    ...fields,
  };
  return { d, log };
}

describe('close request', () => {
  it('exits at once with no active schedules and no running server', async () => {
    const { d, log } = deps();
    await handleCloseRequest(d);
    expect(log).toEqual(['exiting: true', 'exit_app']);
  });

  it('asks first with two running servers; declining keeps the window', async () => {
    const { d, log } = deps({ getClosePolicy: async () => policy({ runningServerCount: 2 }), answer: false });
    await handleCloseRequest(d);
    expect(log).toEqual([
      'ask: 실행 중인 서버가 2개 있습니다.\n\nQuellorin을 그냥 종료하면 서버를 더 이상 제어할 수 없습니다.\n서버를 먼저 종료하고 프로그램을 닫을까요?',
      'notice: 실행 중인 서버가 있어 프로그램 종료를 취소했습니다. 서버를 먼저 종료해 주세요.',
    ]);
  });

  it('stops the servers and exits when the user agrees', async () => {
    const { d, log } = deps({ getClosePolicy: async () => policy({ runningServerCount: 2 }) });
    await handleCloseRequest(d);
    expect(log.slice(1)).toEqual(['notice: 실행 중인 서버를 종료한 뒤 프로그램을 닫는 중입니다.', 'exiting: true', 'exit_app']);
  });

  it('hides to the tray while schedules are active', async () => {
    const { d, log } = deps({
      getClosePolicy: async () => policy({ activeScheduleCount: 3, shouldMinimizeToTray: true }),
    });
    await handleCloseRequest(d);
    expect(log).toEqual([
      'notice: 활성 예약 3개가 있어 Quellorin을 계속 실행합니다. 패널의 트레이 아이콘 메뉴에서 다시 열 수 있습니다.',
      'hide',
    ]);
  });

  it.each([
    ['with the error text', 'tray gone', 'notice: Quellorin을 트레이로 숨기지 못했습니다: tray gone'],
    ['without one', '', 'notice: Quellorin을 트레이로 숨기지 못했습니다.'],
  ])('reports a failed hide %s', async (_, reason, text) => {
    const { d, log } = deps({
      getClosePolicy: async () => policy({ shouldMinimizeToTray: true, warning: '경고' }),
      hideMainWindowToTray: () => Promise.reject(reason),
    });
    await handleCloseRequest(d);
    expect(log).toEqual(['notice: 경고 패널의 트레이 아이콘 메뉴에서 다시 열 수 있습니다.', text]);
  });

  it('counts running servers itself when the policy fails', async () => {
    const count = vi.fn(async () => 1);
    const { d, log } = deps({ getClosePolicy: () => Promise.reject(new Error('x')), runningServerCount: count, answer: false });
    await handleCloseRequest(d);
    expect(count).toHaveBeenCalledOnce();
    expect(log[0]).toMatch(/^ask: 실행 중인 서버가 1개 있습니다\./);
  });

  it.each([
    [false, 'disk', ['notice: 프로그램 종료 전 서버 상태 확인에 실패했습니다: disk']],
    [false, '', ['notice: 프로그램 종료 전 서버 상태 확인에 실패했습니다.']],
    [true, 'disk', ['exiting: true', 'exit_app']],
  ])('asks when no state can be had (agree %s, error %o)', async (answer, reason, rest) => {
    const { d, log } = deps({
      getClosePolicy: () => Promise.reject(new Error('x')),
      runningServerCount: () => Promise.reject(reason),
      answer,
    });
    await handleCloseRequest(d);
    expect(log[0]).toBe(
      'ask: 서버 상태 확인에 실패했습니다.\n\n그래도 Quellorin을 종료할까요?\n실행 중인 서버가 있으면 자동 종료를 한 번 더 시도합니다.',
    );
    expect(log.slice(1)).toEqual(rest);
  });

  it('closes the window itself when exit_app fails', async () => {
    const { d, log } = deps({ exitApp: () => Promise.reject('no') });
    await handleCloseRequest(d);
    expect(log).toEqual(['exiting: true', 'close window']);
  });
});

describe('exit with active schedules', () => {
  const text = '활성 예약이 2개 있습니다.\n\nQuellorin을 완전히 종료하면 활성 예약이 모두 해제되고 더 이상 실행되지 않습니다. 그래도 완전히 종료할까요?';

  it.each([
    ['declined', false, undefined, ['notice: 완전 종료를 취소했습니다. Quellorin은 트레이에서 예약을 계속 실행합니다.']],
    ['accepted', true, undefined, ['exiting: true', 'exit true']],
    ['accepted but failing', true, '종료 실패', ['exiting: true', 'exit true', 'exiting: false', 'notice: 종료 실패']],
    ['failing without text', true, '', ['exiting: true', 'exit true', 'exiting: false', 'notice: Quellorin을 완전히 종료하지 못했습니다.']],
  ])('%s', async (_, answer, failure, rest) => {
    const { d, log } = deps({ answer });
    await confirmExitWithSchedules(2, {
      ...d,
      exitAppCompletely: async (confirm) => {
        log.push(`exit ${confirm}`);
        if (failure !== undefined) throw failure;
      },
    });
    expect(log).toEqual([`ask: ${text}`, ...rest]);
  });
});
