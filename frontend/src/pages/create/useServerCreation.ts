// The creation form's state and its sending: the versions of the chosen core (an answer for a core
// no longer chosen is dropped), the user's own JAR, the download's progress while the server is
// made, and leaving the page asks first meanwhile.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useFrame } from '../../frame/FrameContext';
import { api, uploadFile } from '../../lib/api';
import { coreTakesExternalJar } from '../../lib/cores';
import { failureText, rejectionText } from '../../lib/errors';
import { useShellEvent } from '../../lib/events';
import { aboutServer } from '../../lib/format';
import { useLatestCalls } from '../../lib/latestCall';
import { useLatestValue } from '../../lib/latestValue';
import { firstFreePort, serversOnPort, sharedPortWarning } from '../../lib/serverPorts';
import type { ChosenFolder } from '../../lib/types';
import {
  adoptedPort, chooseJar, chosenFolderNote, createRequest, creationProgress, defaultCreateForm, LEAVE_WHILE_CREATING, LEAVE_WITH_CHOICES, refusal, versionChoice,
  VERSIONS_BEFORE_ANSWER, withCore, type CreateForm, type CreationProgress,
} from './createRules';

export function useServerCreation() {
  const frame = useFrame();
  const [form, setForm] = useState<CreateForm>(defaultCreateForm);
  const [answer, setAnswer] = useState({ versions: [] as string[], status: VERSIONS_BEFORE_ANSWER });
  // The JAR field's line: what was chosen, or why a file was refused (red).
  const [jarMessage, setJarMessage] = useState<{ text: string; refused: boolean } | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<CreationProgress | null>(null);
  const sending = useRef(false);
  const { run, busy: calls } = useLatestCalls();
  // Set by the user's own choices (not by the versions list filling in its first version).
  const [touched, setTouched] = useState(false);
  const touchedRef = useLatestValue(touched);
  // The port proposed is one no other server of the program is set to, until the user picks one.
  const portChosen = useRef(false);
  const update = (change: Partial<CreateForm>) => {
    setTouched(true);
    if (change.port !== undefined) portChosen.current = true;
    setForm((current) => ({ ...current, ...change }));
  };
  const { servers } = frame;
  useEffect(() => {
    if (!portChosen.current) setForm((current) => ({ ...current, port: firstFreePort(servers) }));
  }, [servers]);
  const portWarning = sharedPortWarning(form.port, serversOnPort(form.port, servers));

  // Every core change asks for its versions; until they come the list is empty.
  useEffect(() => {
    const apply = (choice: ReturnType<typeof versionChoice>) => {
      setAnswer({ versions: choice.versions, status: choice.status });
      setForm((current) => ({ ...current, minecraftVersion: choice.selected }));
    };
    void run('versions', () => api.listCoreVersions(form.core), (list) => apply(versionChoice(form.core, { list })),
      (reason) => apply(versionChoice(form.core, { error: rejectionText(reason) })));
  }, [run, form.core]);
  const asking = calls.has('versions');

  // The folder typed is looked at once typing pauses, as the chosen core judges it (a proxy's
  // folder holds its own settings): an existing server's folder shows (and keeps) its own port, a
  // folder of other files says the server goes into a folder inside it.
  const [chosenFolder, setChosenFolder] = useState<{ typed: string; core: string; folder: ChosenFolder } | null>(null);
  useEffect(() => {
    const typed = form.folderPath;
    const core = form.core;
    if (typed.trim() === '') return;
    const timer = setTimeout(() => {
      void run('folder', () => api.inspectServerFolder(typed, core), (folder) => {
        setChosenFolder({ typed, core, folder });
        const port = adoptedPort(folder);
        if (port !== null) {
          portChosen.current = true;
          setForm((current) => ({ ...current, port }));
        }
      }, () => setChosenFolder(null));
    }, 300);
    return () => clearTimeout(timer);
  }, [run, form.folderPath, form.core]);
  const folder = chosenFolder && chosenFolder.typed === form.folderPath && chosenFolder.core === form.core ? chosenFolder.folder : null;

  const selectCore = (core: string) => {
    if (core === form.core) return;
    setTouched(true);
    setForm((current) => withCore(current, core));
    if (!coreTakesExternalJar(core)) setJarMessage(null);
  };

  const pickJar = (file: File) => {
    setTouched(true);
    const outcome = chooseJar(file);
    if ('refused' in outcome) {
      update({ jar: null });
      setJarMessage({ text: outcome.refused, refused: true });
    } else {
      update({ jar: outcome.jar });
      setJarMessage({ text: outcome.message, refused: false });
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (sending.current) return;
    const refused = refusal(form);
    if (refused) {
      setError(refused);
      return;
    }
    sending.current = true;
    setBusy(true);
    setError('');
    setProgress(null);
    frame.setLeaveQuestion(LEAVE_WHILE_CREATING);
    let made = false;
    try {
      // The JAR goes ahead as an upload, at file speed; the request names the back end's copy.
      const jarPath = form.jar ? await uploadFile(form.jar.file, '서버 생성') : undefined;
      const created = await api.createServer(createRequest(form, jarPath));
      await frame.reloadServers();
      // Done: opening the new server is no leaving while it is made.
      made = true;
      frame.setLeaveQuestion(null);
      frame.openServer(created.id);
      // Named, since it stays above whichever server is in view; the next creation replaces it.
      frame.showNotice(created.message ? aboutServer(created.name, created.message) : null, 'creation');
    } catch (reason) {
      setError(failureText(reason, '서버 생성 중 오류가 발생했습니다.'));
    } finally {
      sending.current = false;
      setBusy(false);
      setProgress(null);
      frame.setLeaveQuestion(!made && touchedRef.current ? LEAVE_WITH_CHOICES : null);
    }
  };

  useShellEvent('download-progress', (event) => {
    if (sending.current && event) setProgress(creationProgress(event));
  });
  const frameRef = useLatestValue(frame);
  // A filled-in form asks before it is left, as a creation under way does.
  useEffect(() => {
    if (!sending.current) frameRef.current.setLeaveQuestion(touched ? LEAVE_WITH_CHOICES : null);
  }, [touched, frameRef]);
  useEffect(() => () => frameRef.current.setLeaveQuestion(null), [frameRef]);

  return {
    form,
    update,
    portWarning,
    folderNote: folder ? chosenFolderNote(folder, form.core) : null,
    portLocked: adoptedPort(folder) !== null,
    versions: asking ? [] : answer.versions,
    versionStatus: asking ? VERSIONS_BEFORE_ANSWER : answer.status,
    jarMessage,
    error,
    busy,
    progress,
    selectCore,
    pickJar,
    submit,
  };
}
