import { describe, expect, it } from 'vitest';
import type { ServerInstance } from '../../lib/types';
import {
  defaultProperties, defaultRuntimeConfig, hasUnsavedChanges, initialServerState, isChanged, overlay, withEdited,
  withListedPort, withLoaded,
} from './screenState';

const server = (fields: Partial<ServerInstance> = {}): ServerInstance => ({
  id: 'a', name: 'A', path: '/s/a', minecraftVersion: '1.21.4', core: 'paper', coreDisplayName: 'Paper', ramMb: 2048,
  port: 25570, status: 'stopped', javaPath: '/opt/java', createdAt: '', autoUpdate: false, updateNotifications: true, ...fields,
});

describe('defaults before loading', () => {
  it('take the server record where it has a value', () => {
    expect(defaultRuntimeConfig(server())).toEqual({
      javaPath: '/opt/java', ramMb: 2048, port: 25570, encoding: 'UTF-8', jarName: 'server.jar', nogui: true,
      extraArgs: '', preTouchMemory: true,
    });
    expect(defaultRuntimeConfig(server({ javaPath: null, ramMb: 0, port: 0 }))).toMatchObject({ javaPath: 'java', ramMb: 4096, port: 25565 });
    expect(defaultProperties(server())['server-port']).toBe('25570');
    expect(defaultProperties(server({ port: 0 }))['server-port']).toBe('25565');
    expect(Object.keys(defaultProperties(server()))).toHaveLength(15);
  });

  it('reset every other item', () => {
    const state = initialServerState(server({ core: 'fabric' }));
    expect(state).toMatchObject({
      logFiles: [], latestLog: null, diagnostics: null, plugins: [], mods: [], worlds: [], chosenWorld: null,
      players: { known: [], ops: [], whitelist: [], banned: [] }, portCheck: null,
      mapStatus: { installed: false, supportedServer: true, kind: 'none', port: 8124, enabled: true, localUrl: 'http://127.0.0.1:8124/', message: '지도 플러그인 상태를 아직 확인하지 않았습니다.' },
      onlinePlayers: { known: false, source: 'unavailable', message: '현재 접속 인원을 확인할 수 없습니다.' },
      antiXrayStatus: { supported: false, layout: 'unsupported' },
    });
    expect(hasUnsavedChanges(state)).toBe(false);
  });
});

describe('loaded documents and changes', () => {
  it('overlays the reply on the defaults; no object adds nothing', () => {
    expect(overlay({ a: '1', b: '2' }, { b: '3', c: '4' })).toEqual({ a: '1', b: '3', c: '4' });
    for (const reply of [null, 'text', [1], 7]) expect(overlay({ a: '1' }, reply)).toEqual({ a: '1' });
  });

  it('a key the file lacks shows its default, is not changed, and is sent with the rest', () => {
    const s = server();
    const loaded = withLoaded(initialServerState(s), 'properties', overlay(defaultProperties(s), { motd: '야생' }));
    expect(loaded.documents.properties['allow-flight']).toBe('false');
    expect(isChanged(loaded, 'properties')).toBe(false);
    const edited = withEdited(loaded, 'properties', { ...loaded.documents.properties, motd: '새 이름' });
    expect(isChanged(edited, 'properties')).toBe(true);
    expect(hasUnsavedChanges(edited)).toBe(true);
    expect(edited.documents.properties).toMatchObject({ 'allow-flight': 'false', motd: '새 이름' });
    // Typing the old value back is no change.
    expect(isChanged(withEdited(edited, 'properties', loaded.documents.properties), 'properties')).toBe(false);
  });

  it('changes are told apart per document', () => {
    const state = initialServerState(server());
    const edited = withEdited(state, 'antiXray', { ...state.documents.antiXray, enabled: true });
    expect([isChanged(edited, 'runtime'), isChanged(edited, 'properties'), isChanged(edited, 'antiXray')]).toEqual([false, false, true]);
  });
});

describe('a port the list moved', () => {
  const loaded = () => {
    const s = server();
    const state = withLoaded(initialServerState(s), 'properties', overlay(defaultProperties(s), { motd: '야생' }));
    return withLoaded(state, 'runtime', defaultRuntimeConfig(s));
  };

  it('is taken by the loaded settings, shown and saved, so a save does not write the old one back', () => {
    const moved = withListedPort(loaded(), 25570, 25581);
    expect(moved.documents.properties['server-port']).toBe('25581');
    expect(moved.documents.runtime.port).toBe(25581);
    expect(hasUnsavedChanges(moved)).toBe(false);
    // Other edits stay, and stay unsaved.
    const edited = withEdited(loaded(), 'properties', { ...loaded().documents.properties, motd: '새 이름' });
    const movedEdited = withListedPort(edited, 25570, 25581);
    expect(movedEdited.documents.properties).toMatchObject({ motd: '새 이름', 'server-port': '25581' });
    expect([isChanged(movedEdited, 'properties'), isChanged(movedEdited, 'runtime')]).toEqual([true, false]);
  });

  it('leaves a port the user typed, and settings loaded with another port', () => {
    const typed = withEdited(loaded(), 'properties', { ...loaded().documents.properties, 'server-port': '25600' });
    const moved = withListedPort(typed, 25570, 25581);
    expect(moved.documents.properties['server-port']).toBe('25600');
    expect(isChanged(moved, 'properties')).toBe(true);
    // Saved already with the new port (a save of the properties): nothing to take.
    const saved = withListedPort(withListedPort(loaded(), 25570, 25581), 25570, 25581);
    expect(saved.documents.properties['server-port']).toBe('25581');
  });
});
