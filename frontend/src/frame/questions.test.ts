import { describe, expect, it } from 'vitest';
import { removalQuestion } from '../pages/servers/serverActions';
import type { ServerInstance } from '../lib/types';
import { discardEditsQuestion, QuestionQueue, shownQuestion } from './questions';

describe('a question as the dialog shows it', () => {
  it.each([
    ['one line', { text: '그래도 예약을 저장할까요?' }, '그래도 예약을 저장할까요?', ''],
    ['a paragraph below', { text: '삭제할까요?\n\n되돌릴 수 없습니다.' }, '삭제할까요?', '\n되돌릴 수 없습니다.'],
    ['a line below', { text: '제거할까요?\n먼저 백업을 만듭니다.' }, '제거할까요?', '먼저 백업을 만듭니다.'],
  ])('%s: the first line heads it and the rest stays as written', (_, question, title, body) => {
    const shown = shownQuestion(1, question);
    expect([shown.title, shown.body]).toEqual([title, body]);
    // The harness and a reader get the question back whole.
    expect(shown.body ? `${shown.title}\n${shown.body}` : shown.title).toBe(question.text);
  });

  it.each([
    ['a destructive question', true, 'cancel', '지우기'],
    ['any other question', false, 'confirm', '지우기'],
    ['a question without its own labels', undefined, 'confirm', '확인'],
  ])('%s gives the focus to the %s button', (_, destructive, focus, label) => {
    const shown = shownQuestion(1, { text: 'x', destructive, confirmLabel: destructive === undefined ? undefined : '지우기' });
    expect(shown.focus).toBe(focus);
    expect([shown.confirmLabel, shown.cancelLabel]).toEqual([label, '취소']);
  });
});

describe('the question queue', () => {
  it('shows one question at a time, in the order asked, and answers each its own', async () => {
    const queue = new QuestionQueue();
    let changes = 0;
    queue.subscribe(() => changes++);
    const first = queue.ask({ text: '첫째?' });
    const second = queue.ask({ text: '둘째?' });
    expect(queue.current()?.title).toBe('첫째?');
    expect(changes).toBe(1);

    const firstId = queue.current()!.id;
    queue.answer(firstId, true);
    expect(await first).toBe(true);
    expect(queue.current()?.title).toBe('둘째?');
    // A second press on the gone dialog does not answer the next one.
    queue.answer(firstId, true);
    expect(queue.current()?.title).toBe('둘째?');

    queue.answer(queue.current()!.id, false);
    expect(await second).toBe(false);
    expect(queue.current()).toBeNull();
    expect(changes).toBe(3);
  });
});

describe('the questions that lose something', () => {
  const server = { name: '야생', status: 'stopped' } as ServerInstance;
  it.each([
    ['the full delete', removalQuestion(server, true), '전체 삭제'],
    ['the removal from the list', removalQuestion(server, false), '목록에서 제거'],
    ['leaving unsaved settings', discardEditsQuestion, '버리고 이동'],
  ])('%s keeps the safe answer as the default', (_, question, label) => {
    expect(shownQuestion(1, question)).toMatchObject({ destructive: true, focus: 'cancel', confirmLabel: label });
  });

  it('the full delete says that the backups go with the folder', () => {
    expect(removalQuestion(server, true).text).toContain('이 서버의 백업까지 삭제됩니다.');
  });
});
