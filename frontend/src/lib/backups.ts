// What the screens say about a backup: its kind as the user reads it, and whether it is a
// restore's safety copy.

// "config" holds the anti-xray save's copies of Paper's files, "properties" the copies of
// server.properties its saves make, "market" the copies a market change makes first.
const KIND_LABELS: Record<string, string> = {
  jar: '서버 JAR', mods: '모드', plugins: '플러그인', world: '월드', full: '전체', config: '설정 파일', properties: '프로퍼티',
  market: '마켓 변경 전',
};

// An existing server's folder taken into the program keeps the files the creation replaced in
// "adopted-{stamp}" (a second one of the same moment "adopted-{stamp}(n)").
const ADOPTED_LABEL = '기존 서버 파일';

// A kind as the user reads it; an unknown kind id stays as it is.
export const backupKindText = (kind: string) => KIND_LABELS[kind] ?? (kind.startsWith('adopted-') ? ADOPTED_LABEL : kind);

// A restore's safety copy lies in backups/pre-restore; the listing gives it the kind "full", but
// the user did not make it. The backups tab labels it apart and the dashboard leaves it out.
export const isSafetyCopy = (backup: { path: string }) => /[\\/]pre-restore[\\/][^\\/]+$/.test(backup.path);
