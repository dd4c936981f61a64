import { describe, expect, it } from 'vitest';
import { fixOffer } from './diagnosis';

// Each finding as the log check words it (the rule's solution, or its variant's).
const CHANGE_SERVER_PORT = '네트워크 검사에서 사용 가능한 포트를 찾은 뒤 server.properties의 server-port를 바꾸세요.';
const FIX_SERVER_IP = 'server-ip를 비우거나 이 PC의 주소로 고치세요.';
const FIX_PLUGIN_PORT = '플러그인 설정에서 포트를 바꾸거나 그 포트를 쓰는 프로그램을 종료하세요.';

describe('the one-click fix each finding of the log check offers', () => {
  it.each([
    ['eula', '자동 해결에서 EULA 동의 처리를 실행하세요.', 'accept_eula'],
    ['java_version', 'Java 관리에서 권장 Java를 선택하고 서버 실행 Java 경로를 변경하세요.', 'detect_java'],
    ['port_conflict', CHANGE_SERVER_PORT, 'change_port'],
    // The address in server-ip is not this PC's: a free port would not mend it.
    ['port_conflict', FIX_SERVER_IP, null],
    // A plugin's own listener cannot bind: the server's port is not the one taken.
    ['port_conflict', FIX_PLUGIN_PORT, null],
    ['out_of_memory', 'RAM 설정을 늘리고 불필요한 모드나 플러그인을 줄이세요.', 'recommend_ram'],
    ['plugin_error', '플러그인 버전과 요구 의존성을 확인하고 plugins 폴더를 정리하세요.', null],
    ['mod_conflict', '모드 관리에서 서버 버전과 loader가 일치하는 파일만 다시 설치하세요.', null],
    ['performance', 'view-distance와 simulation-distance를 낮추고 spark 같은 프로파일러를 사용하세요.', null],
    ['unknown', '관련 로그 줄 주변의 모드, 플러그인, 파일 경로를 확인하세요.', null],
    ['missing_file', '서버를 실행한 뒤 다시 분석하세요.', null],
  ])('%s "%s" offers %s', (type, solution, fix) => {
    expect(fixOffer({ type, solution })?.fix ?? null).toBe(fix);
  });

  it('names each fix it offers on its button', () => {
    expect(fixOffer({ type: 'eula', solution: '' })?.label).toBe('EULA 동의 처리');
    expect(fixOffer({ type: 'port_conflict', solution: CHANGE_SERVER_PORT })?.label).toBe('빈 포트로 변경');
  });
});
