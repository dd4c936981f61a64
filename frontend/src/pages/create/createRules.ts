// The server-creation form without its view: defaults, the version list after a query, the JAR
// choice, the refusals in their order and the request the form sends.

import { coreTakesExternalJar, fallbackVersions, findCore, isProxyCore, RECOMMENDED_MODS, settingsFileName } from '../../lib/cores';
import { formatBytes, isJarFileName, withParticle } from '../../lib/format';
import type { ChosenFolder, CoreVersionList, CreateServerRequest } from '../../lib/types';
import type { WholeNumberBounds } from '../../lib/wholeNumber';
import { NEW_SERVER_PORT_BOUNDS, newServerNumbersRefusal, serverNameRefusal } from '../../lib/limits';

// The RAM the form takes is the one a server's settings take.
export { RAM_BOUNDS, RAM_MAX_MB, RAM_MIN_MB, RAM_STEP_MB } from '../../lib/limits';
export const PORT_BOUNDS: WholeNumberBounds = NEW_SERVER_PORT_BOUNDS;

export const RECOMMENDED_FABRIC_MODS = RECOMMENDED_MODS.join(', ');
export const VERSIONS_BEFORE_ANSWER = '코어 선택 후 공식 API에서 지원 버전을 불러옵니다.';

export interface ChosenJar {
  file: File;
  name: string;
  size: number;
}

export interface CreateForm {
  name: string;
  folderPath: string;
  core: string;
  minecraftVersion: string;
  port: number;
  ramMb: number;
  eulaAccepted: boolean;
  installRecommendedMods: boolean;
  jar: ChosenJar | null;
}

export const defaultCreateForm = (): CreateForm => ({
  name: '새 Minecraft 서버',
  folderPath: '',
  core: 'paper',
  minecraftVersion: '',
  port: 25565,
  ramMb: 4096,
  eulaAccepted: false,
  installRecommendedMods: true,
  jar: null,
});

export interface VersionChoice {
  versions: string[];
  selected: string;
  status: string;
}

// What the version field offers once `list_core_versions` answered (or failed) for `core`.
// A failed list request's text ends with the web client's own words in parentheses: English, with
// the request's whole address, which the user cannot act on ("… 확인하세요. (HTTP status server error
// (502 Bad Gateway) for url (https://…))"). The Korean sentence before it says what to do.
function withoutClientDetail(text: string): string {
  return text.replace(/\s*\([\x20-\x7e]*\bfor url \([\x20-\x7e]*\)\)$/, '').trim();
}

export function versionChoice(
  core: string,
  outcome: { list: CoreVersionList } | { error: string },
): VersionChoice {
  if ('error' in outcome) {
    const versions = fallbackVersions(core);
    const text = withoutClientDetail(outcome.error);
    return {
      versions, selected: versions[0] ?? '',
      status: text ? `${text} 기본 목록을 표시합니다.` : '버전 목록을 불러오지 못해 기본 목록을 표시합니다.',
    };
  }
  const { versions, latest, source, message } = outcome.list;
  if (versions.length === 0) return { versions: [], selected: '', status: `${source}: 지원 버전을 찾지 못했습니다.` };
  const selected = latest && versions.includes(latest) ? latest : versions[0];
  return { versions: [...versions], selected, status: `${source}: ${message}` };
}

// While `create_server` runs, the form takes every `download-progress` event: only one creation
// runs from the form at a time.
export interface CreationProgress {
  label: string;
  percent: number;
}

// The back end labels a core's download with the core's id ("paper"): the user reads its name.
export function creationProgress(event: { label?: unknown; progress?: unknown }): CreationProgress {
  const raw = typeof event.progress === 'number' && Number.isFinite(event.progress) ? event.progress : 0;
  const label = typeof event.label === 'string' ? event.label : '';
  return { label: findCore(label)?.name ?? label, percent: Math.min(100, Math.max(0, Math.round(raw))) };
}

export const LEAVE_WHILE_CREATING = {
  text: '서버를 만드는 중입니다.\n다른 화면으로 이동해도 생성은 계속되지만, 진행 상황과 결과는 이 화면에서만 볼 수 있습니다. 이동할까요?',
  confirmLabel: '이동',
};

// Asked before leaving a form the user has filled in: nothing of it is kept.
// Its safe answer, the one a stray Enter gives, keeps the form.
export const LEAVE_WITH_CHOICES = {
  text: '입력한 서버 설정은 아직 저장되지 않았습니다.\n다른 화면으로 이동하면 선택한 내용이 사라집니다. 이동할까요?',
  confirmLabel: '이동',
  destructive: true,
};

export type JarOutcome = { refused: string } | { jar: ChosenJar; message: string };

export function chooseJar(file: File): JarOutcome {
  if (!isJarFileName(file.name)) return { refused: 'JAR 파일만 선택할 수 있습니다.' };
  return { jar: { file, name: file.name, size: file.size }, message: `${file.name} 파일을 선택했습니다.` };
}

// In the unit that fits its size: a 36 KB JAR is not "0.0 MB".
export const jarLabel = (jar: ChosenJar) => `${jar.name} · ${formatBytes(jar.size)}`;

// A new core keeps the chosen JAR only when it takes one.
export function withCore(form: CreateForm, core: string): CreateForm {
  return { ...form, core, minecraftVersion: '', jar: coreTakesExternalJar(core) ? form.jar : null };
}

// The name, when the server's folder is named after it (a chosen folder is not).
export const nameRefusal = (form: Pick<CreateForm, 'name' | 'folderPath'>): string | null =>
  form.folderPath.trim() === '' ? serverNameRefusal(form.name) : null;

// The first reason the form is not sent, or null: the name and the number fields (each also says
// it at its field), the EULA, then the JAR.
export function refusal(form: CreateForm): string | null {
  const name = nameRefusal(form);
  if (name) return name;
  const numbers = newServerNumbersRefusal(form);
  if (numbers) return numbers;
  if (!form.eulaAccepted) return 'Minecraft EULA 동의가 필요합니다.';
  if (coreTakesExternalJar(form.core) && !form.jar) return '외부 코어는 사용자가 받은 JAR 파일 경로가 필요합니다.';
  return null;
}

// The request for `create_server`; `jarPath` is where the back end holds the chosen file's upload.
export function createRequest(form: CreateForm, jarPath?: string): CreateServerRequest {
  const request: CreateServerRequest = {
    name: form.name,
    minecraftVersion: form.minecraftVersion,
    core: form.core,
    ramMb: form.ramMb,
    port: form.port,
    eulaAccepted: form.eulaAccepted,
    installRecommendedMods: form.core === 'fabric' && form.installRecommendedMods,
  };
  if (form.folderPath.trim() !== '') request.folderPath = form.folderPath;
  if (form.jar && jarPath !== undefined) request.externalJarPath = jarPath;
  return request;
}

// What the form says under the folder field of the folder typed there, or null: an existing
// server's folder is adopted with its own port and files, a folder of other files (and always one
// of the user's own places) gets the server in a new folder inside it, and the note names what
// stands in the way, none of which the server uses.
// A proxy's folder keeps its own settings file and runs no world (`core`: the core chosen).
export function chosenFolderNote(folder: ChosenFolder, core = ''): string | null {
  if (folder.kind === 'server' && isProxyCore(core)) {
    const file = settingsFileName(core);
    return folder.port
      ? `기존 서버 폴더입니다. ${withParticle(file, 'object')} 그대로 두고 그 안의 포트(${folder.port})를 사용합니다.`
      : `기존 서버 폴더입니다. ${file}의 다른 설정은 그대로 두고 포트만 ${file}에 저장합니다.`;
  }
  if (folder.kind === 'server') {
    return folder.port
      ? `기존 서버 폴더입니다. server.properties와 월드를 그대로 두고 그 안의 포트(${folder.port})를 사용합니다.`
      : '기존 서버 폴더입니다. server.properties와 월드를 그대로 두고 포트만 server.properties에 저장합니다.';
  }
  if (folder.kind !== 'other') return null;
  const opening = folder.userFolder
    ? '홈 폴더나 사용자 폴더에는 서버를 바로 넣지 않고 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다.'
    : '이 폴더에는 다른 파일이 있어 그 안에 서버 이름으로 새 폴더를 만들어 서버를 넣습니다.';
  const items = folder.inTheWay ?? [];
  if (items.length === 0) return opening;
  const rest = folder.moreInTheWay ? ` 외 ${folder.moreInTheWay}개` : '';
  return `${opening} 이 폴더에 있는 ${items.join(', ')}${rest}은(는) 하나도 사용하지 않습니다.`;
}

// The port an adopted server keeps: its own, which the form shows and does not let be changed.
export const adoptedPort = (folder: ChosenFolder | null): number | null =>
  folder?.kind === 'server' && folder.port ? folder.port : null;
