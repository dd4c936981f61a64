// The form controls every screen uses.

import {
  useEffect, useId, useState, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes, type TextareaHTMLAttributes,
} from 'react';
import { heldNumber, readWholeNumber, shownText, type WholeNumberBounds } from '../lib/wholeNumber';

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
  // The text follows a value set from outside (a reset, a file read again) unless it already reads as that value.
  // eslint-disable-next-line react-hooks/set-state-in-effect -- the field's own text is state that follows its value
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

// A checkbox with its label beside it and an optional hint under the label.
export function Check({ label, hint, checked, disabled, onChange, className = '' }: {
  label: string;
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
  className?: string;
}) {
  return (
    <label className={`flex items-start gap-2 text-sm ${className}`}>
      <input type="checkbox" className="mt-0.5 size-4 accent-primary" checked={checked} disabled={disabled}
        onChange={(event) => onChange(event.target.checked)} />
      <span>
        <span className="block">{label}</span>
        {hint && <span className="block text-xs text-text-muted">{hint}</span>}
      </span>
    </label>
  );
}

// A label over its control, with an optional hint under it. A select inside names itself
// (aria-label): the label's text would take in its options.
export function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium">{label}</span>
      {children}
      {hint && <span className="block text-xs text-text-muted">{hint}</span>}
    </label>
  );
}
