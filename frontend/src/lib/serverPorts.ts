// The ports of the program's own servers: two of them set to one port cannot run together (the
// later one fails to bind), even while the other is stopped and holds no listener.

import { settingsFileName } from './cores';
import { withParticle } from './format';
import type { ServerInstance } from './types';

// The port a server's screens show: a running one's is the port it was started on, whatever its
// file says now; a stopped one's is the file's, which the next start binds.
export const shownPort = (server: Pick<ServerInstance, 'port' | 'runningPort'>) => server.runningPort ?? server.port;

// A running server whose file names another port than the one it runs on: when that one counts.
// The note names the file the port is in (a proxy's own).
export function nextStartPortNote(server: Pick<ServerInstance, 'port' | 'runningPort'> & { core?: string }): string | null {
  if (server.runningPort === undefined || server.runningPort === server.port) return null;
  return `실행 중인 서버는 ${server.runningPort} 포트를 사용합니다. ${settingsFileName(server.core ?? '')}의 포트 ${withParticle(server.port, 'topic')} 다음 시작부터 적용됩니다.`;
}

// The program's own running servers on `port`, but `self`.
export function runningOnPort<T extends Pick<ServerInstance, 'id' | 'runningPort'>>(port: number, servers: readonly T[], self?: string): T[] {
  return servers.filter((server) => server.runningPort === port && server.id !== self);
}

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
