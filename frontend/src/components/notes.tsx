// The notes the screens share: a callout, a warning, the warning of the cores outside the
// mainstream, and the strip that says how a call went.

import type { ReactNode } from 'react';
import { NON_MAINSTREAM_WARNING } from '../lib/cores';
import { Button } from './ui';

export function Callout({ title, children, tone = 'amber' }: { title: string; children?: ReactNode; tone?: 'amber' | 'zinc' }) {
  const colour = tone === 'amber' ? 'border-warning/40 bg-warning/10' : 'border-border app-inset';
  return (
    <div className={`rounded-lg border px-3 py-2 text-sm ${colour}`}>
      <p className="font-medium">{title}</p>
      {children && <p className="mt-0.5 text-text-muted">{children}</p>}
    </div>
  );
}

// A warning in the flow of a screen or a dialog.
export function Warning({ children, className = '', testId }: { children: ReactNode; className?: string; testId?: string }) {
  return (
    <div className={`rounded-lg border border-warning/40 bg-warning/10 px-3 py-2 text-sm ${className}`} data-testid={testId}>
      {children}
    </div>
  );
}

export function NonMainstreamWarning() {
  return (
    <div className="rounded-lg border border-warning/50 bg-warning/10 p-3 text-sm text-warning" data-testid="core-warning">
      {NON_MAINSTREAM_WARNING.map((line) => <p key={line}>{line}</p>)}
    </div>
  );
}

// Red for a call that failed, green for one that succeeded, amber for a screen's own warning.
export type StripTone = 'red' | 'amber' | 'green';

const STRIP_TONES: Record<StripTone, string> = {
  red: 'border-danger/50 bg-danger/10 text-danger',
  amber: 'border-warning/50 bg-warning/10 text-warning',
  green: 'border-success/50 bg-success/10 text-success',
};

// A choice the strip waits for (a start held back by a warning).
export interface StripChoice {
  label: string;
  run(): void;
}

export function ResultStrip({ text, tone, testId, onRetry, choices, onClose }: {
  text: string;
  tone: StripTone;
  testId: string;
  onRetry?(): void;
  choices?: readonly StripChoice[];
  onClose(): void;
}) {
  return (
    <div role="status" data-tone={tone} className={`flex items-start gap-3 rounded-lg border px-4 py-2 ${STRIP_TONES[tone]}`}>
      <p className="min-w-0 flex-1 whitespace-pre-line text-sm" data-testid={testId}>{text}</p>
      {onRetry && (
        <Button variant="ghost" onClick={onRetry}>
          다시 시도
        </Button>
      )}
      {choices?.map((choice) => (
        <Button key={choice.label} variant="ghost" onClick={choice.run}>
          {choice.label}
        </Button>
      ))}
      <Button variant="ghost" onClick={onClose}>
        닫기
      </Button>
    </div>
  );
}
