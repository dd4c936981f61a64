// The market: Modrinth content that fits the selected server, installed and removed through the back
// end, and new servers made from Fabric modpacks. The screen owns its state through its hooks (the
// choices, the search, the installed items, a modpack creation); the views get values and callbacks.

import { useEffect, useMemo, useState } from 'react';
import { ResultStrip } from '../../components/notes';
import { Tabs } from '../../components/Tabs';
import { useFrame } from '../../frame/FrameContext';
import { useExclusive } from '../../lib/exclusive';
import type { MarketItem } from '../../lib/types';
import { BrowseView } from './BrowseView';
import { InstalledView } from './InstalledView';
import { MarketFilters } from './MarketFilters';
import { ProgressBar } from './MarketParts';
import { ModpackDialog } from './ModpackDialog';
import { kindTargetsServer, marketTarget, readableFailure, serverLocked, versionMatches, type MarketKind } from './marketRules';
import { useMarketChoices } from './useMarketChoices';
import { useMarketInstalled, useMarketProgress, type MarketStrips } from './useMarketInstalled';
import { useMarketSearch } from './useMarketSearch';
import { useModpackCreation } from './useModpackCreation';

export function MarketPage() {
  const frame = useFrame();
  const { servers } = frame;
  const [selectedId, setSelectedId] = useState('');
  const server = servers.find((entry) => entry.id === selectedId) ?? servers[0];
  const target = server ? marketTarget(server.core) : null;
  const supported = Boolean(target?.supported);

  const [notice, setNotice] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const strips = useMemo<MarketStrips>(() => ({ notice: setNotice, failure: setFailure }), []);
  const choices = useMarketChoices(server, target, servers);
  const { serverKey, kind, gameVersion, view } = choices;
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new server starts the strips over
    setNotice(null);
    setFailure(null);
  }, [serverKey]);

  const search = useMarketSearch(server, supported, choices);
  const progress = useMarketProgress(server?.id, serverKey);
  const [busy, exclusive] = useExclusive();
  const installed = useMarketInstalled({ server, serverKey, progress, strips, working: busy, exclusive });
  const modpack = useModpackCreation({
    server, servers, gameVersion, progress, strips, exclusive,
    // The new server comes first in the list: the market stays on the server it showed, and so
    // does its notice.
    reloadServers: () => {
      if (server) setSelectedId(server.id);
      return frame.reloadServers();
    },
  });

  const locked = server ? serverLocked(server) : true;
  const versionMatch = server ? versionMatches(server, gameVersion) : false;
  const installedIds = new Map(installed.items.map((item) => [item.projectId, item]));

  const chooseKind = (next: MarketKind) => {
    choices.choose({ kind: next, categories: [], categorySearch: '', view: 'browse' });
    search.clear();
    setFailure(null);
    setNotice(null);
    // A finished install's progress belongs to the list it was made from.
    if (!busy) progress.clear();
  };

  const act = (item: MarketItem) => {
    if (busy || !item.compatible) return;
    if (kind === 'modpack') {
      modpack.start(item);
      return;
    }
    if (!server || !target || locked || !kindTargetsServer(target, kind) || !versionMatch) return;
    void installed.install(item);
  };

  return (
    <section className="flex flex-col gap-4 px-6 py-6">
      <header>
        <h1 className="text-2xl font-semibold">마켓</h1>
        <p className="text-sm text-text-muted">Modrinth에서 서버 버전과 코어에 맞는 자료를 탐색하고 안전하게 설치합니다.</p>
      </header>
      {notice && <ResultStrip text={readableFailure(notice)} tone="green" testId="market-notice" onClose={() => setNotice(null)} />}
      {failure && <ResultStrip text={readableFailure(failure)} tone="red" testId="market-failure" onClose={() => setFailure(null)} />}

      {/* The filters beside the results from the window's minimum width on. */}
      <div className="grid gap-4 lg:grid-cols-[16rem_minmax(0,1fr)] xl:grid-cols-[20rem_minmax(0,1fr)]">
        <MarketFilters servers={servers} server={server} target={target} choices={choices} onSelectServer={setSelectedId} />

        <div className="flex min-w-0 flex-col gap-3">
          <Tabs
            label="마켓 보기"
            look="underline"
            tabs={[
              { id: 'browse', label: '탐색' },
              { id: 'installed', label: <>설치됨 <span className="ml-1 rounded-full bg-white/10 px-1.5 text-xs">{installed.items.length}</span></> },
            ]}
            selected={view}
            onSelect={(next) => choices.choose({ view: next })}
          />

          {progress.progress && !modpack.open && <ProgressBar progress={progress.progress} />}

          {view === 'browse' ? (
            <BrowseView
              server={server}
              target={target}
              choices={choices}
              search={search}
              installedIds={installedIds}
              locked={locked}
              versionMatch={versionMatch}
              busy={busy}
              onChooseKind={chooseKind}
              onAct={act}
            />
          ) : (
            <InstalledView server={server} target={target} installed={installed} locked={locked} busy={busy} />
          )}
        </div>
      </div>

      {modpack.open && (
        <ModpackDialog
          item={modpack.open.item}
          initial={modpack.open.form}
          servers={servers}
          creating={modpack.creating}
          progress={progress.progress}
          error={modpack.error}
          onCreate={(form) => void modpack.create(form)}
          onClose={modpack.close}
        />
      )}
    </section>
  );
}
