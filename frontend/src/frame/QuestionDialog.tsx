import { useEffect, useRef, useSyncExternalStore, type KeyboardEvent } from 'react';
import { Button } from '../components/ui';
import { questions, type ShownQuestion } from './questions';

// The question on screen, above everything else; Escape answers no.
export function QuestionDialog() {
  const shown = useSyncExternalStore(questions.subscribe, questions.current);
  if (!shown) return null;
  return <QuestionView key={shown.id} shown={shown} />;
}

function QuestionView({ shown }: { shown: ShownQuestion }) {
  const confirm = useRef<HTMLButtonElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const answer = (yes: boolean) => questions.answer(shown.id, yes);

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    (shown.focus === 'cancel' ? cancel : confirm).current?.focus();
    return () => before?.focus();
  }, [shown]);

  // The focus stays on the dialog's two buttons while it is open.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      answer(false);
    } else if (event.key === 'Tab') {
      event.preventDefault();
      (document.activeElement === cancel.current ? confirm : cancel).current?.focus();
    }
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4" onKeyDown={onKeyDown}>
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={`question-${shown.id}-title`}
        aria-describedby={shown.body ? `question-${shown.id}-body` : undefined}
        data-destructive={shown.destructive}
        className="w-full max-w-md rounded-2xl border border-border bg-card-strong p-5 shadow-2xl"
      >
        <h2 id={`question-${shown.id}-title`} className="break-words text-base font-semibold" data-testid="question-title">
          {shown.title}
        </h2>
        {shown.body && (
          <p id={`question-${shown.id}-body`} className="mt-1 whitespace-pre-line break-words text-sm text-text-muted" data-testid="question-body">
            {shown.body}
          </p>
        )}
        <div className="mt-5 flex justify-end gap-2">
          <Button ref={cancel} data-answer="no" onClick={() => answer(false)}>
            {shown.cancelLabel}
          </Button>
          <Button ref={confirm} data-answer="yes" variant={shown.destructive ? 'danger' : 'primary'} onClick={() => answer(true)}>
            {shown.confirmLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
