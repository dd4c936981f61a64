import { describe, expect, it } from 'vitest';
import { firstFreePort, nextStartPortNote, runningOnPort, serversOnPort, sharedPortWarning, shownPort } from './serverPorts';

const servers = [
  { id: 'a', name: '야생', port: 25565 },
  { id: 'b', name: '크리에이티브', port: 25566 },
  { id: 'c', name: '미니게임', port: 25565 },
];

describe('server ports', () => {
  it.each([
    [25565, undefined, ['a', 'c']],
    [25565, 'a', ['c']],
    [25566, 'b', []],
    [25570, undefined, []],
  ])('port %i asked by %s is shared with %j', (port, self, ids) => {
    expect(serversOnPort(port, servers, self).map((server) => server.id)).toEqual(ids);
  });

  it('proposes the first port none of them is set to, and names the others on a shared one', () => {
    expect(firstFreePort(servers)).toBe(25567);
    expect(sharedPortWarning(25565, serversOnPort(25565, servers, 'a'))).toBe(
      '25565 포트는 Quellorin의 다른 서버(미니게임)도 사용하도록 설정되어 있습니다. 두 서버를 함께 켜면 나중에 켠 서버는 시작되지 않습니다.');
    expect(sharedPortWarning(25565, serversOnPort(25565, servers))).toMatch(/^25565 포트는 Quellorin의 다른 서버\(야생, 미니게임\)도/);
    expect(sharedPortWarning(25570, [])).toBeNull();
  });

  it('shows a running server on the port it was started on, and when the file\'s port counts', () => {
    const edited = { id: 'a', name: '야생', port: 25566, runningPort: 25565 };
    expect(shownPort(edited)).toBe(25565);
    expect(nextStartPortNote(edited)).toBe(
      '실행 중인 서버는 25565 포트를 사용합니다. server.properties의 포트 25566은 다음 시작부터 적용됩니다.');
    expect(nextStartPortNote({ port: 25569, runningPort: 25565 })).toMatch(/포트 25569는 다음 시작부터/);
    expect(nextStartPortNote({ port: 25569, runningPort: 25565, core: 'velocity' })).toBe(
      '실행 중인 서버는 25565 포트를 사용합니다. velocity.toml의 포트 25569는 다음 시작부터 적용됩니다.');
    // Stopped, or running on the file's port: the file's port, nothing more to say.
    expect(shownPort({ port: 25566 })).toBe(25566);
    expect(nextStartPortNote({ port: 25566 })).toBeNull();
    expect(nextStartPortNote({ port: 25565, runningPort: 25565 })).toBeNull();
    expect(runningOnPort(25565, [edited, { id: 'b', port: 25565 }]).map((server) => server.id)).toEqual(['a']);
    expect(runningOnPort(25565, [edited], 'a')).toEqual([]);
  });
});
