// The labelled values the screens show: a tile of a count or a state over its detail, and a fact
// of a description list.

import type { ReactNode } from 'react';

// A tile takes the surface of the panels beside it: glass, or `solid` beside a screen's large
// panels. With a test id, its value and detail carry that id with "-value" and "-detail".
export function Tile({ label, value, detail, testId, solid = false }: {
  label: string;
  value: string;
  detail?: string;
  testId?: string;
  solid?: boolean;
}) {
  return (
    <div className={`${solid ? 'bg-card' : 'app-panel'} rounded-xl border border-border p-4`} data-testid={testId}>
      <p className="text-xs text-text-muted">{label}</p>
      <p className="mt-1 text-xl font-semibold" data-testid={testId && `${testId}-value`}>{value}</p>
      {detail && <p className="mt-1 text-xs text-text-muted" data-testid={testId && `${testId}-detail`}>{detail}</p>}
    </div>
  );
}

// One term of a `<dl>`: its label over its value. A `boxed` fact stands alone in a grid, framed,
// with its value in medium weight.
export function Fact({ label, children, boxed = false }: { label: string; children: ReactNode; boxed?: boolean }) {
  return (
    <div className={boxed ? 'rounded-lg border border-border p-3' : undefined}>
      <dt className="text-xs text-text-muted">{label}</dt>
      <dd className={`mt-0.5 text-sm${boxed ? ' font-medium' : ''}`} data-fact={label}>{children}</dd>
    </div>
  );
}
