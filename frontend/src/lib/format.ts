// Rules several screens share: status labels, allowed actions, server ordering, Java advice and the
// number and date formats.

import { isProxyCore } from './cores';
import type { JavaInstallation, ServerInstance } from './types';

export type BadgeTone = 'green' | 'amber' | 'red' | 'blue' | 'zinc';

// A server as a sentence names it: "{name} 서버", but a name that already ends in "서버" ("퍼퍼 서버")
// is not given the word twice.
export function serverNamed(name: string): string {
  return name.trimEnd().endsWith('서버') ? name : `${name} 서버`;
}

// A text about a server, shown where another server is in view (a result strip under another
// server's header, the frame's notice): the server it is about comes first.
export const aboutServer = (name: string, text: string) => `${serverNamed(name)}: ${text}`;

// The Korean particle after `word` as it is read aloud: a number by its Sino-Korean reading
// ("25566" ends in 육, "10" in 십), a Latin letter by its name, a Hangul syllable by its final
// consonant; after a final ㄹ the direction particle is "로" as after a vowel. A word whose end has
// no reading takes the paired form ("(으)로").
export type Particle = 'topic' | 'subject' | 'object' | 'direction';
const PARTICLES: Record<Particle, [string, string, string]> = {
  // [after a vowel, after a consonant, unknown]
  topic: ['는', '은', '은(는)'],
  subject: ['가', '이', '이(가)'],
  object: ['를', '을', '을(를)'],
  direction: ['로', '으로', '(으)로'],
};

function finalSound(word: string): 'none' | 'rieul' | 'other' | 'unknown' {
  const text = word.trimEnd();
  const digits = /[0-9]+$/.exec(text)?.[0];
  if (digits) {
    const trimmed = digits.replace(/0+$/, '');
    if (trimmed === '' || trimmed.length < digits.length) return 'other';  // 영, 십, 백, 천, 만 …
    return ({ 1: 'rieul', 7: 'rieul', 8: 'rieul', 3: 'other', 6: 'other' } as Record<string, 'rieul' | 'other'>)[trimmed.at(-1)!] ?? 'none';
  }
  const last = text.at(-1)?.toLowerCase() ?? '';
  if (/[a-z]/.test(last)) return last === 'l' || last === 'r' ? 'rieul' : last === 'm' || last === 'n' ? 'other' : 'none';
  const code = last.codePointAt(0) ?? 0;
  if (code < 0xac00 || code > 0xd7a3) return 'unknown';
  const final = (code - 0xac00) % 28;
  return final === 0 ? 'none' : final === 8 ? 'rieul' : 'other';
}

export function particleAfter(word: string, particle: Particle): string {
  const [vowel, consonant, unknown] = PARTICLES[particle];
  const end = finalSound(word);
  if (end === 'unknown') return unknown;
  if (end === 'none') return vowel;
  if (end === 'rieul') return particle === 'direction' ? vowel : consonant;
  return consonant;
}

export const withParticle = (word: string | number, particle: Particle) => `${word}${particleAfter(String(word), particle)}`;

export function serverStatusLabel(status: string): string {
  switch (status) {
    case 'running': return '실행 중';
    case 'starting': return '시작 중';
    case 'stopping': return '종료 중';
    case 'error': return '오류';
    default: return '꺼짐';
  }
}

export function serverStatusTone(status: string): BadgeTone {
  switch (status) {
    case 'running': return 'green';
    case 'starting':
    case 'stopping': return 'amber';
    case 'error': return 'red';
    default: return 'zinc';
  }
}

export interface ServerActions {
  start: boolean;
  stop: boolean;
  restart: boolean;
}

export type ServerAction = keyof ServerActions;

const ACTION_WORDS: Record<ServerAction, string> = { start: '시작', stop: '종료', restart: '재시작' };

// What a screen says once the back end took the action.
export function actionRequestedText(server: { name: string }, action: ServerAction): string {
  return `${serverNamed(server.name)} ${ACTION_WORDS[action]} 작업을 요청했습니다.`;
}

// A server whose process is certainly not running.
export const isServerDown = (status: string) => status === 'stopped' || status === 'error';

export function allowedServerActions(status: string, actionInProgress: boolean): ServerActions {
  if (actionInProgress || status === 'starting' || status === 'stopping') {
    return { start: false, stop: false, restart: false };
  }
  const running = status === 'running';
  return { start: isServerDown(status), stop: running, restart: running };
}

export type ServerStatusFilter = 'all' | 'running' | 'stopped' | 'transitioning' | 'error';

function matchesStatus(status: string, filter: ServerStatusFilter): boolean {
  if (filter === 'all') return true;
  if (filter === 'transitioning') return status === 'starting' || status === 'stopping';
  return status === filter;
}

const koreanCollator = new Intl.Collator('ko');

function instant(text: string | null | undefined): number {
  const value = text ? Date.parse(text) : NaN;
  return Number.isFinite(value) ? value : 0;
}

export function compareServers(a: ServerInstance, b: ServerInstance): number {
  return (
    instant(b.lastStartedAt) - instant(a.lastStartedAt) ||
    instant(b.createdAt) - instant(a.createdAt) ||
    koreanCollator.compare(a.name, b.name)
  );
}

export function filterAndSortServers(
  servers: readonly ServerInstance[],
  filter: ServerStatusFilter = 'all',
  search = '',
): ServerInstance[] {
  const needle = search.trim().toLocaleLowerCase('ko-KR');
  return servers
    .filter((server) => matchesStatus(server.status, filter))
    .filter((server) => {
      if (!needle) return true;
      const haystack = [server.name, server.coreDisplayName, server.minecraftVersion].join(' ');
      return haystack.toLocaleLowerCase('ko-KR').includes(needle);
    })
    .sort(compareServers);
}

function versionParts(version: string): [number, number, number] {
  const parts = version.trim().split('.').map((part) => {
    const digits = /^\d+/.exec(part);
    return digits ? Number(digits[0]) : 0;
  });
  return [parts[0] ?? 0, parts[1] ?? 0, parts[2] ?? 0];
}

function atLeast(version: [number, number, number], floor: [number, number, number]): boolean {
  for (let i = 0; i < 3; i++) {
    if (version[i] !== floor[i]) return version[i] > floor[i];
  }
  return true;
}

export function recommendedJavaMajor(minecraftVersion: string): number {
  const version = versionParts(minecraftVersion);
  if (version[0] >= 26) return 25;
  if (atLeast(version, [1, 20, 5])) return 21;
  if (atLeast(version, [1, 18, 0])) return 17;
  if (atLeast(version, [1, 17, 0])) return 16;
  return 8;
}

// The newest major a server needing `requiredMajor` still runs on (the launch check's bound); null
// when no newer Java is known to break it.
export function newestAllowedJavaMajor(requiredMajor: number): number | null {
  if (requiredMajor === 8 || requiredMajor === 16) return 17;
  if (requiredMajor === 17) return 21;
  if (requiredMajor === 21) return 25;
  return null;
}

// The Java a server runs on, as the back end's start and creation judge it: the major it asks for
// and the newest it still runs on (null: no bound).
export interface JavaRequirement {
  major: number;
  newest: number | null;
}

// Velocity's own releases: 3.0 moved it to Java 11, 3.3 to 17 and 3.5 to 21.
function velocityJavaMajor(velocityVersion: string): number {
  const version = versionParts(velocityVersion);
  if (atLeast(version, [3, 5, 0])) return 21;
  if (atLeast(version, [3, 3, 0])) return 17;
  if (atLeast(version, [3, 0, 0])) return 11;
  return 8;
}

// A game server's follows its Minecraft version, bounded by the launch check. A proxy's version is
// the proxy's own, never a Minecraft version: Velocity's by its release, Waterfall (BungeeCord) 8,
// and neither has a bound, since proxies run on newer Java.
export function javaRequirement(server: Pick<ServerInstance, 'core' | 'minecraftVersion'>): JavaRequirement {
  if (!isProxyCore(server.core)) {
    const major = recommendedJavaMajor(server.minecraftVersion);
    return { major, newest: newestAllowedJavaMajor(major) };
  }
  return { major: server.core === 'velocity' ? velocityJavaMajor(server.minecraftVersion) : 8, newest: null };
}

// The Java page's mark of an installation, by the rule of each server's settings (the Java of the
// major the server asks for is "권장"), naming the servers it is that for; without any server, the
// back end's own mark.
export function javaPageRecommendation(
  java: Pick<JavaInstallation, 'majorVersion' | 'recommended'>,
  servers: readonly Pick<ServerInstance, 'name' | 'core' | 'minecraftVersion'>[],
): string | null {
  if (servers.length === 0) return java.recommended ? `Java ${java.majorVersion} 권장` : null;
  const names = servers.filter((server) => javaRequirement(server).major === java.majorVersion).map((server) => server.name);
  return names.length > 0 ? `Java ${java.majorVersion} 권장 · ${names.join(', ')}` : null;
}

// The major the program picks for a new server: the required one when installed, else the lowest
// newer one the launch check still accepts; null when neither is installed.
export function fittingJavaMajor(installations: readonly JavaInstallation[], requirement: JavaRequirement): number | null {
  const { major: required, newest } = requirement;
  if (installations.some((java) => java.majorVersion === required)) return required;
  const newer = installations.map((java) => java.majorVersion)
    .filter((major) => major > required && (newest === null || major <= newest));
  return newer.length > 0 ? Math.min(...newer) : null;
}

export function javaFitLabel(recommendedMajor: number, javaMajor: number | null | undefined): string {
  if (javaMajor === null || javaMajor === undefined || !Number.isFinite(javaMajor)) return '확인 필요';
  if (javaMajor === recommendedMajor) return '권장';
  return javaMajor < recommendedMajor ? '버전이 낮음' : '권장보다 최신';
}

// Paths that only name whatever Java the system puts first are the weaker suggestion; on Linux
// /usr/bin/java (and /bin/java where /bin is merged into /usr) is the alternatives link.
function isGenericJavaPath(path: string): boolean {
  if (path === '/usr/bin/java' || path === '/bin/java') return true;
  const normalized = path.replaceAll('/', '\\').toLowerCase();
  return normalized === 'java' || normalized.endsWith('\\javapath\\java.exe');
}

export function suggestedJava(
  installations: readonly JavaInstallation[],
  recommendedMajor: number,
): JavaInstallation | undefined {
  return installations
    .filter((java) => java.majorVersion === recommendedMajor)
    .sort((a, b) => Number(isGenericJavaPath(a.path)) - Number(isGenericJavaPath(b.path)) || a.path.length - b.path.length)[0];
}

export function isJarFileName(name: string): boolean {
  return name.toLowerCase().endsWith('.jar');
}

// File contents; the command client sends them as an array of byte values.
export async function fileBytes(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.arrayBuffer());
}

export function formatBytes(bytes: number, { terabytes = false }: { terabytes?: boolean } = {}): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const units = terabytes ? ['B', 'KB', 'MB', 'GB', 'TB'] : ['B', 'KB', 'MB', 'GB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}`;
}

export function ramGigabytes(ramMb: number): string {
  return (ramMb / 1024).toFixed(1);
}

export function formatDateTime(text: string | null | undefined): string {
  if (!text) return '';
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString('ko-KR');
}

function pad(value: number, width = 2): string {
  return String(value).padStart(width, '0');
}

// Local time in RFC 3339 with its offset, as the back end writes its own times.
export function localRfc3339(date: Date): string {
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? '+' : '-';
  const abs = Math.abs(offset);
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}` +
    `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`
  );
}
