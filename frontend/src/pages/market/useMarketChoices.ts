// The market's choices for the selected server: the game version, the content kind, the chosen
// categories and their search, and the view. A new server, another version of it or another target
// starts them over: they are scoped to that key and start afresh in the very render that meets a
// new key, so no search is ever asked with the last server's version, kind or categories.

import { useEffect, useMemo, useState } from 'react';
import { api } from '../../lib/api';
import { useLatestCalls } from '../../lib/latestCall';
import type { ServerInstance } from '../../lib/types';
import { keptGameVersion, marketGameVersions, serverGameVersion, toggled, type MarketKind, type MarketTarget } from './marketRules';

export type MarketView = 'browse' | 'installed';

interface Choices {
  key: string;
  version: string;
  kind: MarketKind;
  categories: string[];
  categorySearch: string;
  view: MarketView;
}

const FRESH: Omit<Choices, 'key'> = { version: '', kind: 'plugin', categories: [], categorySearch: '', view: 'browse' };

export interface MarketChoices extends Omit<Choices, 'key' | 'version'> {
  // Names the server, its version and its target: every choice starts over when it changes.
  serverKey: string;
  gameVersion: string;
  gameVersions: string[];
  choose(change: Partial<Omit<Choices, 'key'>>): void;
  toggleCategory(value: string): void;
}

export function useMarketChoices(server: ServerInstance | undefined, target: MarketTarget | null, servers: ServerInstance[]): MarketChoices {
  const { run } = useLatestCalls();
  const [versionsAnswer, setVersionsAnswer] = useState<string[] | null>(null);
  useEffect(() => {
    void run('game-versions', () => api.listMarketGameVersions(), setVersionsAnswer, () => {});
  }, [run]);
  const gameVersions = useMemo(() => marketGameVersions(versionsAnswer, servers), [versionsAnswer, servers]);

  const serverKey = server ? `${server.id}|${server.minecraftVersion}|${target?.kind ?? ''}` : '';
  const [stored, setStored] = useState<Choices>(() => ({ ...FRESH, key: '' }));
  const fresh = (current: Choices): Choices =>
    current.key === serverKey
      ? current
      : { ...FRESH, key: serverKey, version: server ? serverGameVersion(server) : '', kind: target?.kind ?? current.kind };
  const update = (change: (current: Choices) => Partial<Choices>) =>
    setStored((current) => {
      const base = fresh(current);
      return { ...base, ...change(base) };
    });
  const { kind, categories, categorySearch, view, version } = fresh(stored);
  return {
    kind,
    categories,
    categorySearch,
    view,
    serverKey,
    gameVersion: keptGameVersion(version, gameVersions),
    gameVersions,
    choose: (change) => update(() => change),
    toggleCategory: (value) => update((current) => ({ categories: toggled(current.categories, value) })),
  };
}
