import { describe, expect, it } from 'vitest';
import { fixOffer } from './diagnosis';

describe('the one-click fix each finding of the log check offers', () => {
  it.each([
    ['eula', 'EULA 동의가 필요합니다.', 'accept_eula'],
    ['java_version', 'Java 버전이 맞지 않습니다.', 'detect_java'],
    ['port_conflict', '포트가 이미 사용 중입니다.', 'change_port'],
    // The address in server-ip is not this PC's: a free port would not mend it.
    ['port_conflict', 'server.properties의 server-ip를 이 PC에서 쓸 수 없습니다.', null],
    ['out_of_memory', '메모리가 부족합니다.', 'recommend_ram'],
    ['plugin_error', '플러그인 로딩 실패입니다.', null],
    ['mod_conflict', '모드 의존성 또는 버전 충돌입니다.', null],
    ['performance', '서버 성능이 부족하거나 렉이 발생 중입니다.', null],
    ['unknown', '알 수 없는 오류가 감지되었습니다.', null],
    ['missing_file', 'latest.log 파일이 아직 없습니다.', null],
  ])('%s "%s" offers %s', (type, summary, fix) => {
    expect(fixOffer({ type, summary })?.fix ?? null).toBe(fix);
  });

  it('names each fix it offers on its button', () => {
    expect(fixOffer({ type: 'eula', summary: '' })?.label).toBe('EULA 동의 처리');
    expect(fixOffer({ type: 'port_conflict', summary: '포트가 이미 사용 중입니다.' })?.label).toBe('빈 포트로 변경');
  });
});
