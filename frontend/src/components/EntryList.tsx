import { Fragment, type ReactNode } from 'react';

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

// One row of such a list.
export const ROW = 'flex flex-wrap items-center gap-3 rounded-lg border border-border px-3 py-2 text-sm';
