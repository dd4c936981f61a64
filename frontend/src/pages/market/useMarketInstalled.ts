// The market items installed on the selected server, with their install and removal: one piece of
// work at a time on the whole screen (shared with a modpack creation), its progress followed for
// the server it runs on while that server stays selected.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ask } from '../../frame/questions';
import { api } from '../../lib/api';
import { failureText } from '../../lib/errors';
import { useShellEvent } from '../../lib/events';
import { useLatestCalls } from '../../lib/latestCall';
import { useLatestValue } from '../../lib/latestValue';
import type { MarketInstalledItem, MarketItem, ServerInstance } from '../../lib/types';
import { marketTarget, removeQuestion, serverLocked, type MarketProgress } from './marketRules';

// The screen's two strips: what a piece of work did, and why it failed.
export interface MarketStrips {
  notice(text: string | null): void;
  failure(text: string | null): void;
}

export interface MarketProgressView {
  progress: MarketProgress | null;
  // Follows the events of work on `serverId`, showing `first` until they come.
  follow(serverId: string, first: MarketProgress): void;
  unfollow(): void;
  clear(): void;
}

// The progress of the install or creation under way; a new server starts over.
export function useMarketProgress(selectedId: string | undefined, serverKey: string): MarketProgressView {
  const [progress, setProgress] = useState<MarketProgress | null>(null);
  const followed = useRef<string | null>(null);
  const selected = useLatestValue(selectedId);
  useShellEvent('market-download-progress', (event) => {
    if (event && event.serverId === followed.current && event.serverId === selected.current) setProgress(event);
  });
  useEffect(() => {
    followed.current = null;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new server starts the progress over
    setProgress(null);
  }, [serverKey]);
  return {
    progress,
    follow: (serverId, first) => {
      followed.current = serverId;
      setProgress(first);
    },
    unfollow: () => {
      followed.current = null;
    },
    clear: () => setProgress(null),
  };
}

export interface MarketInstalled {
  items: MarketInstalledItem[];
  loading: boolean;
  reload(): void;
  install(item: MarketItem): Promise<void>;
  remove(item: MarketInstalledItem): Promise<void>;
}

export function useMarketInstalled({ server, serverKey, progress, strips, working, exclusive }: {
  server: ServerInstance | undefined;
  serverKey: string;
  progress: MarketProgressView;
  strips: MarketStrips;
  // Whether a piece of work runs; `exclusive` runs one when none does.
  working: boolean;
  exclusive(work: () => Promise<void>): Promise<void>;
}): MarketInstalled {
  const [items, setItems] = useState<MarketInstalledItem[]>([]);
  const { run, reset, busy } = useLatestCalls();
  const selected = useLatestValue(server?.id);

  const load = useCallback(async (of: ServerInstance) => {
    if (!marketTarget(of.core).supported) {
      setItems([]);
      return;
    }
    await run('installed', () => api.listMarketInstalled(of.id), setItems,
      (reason) => strips.failure(failureText(reason, '설치된 마켓 항목을 불러오지 못했습니다.')));
  }, [run, strips]);

  const serverRef = useLatestValue(server);
  useEffect(() => {
    reset();
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new server starts the list over
    setItems([]);
    if (serverRef.current) void load(serverRef.current);
  }, [serverKey, reset, load, serverRef]);

  const install = (item: MarketItem) => exclusive(async () => {
    if (!server) return;
    const serverId = server.id;
    strips.failure(null);
    strips.notice(null);
    progress.follow(serverId, { displayName: item.title, stage: '설치 준비 중', downloadedBytes: 0, totalBytes: null, percent: null });
    try {
      const reply = await api.installMarketItem(serverId, item.projectId);
      if (selected.current === serverId) {
        strips.notice(reply?.message || `${item.title} 설치가 완료되었습니다.`);
        void load(server);
      }
    } catch (reason) {
      // A failed install leaves no progress; a finished one still takes its run's last events,
      // which may come after the reply.
      progress.unfollow();
      if (selected.current === serverId) {
        strips.failure(failureText(reason, `${item.title} 설치 중 오류가 발생했습니다.`));
        progress.clear();
      }
    }
  });

  const remove = async (item: MarketInstalledItem) => {
    if (!server || !marketTarget(server.core).supported || serverLocked(server) || working) return;
    if (!(await ask({ text: removeQuestion(item), confirmLabel: '제거', destructive: true }))) return;
    await exclusive(async () => {
      const serverId = server.id;
      strips.failure(null);
      strips.notice(null);
      try {
        await api.removeMarketItem(serverId, item.projectId);
        if (selected.current === serverId) {
          strips.notice(`${item.title}을(를) 제거했습니다.`);
          void load(server);
        }
      } catch (reason) {
        if (selected.current === serverId) strips.failure(failureText(reason, `${item.title} 제거 중 오류가 발생했습니다.`));
      }
    });
  };

  return { items, loading: busy.has('installed'), reload: () => server && void load(server), install, remove };
}
