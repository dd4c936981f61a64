import { useCallback, useEffect } from 'react';
import { Badge, Button } from '../../components/ui';
import { EntryList } from '../../components/EntryList';
import { Panel } from '../../components/Panel';
import { api } from '../../lib/api';
import type { PlayerEntry, ServerInstance } from '../../lib/types';
import {
  ONLINE_POLL_MS, onlineBadge, onlineMessage, playerCoordinates, playerUuid, playerWorld, Poll,
} from './playerRules';
import { failedOnlinePlayers, overlay, unknownOnlinePlayers } from './screenState';
import { failureText } from '../../lib/errors';
import { useLatestValue } from '../../lib/latestValue';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

const LISTS = [
  ['known', '접속 기록'],
  ['ops', 'OP'],
  ['whitelist', '화이트리스트'],
  ['banned', '차단 목록'],
] as const;

export function PlayersTab({ server, screen, report }: {
  server: ServerInstance;
  screen: ServerScreen;
  report: Report;
}) {
  const running = server.status === 'running';
  const screenRef = useLatestValue(screen);
  const reportRef = useLatestValue(report);

  const loadOnline = useCallback((serverId: string) =>
    screenRef.current.run('online-players', () => api.getOnlinePlayers(serverId), (answer) => {
      screenRef.current.update((state) => ({ ...state, onlinePlayers: overlay(unknownOnlinePlayers(), answer) }));
    }, (reason) => {
      screenRef.current.update((state) => ({ ...state, onlinePlayers: failedOnlinePlayers(failureText(reason, '')) }));
    }), [screenRef]);

  const loadLists = useCallback((serverId: string) =>
    screenRef.current.run('players', () => api.listPlayerOverview(serverId), (lists) => {
      screenRef.current.update((state) => ({ ...state, players: overlay(state.players, lists) }));
    }, (reason) => reportRef.current(failure(reason, '플레이어 목록을 불러오지 못했습니다.'))), [screenRef, reportRef]);

  const refresh = () => void Promise.all([loadLists(server.id), loadOnline(server.id)]);

  useEffect(() => {
    void loadLists(server.id);
  }, [server.id, loadLists]);

  // Who is online: once for a server that is not running, and every few seconds while it runs.
  // The poll ends when the tab closes, the server stops or another server is chosen.
  useEffect(() => {
    if (!running) {
      void loadOnline(server.id);
      return;
    }
    const poll = new Poll(() => loadOnline(server.id), ONLINE_POLL_MS);
    poll.start();
    return () => poll.stop();
  }, [server.id, running, loadOnline]);

  const online = screen.state.onlinePlayers;
  const busy = screen.busy.has('players') || screen.busy.has('online-players');
  return (
    <div className="flex flex-col gap-3">
      <Panel
        title={
          <span className="flex items-center gap-2">
            현재 접속 중
            <Badge tone={online.known ? 'green' : 'zinc'}>
              <span data-testid="online-badge">{onlineBadge(online)}</span>
            </Badge>
          </span>
        }
        description={<span data-testid="online-message">{onlineMessage(online)}</span>}
        actions={<Button disabled={busy} onClick={refresh}>새로고침</Button>}
      >
        <EntryList
          label="접속 중인 플레이어"
          empty="현재 접속 중인 플레이어가 없습니다."
          items={online.players}
          rowKey={(player, index) => `${player.name}-${index}`}
          className="grid gap-2 @xl:grid-cols-2"
        >
          {(player) => (
            <li className="app-inset rounded-lg border border-border px-3 py-2 text-sm" data-online-player={player.name}>
              <p className="font-medium">{player.name}</p>
              {[playerUuid(player), playerWorld(player), playerCoordinates(player)].map((line, index) =>
                line ? <p key={index} className={index === 0 ? 'break-all font-mono text-xs text-text-muted' : 'text-text-muted'}>{line}</p> : null,
              )}
            </li>
          )}
        </EntryList>
      </Panel>
      <div className="grid gap-3 @2xl:grid-cols-2">
        {LISTS.map(([key, title]) => (
          <PlayerList key={key} name={key} title={title} entries={screen.state.players[key] ?? []} />
        ))}
      </div>
    </div>
  );
}

function PlayerList({ name, title, entries }: { name: string; title: string; entries: PlayerEntry[] }) {
  return (
    <Panel title={<span className="flex items-center gap-2">{title}<Badge>{entries.length}</Badge></span>}>
      <div data-player-list={name}>
        <EntryList label={title} empty="표시할 플레이어가 없습니다." items={entries} rowKey={(entry, index) => `${entry.name}-${index}`} className="flex flex-col gap-1 text-sm">
          {(entry) => (
            <li className="flex flex-wrap items-baseline gap-2">
              <span className="font-medium" data-player-name>{entry.name}</span>
              {entry.uuid && <span className="break-all font-mono text-xs text-text-muted">{entry.uuid}</span>}
            </li>
          )}
        </EntryList>
      </div>
    </Panel>
  );
}
