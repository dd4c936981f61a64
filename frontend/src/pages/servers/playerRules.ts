// The players tab's rules: the online badge, the message, a player's place, and the poll of who is
// online while the server runs.

import type { OnlinePlayer, OnlinePlayers } from '../../lib/types';

export const ONLINE_POLL_MS = 3_000;

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function onlineBadge(online: OnlinePlayers): string {
  if (!online.known) return '확인할 수 없음';
  const count = isNumber(online.online) ? online.online : online.players.length;
  const limit = isNumber(online.maxPlayers) ? ` / ${online.maxPlayers}` : '';
  return `${count}${limit}명`;
}

export function onlineMessage(online: OnlinePlayers): string {
  return online.known ? online.message : '서버가 응답하지 않거나 접속 인원 정보를 제공하지 않았습니다.';
}

export function playerWorld(player: OnlinePlayer): string | null {
  return typeof player.world === 'string' && player.world ? `월드: ${player.world}` : null;
}

// Only when all three coordinates are numbers.
export function playerCoordinates(player: OnlinePlayer): string | null {
  const { x, y, z } = player;
  if (!isNumber(x) || !isNumber(y) || !isNumber(z)) return null;
  return `좌표: ${Math.round(x)} / ${Math.round(y)} / ${Math.round(z)}`;
}

export function playerUuid(player: OnlinePlayer): string | null {
  return typeof player.uuid === 'string' && player.uuid ? player.uuid : null;
}

// Repeats a task at a fixed interval, skipping a turn while the previous run is still going (a
// query can take nearly two seconds and writes "list" into the server's console each time).
export class Poll {
  private timer: ReturnType<typeof setInterval> | undefined;
  private inFlight = false;

  constructor(
    private readonly task: () => Promise<unknown>,
    private readonly intervalMs: number,
  ) {}

  // Runs the task now and then at every interval until stopped.
  start(): void {
    this.stop();
    void this.tick();
    this.timer = setInterval(() => void this.tick(), this.intervalMs);
  }

  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
  }

  private async tick(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    try {
      await this.task();
    } catch {
      // The task reports its own failures.
    } finally {
      this.inFlight = false;
    }
  }
}
