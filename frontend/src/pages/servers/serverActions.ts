// The texts and rules of the server actions: start, stop, restart and the two kinds of removal.

import type { Question } from '../../frame/questions';
import { allowedServerActions, isServerDown, serverNamed, serverStatusLabel, type ServerAction } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import type { StripMessage } from './stripTone';

export const ACTION_FAILED = '서버 작업 중 오류가 발생했습니다.';

// Null when the action may run; else the text that says why not.
export function actionRefusal(server: ServerInstance, action: ServerAction, actionInProgress: boolean): string | null {
  if (allowedServerActions(server.status, actionInProgress)[action]) return null;
  return `${serverNamed(server.name)}는 현재 ${serverStatusLabel(server.status)} 상태라 이 작업을 실행할 수 없습니다.`;
}

// A start held back: its port is held on this PC, by one of the program's running servers (named)
// or by another program (or a server the program did not start).
export function heldPortText(port: number, holders: readonly Pick<ServerInstance, 'name'>[] = []): string {
  if (holders.length === 0) return `${port} 포트를 다른 프로그램이 사용 중입니다. 그래도 시작하면 접속할 수 없을 수 있습니다.`;
  const names = holders.map((server) => server.name).join(', ');
  return `${port} 포트를 실행 중인 Quellorin 서버(${names})가 사용 중입니다. 그래도 시작하면 이 서버는 포트를 열지 못해 접속할 수 없습니다.`;
}
export const PORT_MOVE_FAILED = '빈 포트로 변경하지 못했습니다.';

// The strip of a start, stop or restart that went through: `before` is the word of what was done
// first (the port moved), `shared` the warning of a port another server is set to. A bare request
// shows on the overview only, since the other tabs show its effect; a warning, or the answer of a
// fix the user chose on whatever tab the strip stood, is read on the tab it was asked on.
export function actionDoneStrip(requested: string, before: string, shared: string | null, runOf?: string): StripMessage {
  return {
    text: [before, requested, shared ?? ''].filter((part) => part !== '').join(' '),
    tone: shared ? 'amber' : 'green',
    runOf,
    overviewOnly: !shared && before === '',
  };
}

export const REMOVAL_NEEDS_STOP = '서버를 먼저 종료해야 목록에서 제거할 수 있습니다.';
export const DELETE_FAILED = '서버 삭제 중 오류가 발생했습니다.';

export function removalRefusal(server: ServerInstance): string | null {
  return isServerDown(server.status) ? null : REMOVAL_NEEDS_STOP;
}

// "전체 삭제" is offered only when it could run.
export function canDeleteFully(server: ServerInstance, actionInProgress: boolean): boolean {
  return isServerDown(server.status) && !actionInProgress;
}

// The server's backups live in its folder, so the full delete takes them too and says so; the
// question names the folder it removes.
export function removalQuestion(server: ServerInstance, deleteFiles: boolean): Question {
  return deleteFiles
    ? {
      text: `"${server.name}" 서버를 전체 삭제할까요?\n\n삭제할 폴더: ${server.path}\n\n서버 목록뿐 아니라 서버 폴더, 월드, 로그, 모드, 플러그인 파일과 이 서버의 백업까지 삭제됩니다.\n이 작업은 되돌릴 수 없습니다.`,
      confirmLabel: '전체 삭제',
      destructive: true,
    }
    : {
      text: `"${server.name}" 서버를 Quellorin 목록에서만 제거할까요?\n\n서버 폴더와 월드 파일은 삭제하지 않고 그대로 둡니다.`,
      confirmLabel: '목록에서 제거',
      destructive: true,
    };
}

// What a full deletion left in the server's folder: the user's own items, told before its reply.
export interface FilesKept {
  count: number;
  folder: string;
}

// A full deletion of a server whose folder was a link: the link alone went, and where it led, told
// before its reply (`folderExists` false: no folder stands there).
export interface LinkKept {
  target: string;
  folderExists: boolean;
}

// What a full deletion told before its reply: what it left, or where the folder's link led.
export interface DeletionTold {
  kept?: FilesKept;
  link?: LinkKept;
}

// The result of a deletion. The server is gone from the list, so another server's header stands
// above the strip by then: the text names the server it removed.
export function deletionResultText(server: Pick<ServerInstance, 'name'>, { deleteFiles, kept, link }: DeletionTold & {
  deleteFiles: boolean;
}): string {
  const named = serverNamed(server.name);
  if (!deleteFiles) return `${named}를 Quellorin 목록에서 제거했습니다. 서버 폴더는 그대로 남아 있습니다.`;
  if (link) {
    const where = link.folderExists
      ? `서버 파일은 ${link.target}에 남아 있습니다`
      : `링크가 가리키던 ${link.target}에는 폴더가 없습니다`;
    return `${named}를 목록에서 삭제했습니다. 서버 폴더가 링크여서 링크만 지웠고, ${where}.`;
  }
  if (kept) return `${named}의 서버 파일을 삭제했습니다. 서버 파일이 아닌 ${kept.count}개 항목은 ${kept.folder}에 남겨 두었습니다.`;
  return `${named}를 목록에서 지우고 서버 폴더까지 전체 삭제했습니다.`;
}

// Findings of the log diagnosis: the two gravest severities are red.
export function severityTone(severity: string): 'red' | 'amber' {
  return severity === '치명적' || severity === '높음' ? 'red' : 'amber';
}
