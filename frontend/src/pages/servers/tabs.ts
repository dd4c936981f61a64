// The tabs of the selected server, in order.

export type ServerTabId =
  | 'overview' | 'console' | 'properties' | 'anti-xray' | 'content' | 'worlds' | 'players' | 'backups' | 'settings';

export const SERVER_TABS: readonly { id: ServerTabId; label: string }[] = [
  { id: 'overview', label: '개요' },
  { id: 'console', label: '콘솔' },
  { id: 'properties', label: '프로퍼티' },
  { id: 'anti-xray', label: '안티 엑스레이' },
  { id: 'content', label: '플러그인·모드' },
  { id: 'worlds', label: '월드·지도' },
  { id: 'players', label: '플레이어' },
  { id: 'backups', label: '백업' },
  { id: 'settings', label: '서버 설정' },
];
