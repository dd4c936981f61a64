import { useCallback, useEffect, useState } from 'react';
import { Server } from 'lucide-react';
import { api } from './lib/api';
import { isDesktop } from './lib/bridge';
import { useShellEvent } from './lib/events';
import { filterAndSortServers, serverStatusLabel } from './lib/format';
import type { ServerInstance } from './lib/types';

// The page until the frame arrives: the server list, reloaded on every status change.
export default function App() {
  const [servers, setServers] = useState<ServerInstance[] | null>(null);
  const [notice, setNotice] = useState('');

  const reload = useCallback(() => {
    api.listServers().then(
      (list) => setServers(list),
      (error: Error) => setNotice(error.message || '서버 목록을 불러오지 못했습니다.'),
    );
  }, []);

  useEffect(reload, [reload]);
  useShellEvent('server-status', reload, (error) =>
    setNotice(error instanceof Error && error.message ? error.message : '서버 상태 감시를 준비하지 못했습니다.'),
  );

  return (
    <main className="min-h-full p-8" data-mode={isDesktop() ? 'desktop' : 'preview'}>
      <h1 className="flex items-center gap-2 text-2xl font-semibold">
        <Server className="size-6 text-primary" aria-hidden />
        Quellorin
      </h1>
      {notice && (
        <p role="status" className="mt-4 text-danger">
          {notice}
        </p>
      )}
      <ul aria-label="서버" data-loaded={servers !== null} className="mt-6 space-y-2">
        {filterAndSortServers(servers ?? []).map((server) => (
          <li key={server.id} data-server-id={server.id} className="rounded-lg border border-border bg-card p-3">
            <span className="font-medium">{server.name}</span>
            <span className="ml-3 text-sm text-text-muted">{serverStatusLabel(server.status)}</span>
          </li>
        ))}
      </ul>
    </main>
  );
}
