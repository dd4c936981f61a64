// The ports of the program's own servers: two of them set to one port cannot run together (the
// later one fails to bind), even while the other is stopped and holds no listener.

import type { ServerInstance } from './types';

export function firstFreePort(servers: readonly Pick<ServerInstance, 'port'>[]): number {
  const used = new Set(servers.map((server) => server.port));
  for (let port = 25565; port <= 25699; port++) {
    if (!used.has(port)) return port;
  }
  return 25565;
}

// The other servers set to `port`; `self` is the server asking, when it is one already.
export function serversOnPort<T extends Pick<ServerInstance, 'id' | 'port'>>(port: number, servers: readonly T[], self?: string): T[] {
  return servers.filter((server) => server.port === port && server.id !== self);
}

// The warning for a port that others share; the user may go on.
export function sharedPortWarning(port: number, others: readonly Pick<ServerInstance, 'name'>[]): string | null {
  if (others.length === 0) return null;
  const names = others.map((server) => server.name).join(', ');
  return `${port} 포트는 Quellorin의 다른 서버(${names})도 사용하도록 설정되어 있습니다. 두 서버를 함께 켜면 나중에 켠 서버는 시작되지 않습니다.`;
}
