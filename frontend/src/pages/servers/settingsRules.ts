// The settings tab's rules: the command preview, the Java choices and their fit, the basic port,
// the short properties form and the network address.

import { isProxyCore, versionLabel } from '../../lib/cores';
import { fittingJavaMajor, javaFitLabel, javaRequirement, suggestedJava, type BadgeTone } from '../../lib/format';
import { RAM_BOUNDS } from '../../lib/limits';
import type { JavaInstallation, RuntimeConfig, ServerInstance } from '../../lib/types';
import { wholeNumberError, type WholeNumberBounds } from '../../lib/wholeNumber';

export type SettingsSubTab = 'basic' | 'properties' | 'advanced' | 'network';

export const SETTINGS_SUB_TABS: readonly { id: SettingsSubTab; label: string }[] = [
  { id: 'basic', label: '기본 설정' },
  { id: 'properties', label: '프로퍼티' },
  { id: 'advanced', label: '고급 실행 설정' },
  { id: 'network', label: '네트워크' },
];

export { RAM_BOUNDS, RAM_MAX_MB, RAM_MIN_MB, RAM_STEP_MB } from '../../lib/limits';
export const PORT_BOUNDS: WholeNumberBounds = { min: 1, max: 65535 };

// Why the run settings cannot be saved as they stand: a number field that shows its error holds
// no number (NaN), and the save says so rather than send another one.
export function runtimeFault(config: RuntimeConfig): string | null {
  const ram = wholeNumberError(config.ramMb, RAM_BOUNDS);
  if (ram) return `RAM: ${ram}`;
  const port = wholeNumberError(config.port, PORT_BOUNDS);
  if (port) return `서버 포트: ${port}`;
  return null;
}

const trimmedOr = (value: string | null | undefined, fallback: string) => (value ?? '').trim() || fallback;

// The Java path as the launch uses it: trimmed, "java" when empty.
export const effectiveJavaPath = (path: string | null | undefined) => trimmedOr(path, 'java');

export function commandPreview(config: RuntimeConfig): string {
  let line = `"${effectiveJavaPath(config.javaPath)}" -Xms${config.ramMb}M -Xmx${config.ramMb}M`;
  if (config.preTouchMemory) line += ' -XX:+AlwaysPreTouch';
  line += ` -Dfile.encoding=${trimmedOr(config.encoding, 'UTF-8')}`;
  const extra = (config.extraArgs ?? '').trim();
  if (extra) line += ` ${extra}`;
  line += ` -jar "${trimmedOr(config.jarName, 'server.jar')}"`;
  if (config.nogui) line += ' nogui';
  return line;
}

// Paths match by their exact trimmed text: folding case or separators would take another Java on
// a case-sensitive file system for the chosen one.
export const sameJavaPath = (a: string | null | undefined, b: string | null | undefined) =>
  effectiveJavaPath(a) === effectiveJavaPath(b);

export interface JavaChoice {
  path: string;
  label: string;
}

export function javaChoiceLabel(java: JavaInstallation, recommendedMajor: number): string {
  let label = `Java ${java.version}`;
  if (java.vendor) label += ` · ${java.vendor}`;
  if (java.majorVersion === recommendedMajor) label += ' · 권장';
  return java.path === 'java' ? `시스템 기본 · ${label}` : label;
}

export const CURRENT_PATH_CHOICE = '현재 직접 설정된 경로';

// The detected Java, then the current path when none of them is it.
export function javaChoices(
  detected: readonly JavaInstallation[],
  currentPath: string | null | undefined,
  recommendedMajor: number,
): JavaChoice[] {
  const choices = detected.map((java) => ({ path: java.path, label: javaChoiceLabel(java, recommendedMajor) }));
  if (!detected.some((java) => sameJavaPath(java.path, currentPath))) {
    choices.push({ path: effectiveJavaPath(currentPath), label: CURRENT_PATH_CHOICE });
  }
  return choices;
}

export function matchingJava(
  detected: readonly JavaInstallation[],
  currentPath: string | null | undefined,
): JavaInstallation | undefined {
  return detected.find((java) => sameJavaPath(java.path, currentPath));
}

export function fitTone(label: string): BadgeTone {
  if (label === '권장') return 'green';
  if (label === '버전이 낮음') return 'red';
  return 'amber';
}

export interface JavaAdvice {
  fit: string;
  tone: BadgeTone;
  version: string;
  // Set when the fit is not "권장".
  warning: string | null;
  // The recommended Java to offer, when there is one and it is not the current choice.
  suggestion: JavaInstallation | undefined;
}

export function javaAdvice(
  detected: readonly JavaInstallation[],
  currentPath: string | null | undefined,
  server: Pick<ServerInstance, 'core' | 'coreDisplayName' | 'minecraftVersion'>,
): JavaAdvice {
  const requirement = javaRequirement(server);
  const recommendedMajor = requirement.major;
  const proxy = isProxyCore(server.core);
  const match = matchingJava(detected, currentPath);
  const fit = javaFitLabel(recommendedMajor, match?.majorVersion);
  const suggested = suggestedJava(detected, recommendedMajor);
  // Without the recommended major installed the program itself picks a newer one it runs on; what
  // it chose as fitting is not warned about. A proxy runs on any newer Java alike.
  const fitting = fit === '권장' || (match !== undefined && (proxy
    ? match.majorVersion > recommendedMajor
    : match.majorVersion === fittingJavaMajor(detected, requirement)));
  const version = `${versionLabel(server)} ${server.minecraftVersion}`;
  return {
    fit,
    tone: fitting ? 'green' : fitTone(fit),
    version: match ? `Java ${match.version}` : '버전을 확인할 수 없음',
    warning: fitting
      ? null
      : proxy
        ? `${version}에는 Java ${recommendedMajor} 이상을 권장합니다. 이보다 낮은 Java로는 서버가 시작되지 않습니다.`
        : `${version}에는 Java ${recommendedMajor}을 권장합니다. 너무 낮거나 지나치게 최신인 Java는 서버 코어, 모드 또는 플러그인과 충돌할 수 있습니다.`,
    suggestion: suggested && !sameJavaPath(suggested.path, currentPath) ? suggested : undefined,
  };
}

export const ENCODINGS: readonly { value: string; label: string }[] = [
  { value: 'UTF-8', label: 'UTF-8' },
  { value: 'MS949', label: 'MS949 / CP949' },
  { value: 'windows-949', label: 'Windows-949' },
];

// The known encodings, with the current one first when it is none of them.
export function encodingOptions(current: string): { value: string; label: string }[] {
  return ENCODINGS.some((entry) => entry.value === current) ? [...ENCODINGS] : [{ value: current, label: current }, ...ENCODINGS];
}

// The basic tab's port is the server's port in both documents; while its field shows an error
// (NaN) the run settings hold no port and "server-port" keeps its text.
export function withBasicPort(
  runtime: RuntimeConfig,
  properties: Record<string, string>,
  port: number,
): { runtime: RuntimeConfig; properties: Record<string, string> } {
  if (!Number.isSafeInteger(port)) return { runtime: { ...runtime, port }, properties };
  return { runtime: { ...runtime, port }, properties: { ...properties, 'server-port': String(port) } };
}

// A port typed into a field: whole numbers within 1..65535 only.
export function parsePort(text: string): number | null {
  if (!/^\d{1,5}$/.test(text.trim())) return null;
  const port = Number(text.trim());
  return port >= 1 && port <= 65535 ? port : null;
}

export const PROPERTY_PORT_FAULT = '서버 포트: 1부터 65535 사이의 정수로 입력해 주세요.';

// A changed "server-port" that the port mirror would not read (ASCII digits with one optional
// leading "+", 1 to 65535) is refused: the server would fall back to its default while every
// screen showed the old port. A held value the user did not change is left to the server.
export function propertyPortFault(properties: Readonly<Record<string, string>>, saved: Readonly<Record<string, string>>): string | null {
  const value = properties['server-port'];
  if (value === undefined || saved['server-port'] === value) return null;
  const port = /^\+?[0-9]+$/.test(value) ? Number(value) : NaN;
  return port >= 1 && port <= 65535 ? null : PROPERTY_PORT_FAULT;
}

// The port the server is reached on: the property, else the run setting, else 25565.
export function serverPort(properties: Record<string, string>, runtime: RuntimeConfig): number {
  return parsePort(properties['server-port'] ?? '') ?? (runtime.port >= 1 && runtime.port <= 65535 ? runtime.port : null) ?? 25565;
}

export function serverAddress(lanIp: string, properties: Record<string, string>, runtime: RuntimeConfig): string {
  return `${lanIp}:${serverPort(properties, runtime)}`;
}

// A yes/no property shows as "false" unless it is exactly "true".
export const yesNoValue = (value: string | undefined) => (value === 'true' ? 'true' : 'false');

export type QuickField =
  | { key: string; label: string; kind: 'text' }
  | { key: string; label: string; kind: 'number'; min: number; max?: number }
  | { key: string; label: string; kind: 'select'; options: [string, string][] }
  // The two choices in the order they are offered, each a stored value and its label.
  | { key: string; label: string; kind: 'yesNo'; options: [string, string][] };

const yesNo = (key: string, label: string, first: [string, string], second: [string, string]): QuickField =>
  ({ key, label, kind: 'yesNo', options: [first, second] });

export const QUICK_PROPERTIES: readonly QuickField[] = [
  { key: 'motd', label: '서버 이름표(MOTD)', kind: 'text' },
  { key: 'max-players', label: '최대 플레이어', kind: 'number', min: 1 },
  { key: 'server-port', label: '서버 포트', kind: 'number', min: 1, max: 65535 },
  {
    key: 'gamemode', label: '게임 모드', kind: 'select',
    options: [['survival', '서바이벌'], ['creative', '크리에이티브'], ['adventure', '어드벤처'], ['spectator', '관전자']],
  },
  {
    key: 'difficulty', label: '난이도', kind: 'select',
    options: [['peaceful', '평화로움'], ['easy', '쉬움'], ['normal', '보통'], ['hard', '어려움']],
  },
  yesNo('online-mode', '온라인 모드', ['true', '켜기'], ['false', '끄기']),
  yesNo('white-list', '화이트리스트', ['false', '사용 안 함'], ['true', '사용']),
  yesNo('hardcore', '하드코어', ['false', '끄기'], ['true', '켜기']),
  yesNo('pvp', 'PVP', ['true', '허용'], ['false', '차단']),
  yesNo('enable-command-block', '커맨드 블록', ['false', '끄기'], ['true', '켜기']),
  yesNo('allow-flight', '비행 허용', ['false', '차단'], ['true', '허용']),
  yesNo('allow-nether', '네더', ['true', '허용'], ['false', '차단']),
  { key: 'view-distance', label: '시야 거리', kind: 'number', min: 2, max: 32 },
  { key: 'simulation-distance', label: '시뮬레이션 거리', kind: 'number', min: 2, max: 32 },
  { key: 'spawn-protection', label: '스폰 보호 범위', kind: 'number', min: 0 },
];

export function javaDetectionReport(found: number): string {
  return found > 0
    ? `${found}개의 Java 실행 환경을 찾았습니다.`
    : '설치된 Java를 찾지 못했습니다. Java 관리에서 설치 상태를 확인하세요.';
}
