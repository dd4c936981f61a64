import { createContext, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { api } from '../../lib/api';
import { desktopBridge } from '../../lib/bridge';
import { UpdateController, type UpdateState } from './updateController';

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

// The frame's one controller, started when the page opens and let go when it goes away.
export function useUpdateControllerOwner(): UpdateController {
  const [controller] = useState(
    () =>
      new UpdateController({
        bridge: desktopBridge,
        getAppUpdateEnvironment: () => api.getAppUpdateEnvironment(),
        openAppDownloadPage: () => api.openAppDownloadPage(),
        runningServerCount: () => api.runningServerCount(),
        beginAppUpdateInstall: () => api.beginAppUpdateInstall(),
        cancelAppUpdateInstall: () => api.cancelAppUpdateInstall(),
        stopAllServersForUpdate: (timeoutSeconds) => api.stopAllServersForUpdate(timeoutSeconds),
        storage: pageStorage(),
        now: () => Date.now(),
        setTimer: (work, ms) => void window.setTimeout(work, ms),
      }),
  );
  useEffect(() => {
    void controller.start();
    const leave = () => controller.dispose();
    window.addEventListener('pagehide', leave);
    return () => window.removeEventListener('pagehide', leave);
  }, [controller]);
  return controller;
}

export const UpdateContext = createContext<UpdateController | null>(null);

export function useUpdate(): [UpdateState, UpdateController] {
  const controller = useContext(UpdateContext);
  if (!controller) throw new Error('useUpdate outside the frame');
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.snapshot(),
  );
  return [state, controller];
}
