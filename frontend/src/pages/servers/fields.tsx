// Form controls of the servers screen.

import {
  Fragment, useEffect, useId, useState, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from 'react';
import { heldNumber, readWholeNumber, shownText, type WholeNumberBounds } from '../../lib/wholeNumber';

const CONTROL =
  'w-full rounded-lg border border-border bg-input px-3 py-1.5 text-sm text-text outline-none focus:border-primary ' +
  'disabled:cursor-not-allowed disabled:opacity-50';

export function TextInput({ className = '', ...props }: InputHTMLAttributes<HTMLInputElement>) {
  return <input className={`${CONTROL} ${className}`} {...props} />;
}

// A secret: masked, and never filled in by the browser.
export function SecretInput(props: Omit<InputHTMLAttributes<HTMLInputElement>, 'type'>) {
  return <TextInput type="password" autoComplete="new-password" data-lpignore="true" {...props} />;
}

// A number of server.properties, kept as the text the file will hold. A plain text field: the
// engine's number field reads a half-typed "1e" or "-" as empty, so it would show one text while
// the form held another.
export function NumberText({ label, value, onChange }: { label: string; value: string; onChange(text: string): void }) {
  return <TextInput aria-label={label} inputMode="numeric" autoComplete="off" value={value} onChange={(event) => onChange(event.target.value)} />;
}

// A whole-number field: the text stays as typed and the field says in Korean what it takes;
// `onChange` gets the number, or NaN while the text is not one the field takes, so that the form
// holds what the field shows or nothing.
export function WholeNumberInput({ label, value, bounds, onChange, className = '', disabled }: {
  label: string;
  value: number;
  bounds: WholeNumberBounds;
  onChange(value: number): void;
  className?: string;
  disabled?: boolean;
}) {
  const [text, setText] = useState(Number.isSafeInteger(value) ? String(value) : '');
  const reading = readWholeNumber(text, bounds);
  useEffect(() => setText((shown) => shownText(shown, value, bounds)), [value, bounds]);
  const errorId = useId();
  return (
    <span className="flex flex-col gap-1">
      <TextInput
        aria-label={label}
        inputMode="numeric"
        autoComplete="off"
        className={className}
        disabled={disabled}
        value={text}
        aria-invalid={reading.error !== null}
        aria-describedby={reading.error ? errorId : undefined}
        onChange={(event) => {
          setText(event.target.value);
          onChange(heldNumber(event.target.value, bounds));
        }}
      />
      {reading.error && (
        <span id={errorId} className="text-xs text-danger" data-testid="field-error">{reading.error}</span>
      )}
    </span>
  );
}

// WebKit draws a select's chosen text at its full width even when the box is narrower, and the
// page then scrolls sideways: the text is cut at the box.
export function SelectInput({ className = '', ...props }: SelectHTMLAttributes<HTMLSelectElement>) {
  return <select className={`${CONTROL} min-w-0 overflow-hidden text-ellipsis [contain:paint] ${className}`} {...props} />;
}

export function TextArea({ className = '', ...props }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  return <textarea className={`${CONTROL} font-mono ${className}`} {...props} />;
}

export function Toggle({
  checked, onChange, disabled, label,
}: { checked: boolean; onChange(checked: boolean): void; disabled?: boolean; label: string }) {
  return (
    <label className={`inline-flex items-center gap-2 text-sm ${disabled ? 'opacity-50' : 'cursor-pointer'}`}>
      <input
        type="checkbox"
        aria-label={label}
        className="size-4 accent-primary"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span>{checked ? '켜짐' : '꺼짐'}</span>
    </label>
  );
}

// `solid` trades the blurred glass for a plain fill: content that changes every frame would
// otherwise have the blur redrawn behind it each time.
export function Panel({ title, description, actions, children, solid = false }: {
  title: ReactNode; description?: ReactNode; actions?: ReactNode; children?: ReactNode; solid?: boolean;
}) {
  return (
    <section className={`${solid ? 'bg-card/90' : 'app-panel'} rounded-xl border border-border p-4`}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h3 className="text-base font-semibold">{title}</h3>
          {description && <p className="mt-0.5 text-sm text-text-muted">{description}</p>}
        </div>
        {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
      </div>
      {children && <div className="mt-3">{children}</div>}
    </section>
  );
}

export function Callout({ title, children, tone = 'amber' }: { title: string; children?: ReactNode; tone?: 'amber' | 'zinc' }) {
  const colour = tone === 'amber' ? 'border-warning/40 bg-warning/10' : 'border-border app-inset';
  return (
    <div className={`rounded-lg border px-3 py-2 text-sm ${colour}`}>
      <p className="font-medium">{title}</p>
      {children && <p className="mt-0.5 text-text-muted">{children}</p>}
    </div>
  );
}

// A list of rows (each an <li>), or the line that says there are none.
export function EntryList<T>({ label, empty, items, rowKey, className = 'flex flex-col gap-1', children }: {
  label: string;
  empty: string;
  items: readonly T[];
  rowKey(item: T, index: number): string;
  className?: string;
  children(item: T): ReactNode;
}) {
  if (items.length === 0) return <p className="text-sm text-text-muted">{empty}</p>;
  return (
    <ul className={className} aria-label={label}>
      {items.map((item, index) => <Fragment key={rowKey(item, index)}>{children(item)}</Fragment>)}
    </ul>
  );
}

export const ROW = 'flex flex-wrap items-center gap-3 rounded-lg border border-border px-3 py-2 text-sm';
