import { describe, expect, it } from 'vitest';
import { actionRequestedText } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';
import { appendConsoleLines, ConsoleStore, EMPTY_CONSOLE, replaceConsoleLines } from './consoleLines';
import { about, caution, failure, refused, shownStripText, stripMessage, stripShownOn } from './stripTone';
import {
  actionDoneStrip, actionRefusal, canDeleteFully, deletionResultText, heldPortText, removalQuestion, removalRefusal, severityTone,
} from './serverActions';

const server = (status: string): ServerInstance => ({
  id: 'a', name: '야생', path: '', minecraftVersion: '1.21.1', core: 'paper', coreDisplayName: 'Paper', ramMb: 1024,
  port: 25565, status, createdAt: '', autoUpdate: false, updateNotifications: true,
});

describe('result strip colour', () => {
  // The colour follows how the call went, whatever words its text holds.
  it.each([
    ['a failed call whose text has no failure word', failure('Minecraft 1.21.4 서버에는 Java 21 이상이 필요합니다.', 'x'), 'red'],
    ['a refused save', failure(new Error('server.properties 항목이 안전하지 않습니다: motd'), 'x'), 'red'],
    ['a failure without text', failure('', '로그 분석에 실패했습니다.'), 'red'],
    ['a success whose text names errors', stripMessage('감지된 오류가 없습니다.'), 'green'],
    ['a success', stripMessage('야생 서버 시작 작업을 요청했습니다.'), 'green'],
    ['a refusal before any call', caution('서버를 먼저 종료해야 목록에서 제거할 수 있습니다.'), 'amber'],
    ['a save refused before its call', refused('server.properties 항목이 안전하지 않습니다: motd'), 'red'],
  ])('%s', (_, message, tone) => {
    expect(message.tone).toBe(tone);
  });

  it('keeps the failure text and its retry', () => {
    const retry = () => {};
    expect(failure(new Error('디스크가 가득 찼습니다.'), '백업을 만들지 못했습니다.', retry)).toEqual({
      text: '디스크가 가득 찼습니다.', tone: 'red', retry,
    });
  });
});

describe('whose result the strip shows', () => {
  const held = about({ id: 'b', name: '로비' }, caution('25570 포트를 다른 프로그램이 사용 중입니다.'));
  it.each([
    ['under the header of the server it is about', held, 'b', '25570 포트를 다른 프로그램이 사용 중입니다.'],
    ['under another server\'s header', held, 'a', '로비 서버: 25570 포트를 다른 프로그램이 사용 중입니다.'],
    ['with no server selected', held, null, '로비 서버: 25570 포트를 다른 프로그램이 사용 중입니다.'],
    ['whose text names its server itself', stripMessage('로비 서버 시작 작업을 요청했습니다.'), 'a', '로비 서버 시작 작업을 요청했습니다.'],
  ])('a strip %s', (_, strip, selected, text) => {
    expect(shownStripText(strip, selected)).toBe(text);
  });
});

describe('server actions', () => {
  it('refuses what the status does not allow', () => {
    expect(actionRefusal(server('stopped'), 'start', false)).toBeNull();
    expect(actionRefusal(server('running'), 'start', false)).toBe('야생 서버는 현재 실행 중 상태라 이 작업을 실행할 수 없습니다.');
    expect(actionRefusal(server('running'), 'stop', true)).toBe('야생 서버는 현재 실행 중 상태라 이 작업을 실행할 수 없습니다.');
    expect(actionRequestedText(server('stopped'), 'restart')).toBe('야생 서버 재시작 작업을 요청했습니다.');
  });

  it.each([
    ['stopped', false, null, true],
    ['error', false, null, true],
    ['error', true, null, false],
    ['running', false, '서버를 먼저 종료해야 목록에서 제거할 수 있습니다.', false],
    ['starting', false, '서버를 먼저 종료해야 목록에서 제거할 수 있습니다.', false],
  ])('removal of a %s server (busy %s)', (status, busy, refusal, full) => {
    expect(removalRefusal(server(status))).toBe(refusal);
    expect(canDeleteFully(server(status), busy)).toBe(full);
  });

  it('asks and reports by kind of removal', () => {
    expect(removalQuestion({ ...server('stopped'), path: '/home/me/servers/야생' }, true).text).toBe(
      '"야생" 서버를 전체 삭제할까요?\n\n삭제할 폴더: /home/me/servers/야생\n\n서버 목록뿐 아니라 서버 폴더, 월드, 로그, 모드, 플러그인 파일과 이 서버의 백업까지 삭제됩니다.\n이 작업은 되돌릴 수 없습니다.',
    );
    expect(removalQuestion(server('stopped'), false).text).toBe(
      '"야생" 서버를 Quellorin 목록에서만 제거할까요?\n\n서버 폴더와 월드 파일은 삭제하지 않고 그대로 둡니다.',
    );
  });

  // The deleted server is no longer in the list, so the strip stands under another's header.
  it.each([
    ['야생', false, undefined, '야생 서버를 Quellorin 목록에서 제거했습니다. 서버 폴더는 그대로 남아 있습니다.'],
    ['퍼퍼 서버', true, undefined, '퍼퍼 서버를 목록에서 지우고 서버 폴더까지 전체 삭제했습니다.'],
    ['야생', true, { kept: { count: 2, folder: '/home/me/바탕화면' } },
      '야생 서버의 서버 파일을 삭제했습니다. 서버 파일이 아닌 2개 항목은 /home/me/바탕화면에 남겨 두었습니다.'],
    // A folder named through a link that led nowhere (the other form is the end-to-end test's).
    ['야생', true, { link: { target: '/mnt/usb/야생', folderExists: false } },
      '야생 서버를 목록에서 삭제했습니다. 서버 폴더가 링크여서 링크만 지웠고, 링크가 가리키던 /mnt/usb/야생에는 폴더가 없습니다.'],
  ])('names the server %s in the result of a deletion (files %s)', (name, deleteFiles, told, text) => {
    expect(deletionResultText({ name }, { deleteFiles, ...told })).toBe(text);
  });

  it('shows a bare request on the overview, and a port fix\'s answer on the tab it was chosen on', () => {
    const plain = actionDoneStrip('야생 서버 시작 작업을 요청했습니다.', '', null, 'a');
    expect([stripShownOn(plain, 'overview'), stripShownOn(plain, 'settings')]).toEqual([true, false]);
    const moved = actionDoneStrip('야생 서버 시작 작업을 요청했습니다.', 'server.properties 포트를 25566으로 변경했습니다.', null, 'a');
    expect(moved.text).toBe('server.properties 포트를 25566으로 변경했습니다. 야생 서버 시작 작업을 요청했습니다.');
    expect([stripShownOn(moved, 'overview'), stripShownOn(moved, 'settings')]).toEqual([true, true]);
    expect(moved.tone).toBe('green');
    expect(actionDoneStrip('x', '', '25565 포트는 …', 'a')).toMatchObject({ tone: 'amber', overviewOnly: false });
  });

  it('names the program\'s own server that holds a port', () => {
    expect(heldPortText(25565)).toBe('25565 포트를 다른 프로그램이 사용 중입니다. 그래도 시작하면 접속할 수 없을 수 있습니다.');
    expect(heldPortText(25565, [{ name: '야생' }])).toBe(
      '25565 포트를 실행 중인 Quellorin 서버(야생)가 사용 중입니다. 그래도 시작하면 이 서버는 포트를 열지 못해 접속할 수 없습니다.');
  });

  it.each([['치명적', 'red'], ['높음', 'red'], ['중간', 'amber'], ['낮음', 'amber']])('severity %s is %s', (severity, tone) => {
    expect(severityTone(severity)).toBe(tone);
  });
});

describe('console lines', () => {
  const texts = (n: number, from = 1) => Array.from({ length: n }, (_, i) => `line ${from + i}`);

  it('keeps only the newest lines, with ids that never repeat', () => {
    let shown = appendConsoleLines(EMPTY_CONSOLE, texts(5), 8);
    shown = appendConsoleLines(shown, texts(6, 6), 8);
    expect(shown.lines.map((line) => line.text)).toEqual(texts(8, 4));
    expect(shown.lines.map((line) => line.id)).toEqual([4, 5, 6, 7, 8, 9, 10, 11]);
    const flood = appendConsoleLines(shown, texts(20, 12), 8);
    expect(flood.lines.map((line) => line.text)).toEqual(texts(8, 24));
    expect(flood.lines[0].id).toBe(24);
  });

  it('a burst let go at its front before the frame shows what the whole burst would, numbers alike', () => {
    const shown = appendConsoleLines(EMPTY_CONSOLE, texts(5), 8);
    const whole = appendConsoleLines(shown, texts(30, 6), 8);
    expect(appendConsoleLines(shown, texts(10, 26), 8, 20)).toEqual(whole);
    expect(appendConsoleLines(shown, texts(8, 28), 8, 22)).toEqual(whole);
  });

  it('a read-back replaces the lines and goes on counting', () => {
    const shown = appendConsoleLines(EMPTY_CONSOLE, texts(3));
    const read = replaceConsoleLines(shown, ['a', 'b']);
    expect(read.lines).toEqual([{ id: 4, text: 'a' }, { id: 5, text: 'b' }]);
    expect(replaceConsoleLines(read, []).lines).toEqual([]);
  });
});

describe('console store', () => {
  it('tells its listeners of a change only, until they leave', () => {
    const store = new ConsoleStore();
    let heard = 0;
    const leave = store.subscribe(() => heard++);
    store.update((current) => appendConsoleLines(current, []));
    store.update((current) => appendConsoleLines(current, ['a']));
    expect([heard, store.get().lines.map((line) => line.text)]).toEqual([1, ['a']]);
    leave();
    store.update((current) => appendConsoleLines(current, ['b']));
    expect(heard).toBe(1);
  });
});
