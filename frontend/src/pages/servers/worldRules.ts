// The worlds tab's rules: the import's question and report, and the map plugin's install button.

import type { MapPluginStatus, WorldImportResult } from '../../lib/types';

export const WORLD_CHOOSE_NEEDS_STOP = '서버를 완전히 종료한 뒤 기존 월드를 가져올 수 있습니다.';
export const WORLD_APPLY_NEEDS_STOP = '서버를 완전히 종료한 뒤 월드를 변경할 수 있습니다.';

// The question names the server whose world is replaced; a Paper-family server's per-world
// settings go with the world name into the new world, and it says so.
export function worldImportQuestion(worldName: string, serverName: string, paperFamily: boolean): string {
  const replaced = paperFamily
    ? `${serverName} 서버의 월드를 바꿉니다. 바뀌는 월드의 Paper 월드 설정은 새 월드로 옮겨집니다.\n`
    : `${serverName} 서버의 월드를 바꿉니다.\n`;
  return (
    `"${worldName}" 월드를 이 서버에서 사용할까요?\n\n` + replaced +
    '현재 월드는 자동으로 backups/worlds에 백업한 뒤 교체합니다. Minecraft 버전이 다르면 첫 실행 때 월드 변환이 진행될 수 있습니다.'
  );
}

export function worldImportReport(result: WorldImportResult): string {
  const dimensions = Array.isArray(result.importedDimensions) ? result.importedDimensions : [];
  let text = `${result.message} 적용된 차원: ${dimensions.join(', ')}`;
  if (result.backupPath) text += ` · 기존 월드 백업: ${result.backupPath}`;
  return text;
}

export const presence = (present: boolean) => (present ? '포함' : '없음');

// Our own map plugin can be installed over itself (an update); another map plugin is left alone.
export function mapInstallButton(status: MapPluginStatus): { label: string } | null {
  if (!status.installed) return { label: 'Quellorin 지도 설치' };
  if (status.kind === 'quellorin') return { label: '지도 업데이트' };
  return null;
}

export function mapBadge(status: MapPluginStatus): string {
  return status.installed ? `${status.pluginName || '지도 플러그인'} 감지됨` : '지도 플러그인 없음';
}
