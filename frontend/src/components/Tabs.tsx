import type { ReactNode } from 'react';

// A row of tabs named by `label`, one of them selected. The looks: `underline` marks the selected
// tab with a line under it, `tinted` with a tinted fill, `pills` are separate filled buttons.
export type TabsLook = 'underline' | 'tinted' | 'pills';

const BAR: Record<TabsLook, string> = {
  underline: 'flex gap-1 border-b border-border',
  tinted: 'flex flex-wrap gap-1 border-b border-border',
  pills: 'flex flex-wrap gap-1',
};

const TAB: Record<TabsLook, (selected: boolean) => string> = {
  underline: (selected) =>
    `rounded-t-lg px-3 py-2 text-sm font-medium ${selected ? 'border-b-2 border-primary text-text' : 'text-text-muted hover:text-text'}`,
  tinted: (selected) => `rounded-t-lg px-3 py-2 text-sm ${selected ? 'bg-primary/15 text-primary' : 'text-text-muted hover:text-text'}`,
  pills: (selected) => `rounded-lg px-3 py-1.5 text-sm ${selected ? 'bg-primary text-app-bg' : 'bg-white/5 text-text-muted hover:text-text'}`,
};

export function Tabs<T extends string>({ label, look, tabs, selected, onSelect }: {
  label: string;
  look: TabsLook;
  tabs: readonly { id: T; label: ReactNode }[];
  selected: T;
  onSelect(id: T): void;
}) {
  return (
    <nav className={BAR[look]} role="tablist" aria-label={label}>
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === selected}
          className={TAB[look](tab.id === selected)}
          onClick={() => onSelect(tab.id)}
        >
          {tab.label}
        </button>
      ))}
    </nav>
  );
}
