// A new server made from a modpack: the dialog's item and first form, and the creation, one piece
// of work at a time with the screen's installs and removals.

import { useState } from 'react';
import { api } from '../../lib/api';
import { failureText } from '../../lib/errors';
import type { MarketItem, ServerInstance } from '../../lib/types';
import { modpackDefaults, type ModpackForm } from './marketRules';
import type { MarketProgressView, MarketStrips } from './useMarketInstalled';

export interface ModpackCreation {
  open: { item: MarketItem; form: ModpackForm } | null;
  creating: boolean;
  error: string | null;
  start(item: MarketItem): void;
  create(form: ModpackForm): Promise<void>;
  close(): void;
}

export function useModpackCreation({ server, servers, gameVersion, progress, strips, exclusive, reloadServers }: {
  server: ServerInstance | undefined;
  servers: ServerInstance[];
  gameVersion: string;
  progress: MarketProgressView;
  strips: MarketStrips;
  exclusive(work: () => Promise<void>): Promise<void>;
  reloadServers(): Promise<void>;
}): ModpackCreation {
  const [open, setOpen] = useState<ModpackCreation['open']>(null);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const create = (form: ModpackForm) => exclusive(async () => {
    if (!server || !open) return;
    const { item } = open;
    const serverId = server.id;
    setCreating(true);
    setError(null);
    progress.follow(serverId, { displayName: item.title, stage: '모드팩 서버 준비 중', downloadedBytes: 0, totalBytes: null, percent: 0 });
    try {
      const reply = await api.createModpackServer({
        sourceServerId: serverId,
        projectId: item.projectId,
        minecraftVersion: form.minecraftVersion,
        name: form.name.trim(),
        ramMb: form.ramMb,
        port: form.port,
        eulaAccepted: form.eulaAccepted,
      });
      strips.notice(`"${reply?.server?.name ?? form.name.trim()}" 서버를 모드팩으로 만들었습니다.`);
      setOpen(null);
      progress.clear();
      void reloadServers();
    } catch (reason) {
      setError(failureText(reason, `${item.title} 모드팩 서버를 만들지 못했습니다.`));
      progress.clear();
    } finally {
      progress.unfollow();
      setCreating(false);
    }
  });

  return {
    open,
    creating,
    error,
    start: (item) => {
      setError(null);
      setOpen({ item, form: modpackDefaults(item, server, servers, gameVersion) });
      // The proposed port and the dialog's warning follow the list as it is now, not as it was
      // read when the market opened.
      void reloadServers();
    },
    create,
    close: () => {
      if (!creating) setOpen(null);
    },
  };
}
