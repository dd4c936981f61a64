// The content tab's rules: which sections a core shows, the one-by-one plugin upload, and when
// the recommended Fabric mods may be installed.

import { findCore } from '../../lib/cores';
import { isJarFileName, isServerDown } from '../../lib/format';
import type { ServerInstance } from '../../lib/types';

export type ContentKind = 'plugins' | 'mods';

export interface ContentSection {
  kind: ContentKind;
  // False: the section only says which tab the core's content belongs to.
  supported: boolean;
}

export function contentSupport(coreId: string): { plugins: boolean; mods: boolean } {
  const core = findCore(coreId);
  return { plugins: core?.plugins ?? false, mods: core?.mods ?? false };
}

// Both for a core with plugins and mods, the mod section for mods only, else the plugin section.
export function contentSections(coreId: string): ContentSection[] {
  const { plugins, mods } = contentSupport(coreId);
  if (plugins && mods) return [{ kind: 'plugins', supported: true }, { kind: 'mods', supported: true }];
  if (mods) return [{ kind: 'mods', supported: true }];
  return [{ kind: 'plugins', supported: plugins }];
}

export const UNSUPPORTED_SECTION: Record<ContentKind, [string, string]> = {
  plugins: ['이 서버 코어는 플러그인 서버가 아닙니다.', 'Fabric, Forge, NeoForge 서버는 모드 관리 탭을 사용하세요.'],
  mods: ['이 서버 코어는 모드 서버가 아닙니다.', 'Paper, Purpur, Folia 서버는 플러그인 관리 탭을 사용하세요.'],
};

export function canInstallRecommendedMods(server: Pick<ServerInstance, 'core' | 'status'>): boolean {
  return server.core === 'fabric' && isServerDown(server.status);
}

export const PLUGIN_ADD_WHILE_RUNNING = '서버 실행 중에는 플러그인을 추가하거나 교체할 수 없습니다.';
export const PLUGIN_JAR_ONLY = '플러그인 .jar 파일만 추가할 수 있습니다.';
export const PLUGIN_ADD_FAILED = '플러그인 추가에 실패했습니다.';

export interface PluginUpload {
  name: string;
  bytes(): Promise<Uint8Array>;
}

export interface PluginAddOutcome {
  // Files the back end took; they stay even when a later one fails.
  added: number;
  // The text to report.
  text: string;
  // Whether any file reached the back end, so the list is worth reading again.
  sent: boolean;
}

// Sends the .jar files one after another; the first failure ends the sequence with its text.
export async function addPlugins(
  running: boolean,
  files: readonly PluginUpload[],
  send: (name: string, bytes: Uint8Array) => Promise<unknown>,
  errorText: (reason: unknown) => string,
): Promise<PluginAddOutcome> {
  if (running) return { added: 0, text: PLUGIN_ADD_WHILE_RUNNING, sent: false };
  const jars = files.filter((file) => isJarFileName(file.name));
  if (jars.length === 0) return { added: 0, text: PLUGIN_JAR_ONLY, sent: false };
  let added = 0;
  for (const jar of jars) {
    try {
      await send(jar.name, await jar.bytes());
    } catch (reason) {
      return { added, text: errorText(reason) || PLUGIN_ADD_FAILED, sent: true };
    }
    added++;
  }
  return { added, text: `${added}개 플러그인을 plugins 폴더에 추가했습니다.`, sent: true };
}
