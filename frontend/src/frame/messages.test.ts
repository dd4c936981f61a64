import { describe, expect, it } from 'vitest';
import { minimizedToTrayNotice, nextNotice, scheduleEngineErrorToast, scheduleRunToast, type Notice } from './messages';
import type { ServerInstance } from '../lib/types';

const servers = [{ id: 's1', name: '야생' } as ServerInstance];

describe('schedule run toast', () => {
  it.each([
    [{ serverId: 's1', action: 'start', status: 'completed' }, 'success', '예약 작업 완료', "'야생'의 서버 시작 예약을 완료했습니다."],
    [{ serverId: 'gone', action: 'stop', status: 'delayed', message: ' 접속자 2명 ' }, 'warning', '예약 작업 연기', '선택한 서버의 서버 종료 예약이 연기되었습니다. 접속자 2명'],
    [{ serverId: 's1', action: 'restart', status: 'cancelled', error: '  ', message: '취소됨' }, 'warning', '예약 작업 취소', "'야생'의 서버 재시작 예약이 취소되었습니다. 취소됨"],
    [{ serverId: 's1', action: 'backup', status: 'missed', error: '꺼져 있음', message: '무시' }, 'error', '예약 실행 놓침', "'야생'의 서버 백업 예약을 실행하지 못했습니다. 꺼져 있음"],
    [{ serverId: 's1', action: 'toString', status: 'failed' }, 'error', '예약 작업 실패', "'야생'의 예약 작업 예약에 실패했습니다."],
    [{ status: 'running' }, 'warning', '예약 상태 변경', '선택한 서버의 예약 작업 예약 상태가 변경되었습니다.'],
  ])('%o', (payload, tone, title, message) => {
    expect(scheduleRunToast(payload, servers)).toEqual({ tone, title, message });
  });
});

describe('engine error toast', () => {
  it.each([
    [{ scheduleId: 'a1', error: ' 시간대 오류 ' }, '예약 실행 중 오류가 발생했습니다 (예약 a1): 시간대 오류'],
    [{ error: null }, '예약 실행 중 오류가 발생했습니다: 알 수 없는 예약 엔진 오류입니다.'],
  ])('%o', (payload, message) => {
    expect(scheduleEngineErrorToast(payload)).toEqual({ tone: 'error', title: '자동화 엔진 오류', message });
  });
});

describe('minimized to tray', () => {
  const tail = ' 패널에 있는 Quellorin 트레이 아이콘의 메뉴에서 다시 열 수 있습니다.';
  it.each([
    [{ warning: '창을 닫아도 계속 실행됩니다.', activeScheduleCount: 1 }, `창을 닫아도 계속 실행됩니다.${tail}`],
    [{ warning: null, activeScheduleCount: 4 }, `활성 예약 4개가 있어 Quellorin을 계속 실행합니다.${tail}`],
  ])('%o', (payload, text) => {
    expect(minimizedToTrayNotice(payload)).toBe(text);
  });
});

describe('notice strip', () => {
  const adopted: Notice = { text: '야생 서버: 기존 server.properties를 그대로 두고 그 안의 포트(25570)를 사용합니다.', topic: 'creation' };
  const tray: Notice = { text: '활성 예약 1개가 있어 Quellorin을 계속 실행합니다.' };
  it.each([
    ['a later creation with its own word replaces an earlier one', adopted, '로비 서버: 기존 eula.txt를 그대로 두었습니다.', 'creation',
      { text: '로비 서버: 기존 eula.txt를 그대로 두었습니다.', topic: 'creation' }],
    ['a later creation with nothing to say takes an earlier one down', adopted, null, 'creation', null],
    ['a creation with nothing to say leaves another notice standing', tray, null, 'creation', tray],
    ['a notice of no topic replaces a creation\'s', adopted, '서버 목록을 불러오지 못했습니다.', undefined, { text: '서버 목록을 불러오지 못했습니다.' }],
    ['nothing shown stays nothing', null, null, 'creation', null],
  ] as const)('%s', (_, shown, text, topic, next) => {
    expect(nextNotice(shown, text, topic)).toEqual(next);
  });
});
