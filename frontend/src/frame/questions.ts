// The page's own questions. The engine's confirm() shows its own title, the page's address and
// English buttons, so every question goes through this queue and the frame draws it as a dialog.

export interface Question {
  text: string;
  confirmLabel?: string;
  cancelLabel?: string;
  // A question whose "yes" loses something (files, edits, a running program): its safe answer
  // is the one a stray Enter gives.
  destructive?: boolean;
}

export interface ShownQuestion {
  id: number;
  // The first line heads the dialog; the rest (with its blank lines) follows below it.
  title: string;
  body: string;
  confirmLabel: string;
  cancelLabel: string;
  destructive: boolean;
  // Which button has the focus when the dialog opens.
  focus: 'confirm' | 'cancel';
}

export function shownQuestion(id: number, question: Question): ShownQuestion {
  const newline = question.text.indexOf('\n');
  const destructive = question.destructive ?? false;
  return {
    id,
    title: newline < 0 ? question.text : question.text.slice(0, newline),
    body: newline < 0 ? '' : question.text.slice(newline + 1),
    confirmLabel: question.confirmLabel ?? '확인',
    cancelLabel: question.cancelLabel ?? '취소',
    destructive,
    focus: destructive ? 'cancel' : 'confirm',
  };
}

interface Waiting {
  shown: ShownQuestion;
  answer(yes: boolean): void;
}

// Questions are shown one at a time, in the order they were asked.
export class QuestionQueue {
  private waiting: Waiting[] = [];
  private nextId = 1;
  private readonly listeners = new Set<() => void>();

  readonly current = (): ShownQuestion | null => this.waiting[0]?.shown ?? null;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  ask(question: Question): Promise<boolean> {
    return new Promise((resolve) => {
      this.waiting.push({ shown: shownQuestion(this.nextId++, question), answer: resolve });
      if (this.waiting.length === 1) this.changed();
    });
  }

  // Answers the question on screen; an answer for one already gone is ignored.
  answer(id: number, yes: boolean): void {
    const first = this.waiting[0];
    if (!first || first.shown.id !== id) return;
    this.waiting.shift();
    first.answer(yes);
    this.changed();
  }

  private changed() {
    for (const listener of this.listeners) listener();
  }
}

export const questions = new QuestionQueue();

export const ask = (question: Question): Promise<boolean> => questions.ask(question);

// Leaving unsaved server settings, for another server, another tab or another page.
export const UNSAVED_SERVER_SETTINGS = '저장하지 않은 서버 설정이 있습니다. 변경 내용을 버리고 이동할까요?';

export const discardEditsQuestion: Question = { text: UNSAVED_SERVER_SETTINGS, confirmLabel: '버리고 이동', destructive: true };
