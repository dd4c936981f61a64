// The core tool's buttons: which ones may be pressed, and what each says when it worked.

import type { CoreInfo } from '../../lib/cores';

export type CoreAction = 'download' | 'check' | 'update' | 'rollback';

export const CORE_ACTION_LABELS: Record<CoreAction, string> = {
  download: '다시 다운로드',
  check: '업데이트 확인',
  update: '업데이트',
  rollback: '롤백',
};

export const CORE_ACTION_DONE: Record<Exclude<CoreAction, 'check'>, string> = {
  download: '서버 코어를 다운로드했습니다.',
  update: '코어 업데이트가 완료되었습니다.',
  rollback: '이전 server.jar로 롤백했습니다.',
};

export const CORE_ACTION_FAILED = '코어 작업 중 오류가 발생했습니다.';

// A server whose process is alive (also while it starts or stops) keeps its server.jar.
export const holdsServerJar = (status: string) => status === 'running' || status === 'starting' || status === 'stopping';

export function enabledCoreActions(core: CoreInfo | undefined, status: string, busy: boolean): Record<CoreAction, boolean> {
  const idle = !busy && !holdsServerJar(status);
  const autoUpdate = core?.autoUpdate === true;
  return {
    download: idle,
    check: !busy && autoUpdate,
    update: idle && autoUpdate,
    rollback: idle,
  };
}
