// The pages of the frame and which navigation entry each one highlights.

import { CalendarClock, LayoutDashboard, Server, Settings, Store, type LucideIcon } from 'lucide-react';

export type NavEntry = 'dashboard' | 'servers' | 'market' | 'automation' | 'settings';
export type PageId = NavEntry | 'create' | 'cores' | 'java';

export const NAV_ENTRIES: readonly { id: NavEntry; label: string; icon: LucideIcon }[] = [
  { id: 'dashboard', label: '대시보드', icon: LayoutDashboard },
  { id: 'servers', label: '서버', icon: Server },
  { id: 'market', label: '마켓', icon: Store },
  { id: 'automation', label: '자동화', icon: CalendarClock },
  { id: 'settings', label: '설정', icon: Settings },
];

export function highlightedEntry(page: PageId): NavEntry {
  switch (page) {
    case 'create':
    case 'cores':
      return 'servers';
    case 'java':
      return 'settings';
    default:
      return page;
  }
}

export type ServerTab = 'overview' | 'console' | (string & {});

// Where the frame is: the page, and what another screen asked the page to show.
export interface Location {
  page: PageId;
  serverId?: string;
  serverTab?: ServerTab;
  automationServerId?: string;
}

const PAGES: readonly PageId[] = ['dashboard', 'servers', 'market', 'automation', 'settings', 'create', 'cores', 'java'];

// The page named by an address's "#page=ID", or null. A hook for tests: it opens a page directly,
// at start and when the address changes.
export function hashLocation(hash: string): Location | null {
  const match = /^#page=([a-z]+)$/.exec(hash);
  const page = match?.[1] as PageId | undefined;
  return page && PAGES.includes(page) ? { page } : null;
}

// The page the window opens on: the dashboard, or the one the address names.
export function initialLocation(hash: string): Location {
  return hashLocation(hash) ?? { page: 'dashboard' };
}
