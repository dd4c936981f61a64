import { MessagesSquare } from 'lucide-react';
import { NAV_ENTRIES, type NavEntry } from './navigation';

interface NavProps {
  active: NavEntry;
  onNavigate(entry: NavEntry): void;
}

const LAYOUTS = {
  sidebar: {
    nav: 'flex flex-col gap-1 px-3',
    button: 'flex items-center gap-3 rounded-lg px-3 py-2 text-left text-sm transition-colors',
    idle: 'text-text-muted hover:bg-white/5 hover:text-text',
    current: 'bg-primary/15 text-primary',
    icon: 'size-4',
  },
  bar: {
    nav: 'app-sidebar fixed inset-x-0 bottom-0 z-20 flex justify-around border-t border-border py-1 lg:hidden',
    button: 'flex flex-col items-center gap-0.5 px-3 py-1 text-xs',
    idle: 'text-text-muted',
    current: 'text-primary',
    icon: 'size-5',
  },
} as const;

function Navigation({ active, onNavigate, layout }: NavProps & { layout: keyof typeof LAYOUTS }) {
  const style = LAYOUTS[layout];
  return (
    <nav aria-label="주요 메뉴" className={style.nav}>
      {NAV_ENTRIES.map(({ id, label, icon: Icon }) => (
        <button
          key={id}
          type="button"
          aria-current={active === id ? 'page' : undefined}
          onClick={() => onNavigate(id)}
          className={`${style.button} ${active === id ? style.current : style.idle}`}
        >
          <Icon className={style.icon} aria-hidden />
          {label}
        </button>
      ))}
    </nav>
  );
}

export function Sidebar({ onCommunity, ...nav }: NavProps & { onCommunity(): void }) {
  return (
    <aside className="app-sidebar hidden w-60 shrink-0 flex-col border-r border-border lg:flex">
      <div className="flex items-center gap-3 px-5 py-5">
        <img src="./quellorin-logo.png" alt="" className="size-10 rounded-xl" />
        <div>
          <div className="text-lg font-semibold leading-tight">Quellorin</div>
          <div className="text-xs text-text-muted">Minecraft 서버 도우미</div>
        </div>
      </div>
      <Navigation {...nav} layout="sidebar" />
      <div className="mt-auto p-3">
        <button
          type="button"
          title="Quellorin Discord 커뮤니티 열기"
          onClick={onCommunity}
          className="app-inset flex w-full items-center gap-3 rounded-lg border border-border px-3 py-2 text-left hover:border-primary/60"
        >
          <MessagesSquare className="size-4 text-primary" aria-hidden />
          <span>
            <span className="block text-sm">Discord 커뮤니티</span>
            <span className="block text-xs text-text-muted">질문과 소식</span>
          </span>
        </button>
      </div>
    </aside>
  );
}

// On narrow windows the same entries sit in a bar at the bottom.
export function BottomBar(nav: NavProps) {
  return <Navigation {...nav} layout="bar" />;
}
