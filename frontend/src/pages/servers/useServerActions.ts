// The servers screen's actions on a server: start, stop and restart one at a time on the whole
// screen, removal from the list (with or without its files), and opening its folders.

import { useRef, useState, type RefObject } from 'react';
import { ask } from '../../frame/questions';
import { api } from '../../lib/api';
import { useShellEvent } from '../../lib/events';
import { actionRequestedText, type ServerAction } from '../../lib/format';
import { runningOnPort, serversOnPort, sharedPortWarning } from '../../lib/serverPorts';
import type { ServerInstance } from '../../lib/types';
import {
  ACTION_FAILED, actionDoneStrip, actionRefusal, DELETE_FAILED, deletionResultText, type DeletionTold, heldPortText,
  PORT_MOVE_FAILED, removalQuestion, removalRefusal,
} from './serverActions';
import { about, caution, failure, type Report, type StripMessage } from './stripTone';

const ACTION_CALLS: Record<ServerAction, (serverId: string) => Promise<unknown>> = {
  start: api.startServer,
  stop: api.stopServer,
  restart: api.restartServer,
};

export interface ServerActions {
  // The server whose start, stop or restart runs.
  runningAction: string | null;
  runAction(server: ServerInstance, action: ServerAction): Promise<void>;
  remove(server: ServerInstance, deleteFiles: boolean): Promise<void>;
  openFolder(serverId: string, target: string): void;
}

export function useServerActions({ servers, reloadServers, report, show, selectedId, onRemovedSelected }: {
  servers: RefObject<readonly ServerInstance[]>;
  reloadServers(): Promise<void>;
  report: Report;
  // Shows a strip as it is, with the run it reports.
  show(message: StripMessage): void;
  selectedId: RefObject<string | null>;
  onRemovedSelected(): void;
}): ServerActions {
  const inFlight = useRef(new Set<string>());
  const [runningAction, setRunningAction] = useState<string | null>(null);
  // What a full deletion left in a folder, or where the link that was the folder led, told before
  // its reply.
  const filesKept = useRef(new Map<string, DeletionTold>());
  useShellEvent('server-files-kept', (event) => {
    filesKept.current.set(event.serverId, { kept: { count: event.count, folder: event.folder } });
  });
  useShellEvent('server-folder-link-kept', (event) => {
    filesKept.current.set(event.serverId, { link: { target: event.target, folderExists: event.folderExists } });
  });

  // One action at a time on the whole screen; `work` runs while it is the one.
  const exclusively = async (server: ServerInstance, work: () => Promise<void>) => {
    if (inFlight.current.size > 0) return;
    inFlight.current.add(server.id);
    setRunningAction(server.id);
    try {
      await work();
    } finally {
      inFlight.current.delete(server.id);
      setRunningAction(null);
    }
  };

  // The call, the list read again, and the report (`before`: what was done first, said first).
  const perform = async (server: ServerInstance, action: ServerAction, before = '') => {
    try {
      await ACTION_CALLS[action](server.id);
      await reloadServers();
      // Another server of the program set to the same port: the start goes ahead, with a word.
      const current = servers.current?.find((entry) => entry.id === server.id) ?? server;
      const shared = action === 'stop' ? null : sharedPortWarning(current.port, serversOnPort(current.port, servers.current ?? [], server.id));
      show(actionDoneStrip(actionRequestedText(server, action), before, shared, action === 'stop' ? undefined : server.id));
    } catch (reason) {
      await reloadServers();
      report(about(server, failure(reason, ACTION_FAILED, () => void runAction(server, action))));
    }
  };

  // A start waits for the user's word while something holds its port on this PC: the server
  // would start, yet no one could join it. The port is the one the start will pass, as the back end
  // reads the file (an outside edit the list has not seen yet included); null while it is free.
  const heldPort = async (server: ServerInstance): Promise<number | null> => {
    try {
      const check = await api.checkStartPort(server.id);
      return check?.available === false ? check.port : null;
    } catch {
      return null;  // no check (a port the start refuses): the start's own answer tells
    }
  };

  const startAfterChoice = (server: ServerInstance, moveFirst: boolean) => exclusively(server, async () => {
    if (!moveFirst) {
      await perform(server, 'start');
      return;
    }
    let moved: unknown;
    try {
      // The fix moves the record's port: the list read first gives the record the port the file
      // holds now, the one the start's check found held (an outside edit included).
      await reloadServers();
      moved = await api.applyDiagnosticFix(server.id, 'change_port');
    } catch (reason) {
      await reloadServers();
      report(about(server, failure(reason, PORT_MOVE_FAILED)));
      return;
    }
    await perform(server, 'start', typeof moved === 'string' ? moved : '');
  });

  const runAction = async (server: ServerInstance, action: ServerAction) => {
    if (inFlight.current.size > 0) return;
    const refusal = actionRefusal(server, action, false);
    if (refusal) {
      report(caution(refusal));
      return;
    }
    await exclusively(server, async () => {
      const held = action === 'start' ? await heldPort(server) : null;
      if (held !== null) {
        show({
          ...about(server, caution(heldPortText(held, runningOnPort(held, servers.current ?? [], server.id)))),
          choices: [
            { label: '빈 포트로 변경', run: () => void startAfterChoice(server, true) },
            { label: '그래도 시작', run: () => void startAfterChoice(server, false) },
          ],
        });
        return;
      }
      await perform(server, action);
    });
  };

  const remove = async (server: ServerInstance, deleteFiles: boolean) => {
    const refusal = removalRefusal(server);
    if (refusal) {
      report(about(server, caution(refusal)));
      return;
    }
    if (!(await ask(removalQuestion(server, deleteFiles)))) return;
    filesKept.current.delete(server.id);
    try {
      await api.deleteServer(server.id, deleteFiles);
      const told = filesKept.current.get(server.id);
      filesKept.current.delete(server.id);
      if (server.id === selectedId.current) onRemovedSelected();
      await reloadServers();
      report(deletionResultText(server, { deleteFiles, ...told }));
    } catch (reason) {
      report(about(server, failure(reason, DELETE_FAILED)));
    }
  };

  const openFolder = (serverId: string, target: string) => {
    api.openServerPath(serverId, target).catch((reason) => report(failure(reason, '폴더를 열지 못했습니다.')));
  };

  return { runningAction, runAction, remove, openFolder };
}
