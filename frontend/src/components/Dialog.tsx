import { useEffect, type ReactNode } from 'react';

// A modal dialog over the screen, named by `label`; `className` shapes its box. With `onEscape`,
// the Escape key calls it while the dialog is open.
export function Dialog({ label, className, onEscape, children }: {
  label: string;
  className: string;
  onEscape?(): void;
  children: ReactNode;
}) {
  useEffect(() => {
    if (!onEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onEscape();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onEscape]);

  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/60 p-4" role="dialog" aria-modal="true" aria-label={label}>
      <div className={`max-h-full w-full rounded-2xl border border-border ${className}`}>{children}</div>
    </div>
  );
}
