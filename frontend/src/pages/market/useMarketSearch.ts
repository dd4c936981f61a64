// The market's search: the query and the sort, the page of results shown, and a failed search with
// its offset. A change of what the search depends on asks again after a short wait (none once the
// same search has been answered); a new server starts over.

import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import { failureText } from '../../lib/errors';
import { useLatestCalls } from '../../lib/latestCall';
import type { MarketSearchResult, ServerInstance } from '../../lib/types';
import { Debouncer, PAGE_SIZE, searchDelay, searchKey, type SearchParams } from './marketRules';
import type { MarketChoices } from './useMarketChoices';

export interface ShownResults {
  answer: MarketSearchResult;
  gameVersion: string;
}

export interface MarketSearch {
  query: string;
  setQuery(query: string): void;
  sort: string;
  setSort(sort: string): void;
  shown: ShownResults | null;
  searching: boolean;
  // A failed search is shown in the results area with a retry, at the offset it asked for.
  failure: { text: string; offset: number } | null;
  // Asks at once, even for the search shown.
  searchAt(offset: number): void;
  // Drops the results and the failure shown (another kind was chosen).
  clear(): void;
}

export function useMarketSearch(server: ServerInstance | undefined, supported: boolean, choices: MarketChoices): MarketSearch {
  const { serverKey, gameVersion, kind, categories, view } = choices;
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState('relevance');
  const [shown, setShown] = useState<ShownResults | null>(null);
  const [failure, setFailure] = useState<MarketSearch['failure']>(null);
  const { run, reset, busy } = useLatestCalls();
  const [debouncer] = useState(() => new Debouncer());
  const lastKey = useRef<string | null>(null);

  useEffect(() => () => debouncer.cancel(), [debouncer]);

  const clear = useCallback(() => {
    setShown(null);
    setFailure(null);
  }, []);

  useEffect(() => {
    reset();
    debouncer.cancel();
    lastKey.current = null;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new server starts the results over
    clear();
  }, [serverKey, reset, debouncer, clear]);

  const runSearch = useCallback(async (params: SearchParams, force: boolean) => {
    const key = searchKey(params);
    if (!force && key === lastKey.current) return;
    await run('search', () => api.searchMarketItems(
      params.serverId, params.gameVersion, params.query.trim(), params.kind, [...params.categories].sort(), params.sort,
      params.offset, PAGE_SIZE,
    ), (answer) => {
      lastKey.current = key;
      setShown({ answer, gameVersion: params.gameVersion });
      setFailure(null);
    }, (reason) => {
      // The results of another search would read as this one's: they go with their count.
      lastKey.current = null;
      setShown(null);
      setFailure({ text: failureText(reason, '마켓 검색 중 오류가 발생했습니다.'), offset: params.offset });
    });
  }, [run]);

  const serverId = server?.id;
  const paramsAt = (offset: number): SearchParams | null =>
    serverId && supported ? { serverId, gameVersion, kind, categories, query, sort, offset } : null;

  const categoriesKey = [...categories].sort().join(',');
  useEffect(() => {
    const params = paramsAt(0);
    if (view !== 'browse' || !params) return;
    debouncer.schedule(searchDelay(query), () => void runSearch(params, false));
    // Only these changes start a search: the categories count by their sorted key, not their array.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view, serverId, supported, gameVersion, kind, categoriesKey, query, sort]);

  return {
    query,
    setQuery,
    sort,
    setSort,
    shown,
    searching: busy.has('search'),
    failure,
    searchAt: (offset) => {
      const params = paramsAt(offset);
      if (!params) return;
      debouncer.cancel();
      void runSearch(params, true);
    },
    clear,
  };
}
