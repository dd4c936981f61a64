import type { ReactNode } from 'react';

// A titled panel: a line under the title and actions beside it, both optional. A `large` panel
// stands straight under a screen's own title; the others sit one level down (the servers' tabs,
// the automation lists), on glass. `solid` trades the blurred glass for a plain fill: content
// that changes every frame would otherwise have the blur redrawn behind it each time.
export function Panel({ title, description, actions, children, large = false, solid = false }: {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
  large?: boolean;
  solid?: boolean;
}) {
  const Heading = large ? 'h2' : 'h3';
  const box = large
    ? 'min-w-0 rounded-2xl border border-border bg-card p-5'
    : `${solid ? 'bg-card/90' : 'app-panel'} rounded-xl border border-border p-4`;
  return (
    <section className={box}>
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <Heading className={large ? 'text-lg font-semibold' : 'text-base font-semibold'}>{title}</Heading>
          {description && <p className={`${large ? '' : 'mt-0.5 '}text-sm text-text-muted`}>{description}</p>}
        </div>
        {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
      </div>
      {children && <div className="mt-3">{children}</div>}
    </section>
  );
}
