// The server.properties keys the editor knows: categories, Korean labels and descriptions, control
// kinds, defaults, limits, warnings and version notes; and the search over them and the file.

export type PropertyCategory =
  | 'basic' | 'gameplay' | 'world' | 'performance' | 'access' | 'remote' | 'resourcePack' | 'advanced' | 'all';

export type PropertyKind = 'toggle' | 'select' | 'number' | 'text' | 'textarea' | 'password';

export interface PropertyOption {
  value: string;
  label: string;
}

export interface PropertyEntry {
  key: string;
  category: Exclude<PropertyCategory, 'all'>;
  label: string;
  description: string;
  kind: PropertyKind;
  // Shown while the file lacks the key.
  defaultValue: string;
  min?: number;
  max?: number;
  options?: readonly PropertyOption[];
  warning?: string;
  note?: string;
}

export const PROPERTY_CATEGORIES: readonly { id: PropertyCategory; label: string; description: string }[] = [
  { id: 'basic', label: '기본', description: '서버 이름, 포트, 인원과 공개 상태를 설정합니다.' },
  { id: 'gameplay', label: '게임 규칙', description: '게임 모드, 난이도, 권한과 플레이 규칙을 설정합니다.' },
  { id: 'world', label: '월드 생성', description: '월드 폴더, 시드, 생성 방식과 스폰 규칙을 설정합니다.' },
  { id: 'performance', label: '성능', description: '시야 거리, 틱 제한, 압축과 저장 성능을 조절합니다.' },
  { id: 'access', label: '접속·보안', description: '화이트리스트, 인증, 프록시와 IP 기록을 설정합니다.' },
  { id: 'remote', label: '원격 관리', description: 'Query, RCON과 26.x 관리 서버 기능을 설정합니다.' },
  { id: 'resourcePack', label: '리소스팩', description: '서버 리소스팩 주소, 해시와 적용 여부를 설정합니다.' },
  { id: 'advanced', label: '고급', description: '데이터팩, 스팸 제한과 진단용 고급 항목을 설정합니다.' },
  { id: 'all', label: '전체 항목', description: '파일에서 읽은 모든 키와 값을 직접 확인하고 수정합니다.' },
];

const PERMISSION_LEVELS: readonly PropertyOption[] = [
  { value: '1', label: '1 - 기본 명령' },
  { value: '2', label: '2 - 치트 명령' },
  { value: '3', label: '3 - 관리 명령' },
  { value: '4', label: '4 - 모든 명령' },
];

const options = (...pairs: [string, string][]): PropertyOption[] => pairs.map(([value, label]) => ({ value, label }));

const NOTE_LEGACY = '구형 서버 및 일부 코어에서 사용하는 항목입니다.';
const NOTE_RECENT = '최신 Minecraft 서버에서 지원합니다.';
const NOTE_26 = 'Minecraft 26.x 계열';

type Row = Omit<PropertyEntry, 'category'>;
const toggle = (key: string, label: string, on: boolean, description: string, extra: Partial<Row> = {}): Row => ({
  key, label, description, kind: 'toggle', defaultValue: String(on), ...extra,
});
const text = (key: string, label: string, defaultValue: string, description: string, extra: Partial<Row> = {}): Row => ({
  key, label, description, kind: 'text', defaultValue, ...extra,
});
const number = (key: string, label: string, defaultValue: number, min: number | undefined, max: number | undefined,
  description: string, extra: Partial<Row> = {}): Row => ({
  key, label, description, kind: 'number', defaultValue: String(defaultValue), min, max, ...extra,
});
const select = (key: string, label: string, defaultValue: string, choices: readonly PropertyOption[], description: string,
  extra: Partial<Row> = {}): Row => ({ key, label, description, kind: 'select', defaultValue, options: choices, ...extra });
const password = (key: string, label: string, description: string, extra: Partial<Row> = {}): Row => ({
  key, label, description, kind: 'password', defaultValue: '', ...extra,
});

const ROWS: Record<Exclude<PropertyCategory, 'all'>, Row[]> = {
  basic: [
    text('motd', '서버 이름표(MOTD)', 'Quellorin 서버', '서버 목록에서 서버 이름 아래에 보이는 소개 문구입니다.'),
    number('server-port', '서버 포트', 25565, 1, 65535, '플레이어가 접속할 때 쓰는 포트 번호입니다.'),
    text('server-ip', '서버 IP 고정', '', '서버가 연결을 받을 주소입니다. 비워 두면 모든 주소에서 받습니다.', {
      warning: '잘못 입력하면 같은 PC에서도 서버에 접속하지 못할 수 있습니다.',
    }),
    number('max-players', '최대 플레이어', 20, 1, undefined, '동시에 접속할 수 있는 최대 인원입니다.'),
    toggle('enable-status', '서버 목록에 상태 표시', true, '멀티플레이 목록에서 서버가 켜져 있는지와 인원을 보여 줍니다.'),
    toggle('hide-online-players', '접속자 이름 숨기기', false, '서버 목록에서 접속 중인 플레이어 이름을 보여 주지 않습니다.'),
    number('player-idle-timeout', '자리 비움 퇴장 시간', 0, 0, undefined, '이 시간(분) 동안 움직이지 않으면 내보냅니다. 0이면 끕니다.'),
  ],
  gameplay: [
    select('gamemode', '기본 게임 모드', 'survival', options(
      ['survival', '서바이벌 (survival)'], ['creative', '크리에이티브 (creative)'],
      ['adventure', '모험 (adventure)'], ['spectator', '관전 (spectator)'],
    ), '처음 접속한 플레이어가 받는 게임 모드입니다.'),
    toggle('force-gamemode', '게임 모드 강제', false, '접속할 때마다 기본 게임 모드로 되돌립니다.'),
    select('difficulty', '난이도', 'normal', options(
      ['peaceful', '평화로움 (peaceful)'], ['easy', '쉬움 (easy)'], ['normal', '보통 (normal)'], ['hard', '어려움 (hard)'],
    ), '몬스터의 피해와 배고픔 규칙을 정합니다.'),
    toggle('hardcore', '하드코어', false, '죽으면 관전 모드가 되는 하드코어 규칙을 켭니다.', {
      warning: '기존 월드에서 켜기 전에 반드시 백업하세요.',
    }),
    toggle('pvp', 'PvP 허용', true, '플레이어끼리 서로 공격할 수 있게 합니다.', {
      note: '일부 최신 코어는 자체 설정에서 관리할 수 있습니다.',
    }),
    toggle('allow-flight', '비행 허용', false, '모드나 플러그인으로 나는 플레이어를 내보내지 않습니다.'),
    toggle('enable-command-block', '명령 블록 사용', false, '월드의 명령 블록이 동작하게 합니다.'),
    toggle('broadcast-console-to-ops', '콘솔 명령 OP 알림', true, '콘솔에서 실행한 명령을 접속한 OP에게 알립니다.'),
    select('op-permission-level', 'OP 권한 단계', '4', PERMISSION_LEVELS, '/op로 권한을 받은 플레이어의 기본 권한 단계입니다.'),
    select('function-permission-level', '함수 권한 단계', '2', PERMISSION_LEVELS, '데이터팩 함수가 실행될 때의 권한 단계입니다.'),
  ],
  world: [
    text('level-name', '월드 폴더 이름', 'world', '서버가 불러올 월드 폴더의 이름입니다.', {
      warning: '값을 바꾸면 기존 월드가 사라진 것이 아니라 다른 월드를 불러오게 됩니다.',
    }),
    text('level-seed', '월드 시드', '', '새 월드를 만들 때 쓰는 시드입니다. 비워 두면 무작위입니다.'),
    select('level-type', '월드 유형', 'minecraft\\:normal', options(
      ['minecraft\\:normal', '기본 (minecraft:normal)'], ['minecraft\\:flat', '평지 (minecraft:flat)'],
      ['minecraft\\:large_biomes', '큰 생물 군계 (minecraft:large_biomes)'], ['minecraft\\:amplified', '증폭 (minecraft:amplified)'],
    ), '새 월드를 만들 때의 지형 생성 방식입니다.'),
    {
      key: 'generator-settings', label: '월드 생성기 설정', kind: 'textarea', defaultValue: '{}',
      description: '평지 등 사용자 지정 월드 생성에 쓰는 JSON 설정입니다.',
      warning: '잘못된 JSON은 월드 생성을 실패하게 할 수 있습니다.',
    },
    toggle('generate-structures', '구조물 생성', true, '마을, 요새 같은 구조물을 새 청크에 만듭니다.'),
    toggle('allow-nether', '네더 허용', true, '플레이어가 네더로 이동할 수 있게 합니다.', { note: NOTE_LEGACY }),
    toggle('spawn-animals', '동물 스폰', true, '동물이 자연적으로 나타나게 합니다.', { note: NOTE_LEGACY }),
    toggle('spawn-monsters', '몬스터 스폰', true, '적대적 몹이 자연적으로 나타나게 합니다.', { note: NOTE_LEGACY }),
    toggle('spawn-npcs', '주민 스폰', true, '마을 주민이 나타나게 합니다.', { note: NOTE_LEGACY }),
    number('spawn-protection', '스폰 보호 범위', 16, 0, undefined, 'OP가 아닌 플레이어가 스폰 근처 블록을 바꾸지 못하는 반경입니다.'),
    number('max-world-size', '최대 월드 크기', 29999984, 1, 29999984, '월드 경계의 최대 반지름(블록)입니다.'),
  ],
  performance: [
    number('view-distance', '시야 거리', 10, 2, 32, '플레이어에게 보내는 청크 거리입니다. 높을수록 부담이 커집니다.'),
    number('simulation-distance', '시뮬레이션 거리', 10, 2, 32, '몹과 작물이 움직이는 청크 거리입니다.'),
    number('entity-broadcast-range-percentage', '엔티티 표시 거리 비율', 100, 10, 1000, '엔티티를 보여 주는 거리의 비율(%)입니다.'),
    number('network-compression-threshold', '네트워크 압축 기준', 256, -1, undefined, '이 크기(바이트)보다 큰 패킷을 압축합니다. -1이면 끕니다.'),
    number('max-tick-time', '틱 멈춤 감지 시간', 60000, -1, undefined, '한 틱이 이 시간(밀리초)을 넘으면 서버를 멈춘 것으로 봅니다. -1이면 끕니다.'),
    number('max-chained-neighbor-updates', '연쇄 블록 업데이트 제한', 1000000, -1, undefined, '한 번에 이어지는 블록 업데이트의 최대 수입니다.'),
    toggle('sync-chunk-writes', '청크 동기 저장', true, '청크를 저장할 때 디스크 기록을 기다립니다. 끄면 빠르지만 위험합니다.'),
    toggle('use-native-transport', '리눅스 전송 최적화', true, '리눅스에서 더 빠른 네트워크 처리를 씁니다.'),
    number('pause-when-empty-seconds', '빈 서버 일시정지 시간', -1, -1, undefined, '접속자가 없을 때 이 시간(초) 뒤 월드를 멈춥니다.', {
      note: NOTE_RECENT,
    }),
    select('region-file-compression', '월드 파일 압축', 'deflate', options(['deflate', 'deflate'], ['lz4', 'lz4']),
      '월드 파일의 압축 방식입니다.'),
    number('rate-limit', '접속 시도 제한', 0, 0, undefined, '한 플레이어가 초당 보낼 수 있는 패킷 수입니다. 0이면 제한하지 않습니다.'),
  ],
  access: [
    toggle('online-mode', '정품 인증', true, 'Mojang 계정으로 플레이어를 확인합니다.', {
      warning: '끄면 이름 위조와 권한 탈취 위험이 커집니다. 프록시 구성이 아니라면 반드시 켜세요.',
    }),
    toggle('white-list', '화이트리스트', false, '허용 목록에 있는 플레이어만 접속하게 합니다.'),
    toggle('enforce-whitelist', '화이트리스트 즉시 적용', false, '목록이 바뀌면 목록에 없는 접속자를 내보냅니다.'),
    toggle('enforce-secure-profile', '보안 프로필 요구', true, '서명된 채팅 프로필이 있는 플레이어만 받습니다.'),
    toggle('prevent-proxy-connections', '프록시 접속 차단', false, '인증 서버와 다른 주소에서 온 접속을 막습니다.'),
    toggle('accepts-transfers', '서버 이동 허용', false, '다른 서버에서 넘어오는 접속을 받습니다.', { note: NOTE_RECENT }),
    toggle('log-ips', 'IP 기록', true, '플레이어 접속 IP를 로그에 남깁니다.', {
      warning: '로그 공유 전 Quellorin의 개인정보 마스킹 기능을 사용하세요.',
    }),
  ],
  remote: [
    toggle('enable-query', 'Query 사용', false, 'GameSpy4 Query로 서버 정보를 알려 줍니다.'),
    number('query.port', 'Query 포트', 25565, 1, 65535, 'Query가 쓰는 포트입니다.'),
    toggle('enable-rcon', 'RCON 사용', false, '원격으로 콘솔 명령을 보낼 수 있게 합니다.', {
      warning: '강한 비밀번호와 방화벽 설정 없이 인터넷에 공개하지 마세요.',
    }),
    number('rcon.port', 'RCON 포트', 25575, 1, 65535, 'RCON이 쓰는 포트입니다.'),
    password('rcon.password', 'RCON 비밀번호', 'RCON 접속에 쓰는 비밀번호입니다.', {
      warning: '다른 사이트에서 쓰는 비밀번호를 재사용하지 마세요.',
    }),
    toggle('broadcast-rcon-to-ops', 'RCON 명령 OP 알림', true, 'RCON으로 실행한 명령을 접속한 OP에게 알립니다.'),
    toggle('enable-jmx-monitoring', 'JMX 모니터링', false, 'Java 관리 도구로 틱 시간을 볼 수 있게 합니다.'),
    toggle('management-server-enabled', '관리 서버 사용', false, '원격 관리 프로토콜 서버를 켭니다.', {
      note: 'Minecraft 26.x 계열에서 제공되는 항목입니다.',
      warning: '설정 방법을 모르면 끈 상태를 유지하세요. 외부 공개 시 인증과 TLS가 필요합니다.',
    }),
    text('management-server-host', '관리 서버 주소', 'localhost', '관리 서버가 연결을 받을 주소입니다.', { note: NOTE_26 }),
    number('management-server-port', '관리 서버 포트', 0, 0, 65535, '관리 서버가 쓰는 포트입니다. 0이면 자동입니다.', { note: NOTE_26 }),
    password('management-server-secret', '관리 서버 비밀키', '관리 서버 접속에 쓰는 비밀키입니다.', { note: NOTE_26 }),
    text('management-server-allowed-origins', '관리 서버 허용 출처', '', '관리 서버에 접속할 수 있는 웹 출처 목록입니다.', { note: NOTE_26 }),
    toggle('management-server-tls-enabled', '관리 서버 TLS', true, '관리 서버 연결을 TLS로 암호화합니다.', { note: NOTE_26 }),
    text('management-server-tls-keystore', 'TLS 키 저장소', '', 'TLS 인증서가 든 키 저장소 파일 경로입니다.', { note: NOTE_26 }),
    password('management-server-tls-keystore-password', 'TLS 키 저장소 비밀번호', 'TLS 키 저장소의 비밀번호입니다.', { note: NOTE_26 }),
  ],
  resourcePack: [
    text('resource-pack', '리소스팩 주소', '', '접속한 플레이어가 받을 리소스팩의 다운로드 주소입니다.'),
    text('resource-pack-sha1', '리소스팩 SHA-1', '', '리소스팩 파일이 맞는지 확인하는 SHA-1 해시입니다.'),
    text('resource-pack-id', '리소스팩 ID', '', '리소스팩을 구별하는 UUID입니다.'),
    { key: 'resource-pack-prompt', label: '리소스팩 안내 문구', kind: 'textarea', defaultValue: '',
      description: '리소스팩을 받을지 물을 때 보여 줄 문구입니다.' },
    toggle('require-resource-pack', '리소스팩 필수', false, '리소스팩을 거절한 플레이어를 내보냅니다.'),
    text('initial-enabled-packs', '기본 활성 데이터팩', 'vanilla', '새 월드에서 처음부터 켜 둘 데이터팩 목록입니다.'),
    text('initial-disabled-packs', '기본 비활성 데이터팩', '', '새 월드에서 꺼 둘 데이터팩 목록입니다.'),
  ],
  advanced: [
    toggle('debug', '디버그 모드', false, '문제 분석용 추가 정보를 기록합니다.'),
    text('bug-report-link', '버그 신고 주소', '', '서버 오류 화면에서 보여 줄 신고 주소입니다.'),
    toggle('enable-code-of-conduct', '행동 강령 표시', false, '접속할 때 서버 행동 강령을 보여 줍니다.', { note: NOTE_RECENT }),
    number('chat-spam-threshold-seconds', '채팅 스팸 기준 시간', 10, 0, undefined, '채팅 스팸을 판단하는 시간(초)입니다.', { note: NOTE_RECENT }),
    number('command-spam-threshold-seconds', '명령어 스팸 기준 시간', 10, 0, undefined, '명령어 스팸을 판단하는 시간(초)입니다.', {
      note: NOTE_RECENT,
    }),
    number('status-heartbeat-interval', '상태 하트비트 간격', 0, 0, undefined, '관리 서버에 상태를 알리는 간격(초)입니다.', { note: NOTE_RECENT }),
    text('text-filtering-config', '텍스트 필터 설정', '', '채팅 필터 서비스의 설정입니다.'),
    number('text-filtering-version', '텍스트 필터 버전', 0, 0, undefined, '채팅 필터 설정의 형식 버전입니다.', { note: NOTE_RECENT }),
    text('server-name', '내부 서버 이름', 'Unknown Server', '관리 도구에 보이는 서버 이름입니다.', { note: NOTE_RECENT }),
  ],
};

export const PROPERTY_CATALOGUE: readonly PropertyEntry[] = (Object.keys(ROWS) as (keyof typeof ROWS)[]).flatMap(
  (category) => ROWS[category].map((row) => ({ ...row, category })),
);

const BY_KEY = new Map(PROPERTY_CATALOGUE.map((entry) => [entry.key, entry]));

export function catalogueEntry(key: string): PropertyEntry | undefined {
  return BY_KEY.get(key);
}

export function categoryEntries(category: PropertyCategory): PropertyEntry[] {
  return PROPERTY_CATALOGUE.filter((entry) => entry.category === category);
}

// What a control shows: the file's value, else the key's default.
export function shownValue(entry: PropertyEntry, properties: Readonly<Record<string, string>>): string {
  return Object.hasOwn(properties, entry.key) ? properties[entry.key] : entry.defaultValue;
}

// The choices of a select; a current value outside them comes first, marked as the current one.
export function selectOptions(entry: PropertyEntry, current: string): PropertyOption[] {
  const choices = [...(entry.options ?? [])];
  if (choices.some((option) => option.value === current)) return choices;
  return [{ value: current, label: `${current || '값 없음'} (현재 값)` }, ...choices];
}

// Secrets are edited in masked fields, whatever their kind.
export function isMaskedKey(key: string): boolean {
  const lower = key.toLowerCase();
  return lower.includes('password') || lower.includes('secret');
}

export interface SearchResult {
  known: PropertyEntry[];
  // Keys of the file outside the catalogue, sorted.
  extra: string[];
}

const lowerKo = (value: string) => value.toLocaleLowerCase('ko-KR');

export function searchProperties(query: string, properties: Readonly<Record<string, string>>): SearchResult {
  const needle = lowerKo(query.trim());
  if (!needle) return { known: [], extra: [] };
  const known = PROPERTY_CATALOGUE.filter((entry) =>
    [entry.key, entry.label, entry.description, entry.note ?? ''].some((field) => lowerKo(field).includes(needle)),
  );
  const extra = Object.keys(properties)
    .filter((key) => !BY_KEY.has(key))
    .filter((key) => lowerKo(key).includes(needle) || lowerKo(properties[key]).includes(needle))
    .sort();
  return { known, extra };
}

// Every key of the file, sorted, for the table of all entries.
export function sortedFileKeys(properties: Readonly<Record<string, string>>): string[] {
  return Object.keys(properties).sort();
}

const CUSTOM_KEY = /^[A-Za-z0-9._-]+$/;

// The refusal of a new key, or null when it may be added.
export function customKeyRefusal(key: string, properties: Readonly<Record<string, string>>): string | null {
  if (!CUSTOM_KEY.test(key)) return '영문, 숫자, 점, 밑줄, 하이픈으로 된 설정 키를 입력하세요.';
  if (Object.hasOwn(properties, key)) return '이미 존재하는 설정입니다. 아래 전체 항목에서 값을 수정하세요.';
  return null;
}
