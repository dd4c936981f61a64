// The server list every screen shares: its first load takes the list asked for at start, it is read
// again whenever the window gets the focus back, and a slower, older load never overwrites a newer
// list.

import { useCallback, useEffect, useState } from 'react';
import { api } from '../lib/api';
import { failureText } from '../lib/errors';
import { useLatestCalls } from '../lib/latestCall';
import type { ServerInstance } from '../lib/types';
import { takeFirstServerList } from './firstServerList';
import { useWindowBack } from './useWindowBack';

export function useServerList(notice: (text: string) => void) {
  const [servers, setServers] = useState<ServerInstance[]>([]);
  const [serversLoaded, setServersLoaded] = useState(false);
  const { run } = useLatestCalls();
  const reloadServers = useCallback(() => run('servers', () => takeFirstServerList() ?? api.listServers(), (list) => {
    setServers(list);
    setServersLoaded(true);
  }, (reason) => notice(failureText(reason, '서버 목록을 불러오지 못했습니다.'))), [run, notice]);

  useEffect(() => {
    void reloadServers();
  }, [reloadServers]);

  // What the list answers can change outside the window (a server.properties edited by hand gives a
  // stopped server another port): the window back in front of the user reads it again.
  useWindowBack(reloadServers);

  return { servers, serversLoaded, reloadServers };
}
