// The selected server's screen state: reset and loaded on every change of selection, with busy
// marks per area and late answers dropped.

import { useCallback, useEffect, useRef, useState } from 'react';
import { fallbackAntiXrayStatus } from '../../lib/antiXray';
import { api } from '../../lib/api';
import { failureText } from '../../lib/errors';
import { useLatestCalls, type LatestCallsView } from '../../lib/latestCall';
import type { AntiXrayStatus, JavaInstallation, ServerInstance } from '../../lib/types';
import { useLatestValue } from '../../lib/latestValue';
import {
  defaultProperties, defaultRuntimeConfig, initialServerState, overlay, withListedPort, withLoaded, type ServerScreenState,
} from './screenState';

export interface ServerScreen {
  state: ServerScreenState;
  update(change: (state: ServerScreenState) => ServerScreenState): void;
  // Whether server.properties was read: until then a save would write the defaults over the file.
  propertiesLoaded: boolean;
  // Why the run settings or the properties could not be read for this server.
  loadErrors: Partial<Record<'runtime' | 'properties', string>>;
  // The calls of the selected server, one latest call per area; a new selection makes every
  // call under way stale.
  busy: ReadonlySet<string>;
  run: LatestCallsView['run'];
  applyAntiXrayStatus(status: AntiXrayStatus): void;
  // Items of the whole screen, kept across selections: the LAN address (read once) and the
  // detected Java (read when first needed, and again on request).
  lanIp: string;
  setLanIp(ip: string): void;
  java: { list: JavaInstallation[]; detected: boolean; detecting: boolean };
  // Resolves with the list found, or rejects with the failure.
  detectJava(): Promise<JavaInstallation[]>;
}

export function useServerScreen(server: ServerInstance | null): ServerScreen {
  const [state, setState] = useState<ServerScreenState>(() =>
    initialServerState(server ?? ({ core: '', minecraftVersion: '', port: 0, ramMb: 0 } as ServerInstance)),
  );
  const [propertiesLoaded, setPropertiesLoaded] = useState(false);
  const [loadErrors, setLoadErrors] = useState<ServerScreen['loadErrors']>({});
  const { run, reset, busy } = useLatestCalls();
  const [lanIp, setLanIp] = useState('127.0.0.1');
  const [java, setJava] = useState<ServerScreen['java']>({ list: [], detected: false, detecting: false });
  const javaDetection = useRef<Promise<JavaInstallation[]> | null>(null);
  const serverRef = useLatestValue(server);

  const applyAntiXrayStatus = useCallback((status: AntiXrayStatus) => {
    const current = serverRef.current;
    if (!current) return;
    const base = fallbackAntiXrayStatus(current);
    const merged = overlay(base, status);
    const config = overlay(base.config, status?.config);
    setState((shown) => withLoaded({ ...shown, antiXrayStatus: { ...merged, config } }, 'antiXray', config));
  }, [serverRef]);

  useEffect(() => {
    let live = true;
    api.getLanIp().then((ip) => {
      if (live && typeof ip === 'string' && ip) setLanIp(ip);
    }, () => {});
    return () => {
      live = false;
    };
  }, []);

  // One detection at a time; a second request shares the one in flight.
  const detectJava = useCallback(() => {
    if (javaDetection.current) return javaDetection.current;
    setJava((current) => ({ ...current, detecting: true }));
    const detection = api.detectJavaVersions().then(
      (found) => {
        const list = Array.isArray(found) ? found : [];
        setJava({ list, detected: true, detecting: false });
        return list;
      },
      (reason: unknown) => {
        setJava((current) => ({ ...current, detected: true, detecting: false }));
        throw reason;
      },
    ).finally(() => {
      javaDetection.current = null;
    });
    javaDetection.current = detection;
    return detection;
  }, []);

  const serverId = server?.id ?? null;
  // The port of the selected server as the list last gave it.
  const listedPort = useRef<number | null>(null);
  useEffect(() => {
    listedPort.current = serverRef.current?.port ?? null;
    reset();
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new selection starts the screen's state over
    setPropertiesLoaded(false);
    setLoadErrors({});
    const current = serverRef.current;
    if (!current || !serverId) return;
    setState(initialServerState(current));
    const fail = (name: 'runtime' | 'properties') => (reason: unknown) =>
      setLoadErrors((errors) => ({ ...errors, [name]: failureText(reason, '서버 설정을 불러오지 못했습니다.') }));
    const runtime = run('runtime', () => api.readRuntimeConfig(serverId), (config) => {
      setState((shown) => withLoaded(shown, 'runtime', overlay(defaultRuntimeConfig(current), config)));
    }, fail('runtime'));
    const properties = run('properties', () => api.readServerProperties(serverId), (read) => {
      setState((shown) => withLoaded(shown, 'properties', overlay(defaultProperties(current), read)));
      setPropertiesLoaded(true);
    }, fail('properties'));
    void Promise.allSettled([runtime, properties]).then(() =>
      run('anti-xray', () => api.readAntiXrayConfig(serverId), applyAntiXrayStatus, (reason) => {
        const status = fallbackAntiXrayStatus(current, failureText(reason, '안티 엑스레이 설정을 읽지 못했습니다.'));
        setState((shown) => withLoaded({ ...shown, antiXrayStatus: status }, 'antiXray', status.config));
      }),
    );
  }, [serverId, run, reset, applyAntiXrayStatus, serverRef]);

  const port = server?.port ?? null;
  useEffect(() => {
    const before = listedPort.current;
    listedPort.current = port;
    if (before === null || port === null || before === port) return;
    setState((shown) => withListedPort(shown, before, port));
  }, [port]);

  return {
    state, update: setState, propertiesLoaded, loadErrors, busy, run, applyAntiXrayStatus, lanIp, setLanIp, java, detectJava,
  };
}
