import { describe, expect, it } from 'vitest';
import {
  catalogueEntry, categoryEntries, customKeyRefusal, isMaskedKey, PROPERTY_CATALOGUE, PROPERTY_CATEGORIES,
  searchProperties, selectOptions, shownValue, sortedFileKeys,
} from './propertiesCatalogue';

describe('catalogue', () => {
  it('has 77 keys in 8 categories plus the whole file', () => {
    expect(PROPERTY_CATEGORIES.map((c) => c.id)).toEqual(
      ['basic', 'gameplay', 'world', 'performance', 'access', 'remote', 'resourcePack', 'advanced', 'all'],
    );
    expect(PROPERTY_CATALOGUE).toHaveLength(77);
    expect(new Set(PROPERTY_CATALOGUE.map((e) => e.key)).size).toBe(77);
    const counts = Object.fromEntries(PROPERTY_CATEGORIES.map((c) => [c.id, categoryEntries(c.id).length]));
    expect(counts).toEqual({ basic: 7, gameplay: 10, world: 11, performance: 11, access: 7, remote: 15, resourcePack: 7, advanced: 9, all: 0 });
    expect(categoryEntries('basic').map((e) => e.key)).toEqual(
      ['motd', 'server-port', 'server-ip', 'max-players', 'enable-status', 'hide-online-players', 'player-idle-timeout'],
    );
    for (const entry of PROPERTY_CATALOGUE) {
      expect(entry.label, entry.key).not.toBe('');
      expect(entry.description, entry.key).not.toBe('');
    }
  });

  it.each([
    ['motd', { label: '서버 이름표(MOTD)', kind: 'text', defaultValue: 'Quellorin 서버' }],
    ['server-port', { label: '서버 포트', kind: 'number', defaultValue: '25565', min: 1, max: 65535 }],
    ['max-players', { kind: 'number', defaultValue: '20', min: 1, max: undefined }],
    ['network-compression-threshold', { kind: 'number', defaultValue: '256', min: -1 }],
    ['pause-when-empty-seconds', { kind: 'number', defaultValue: '-1', min: -1, note: '최신 Minecraft 서버에서 지원합니다.' }],
    ['view-distance', { label: '시야 거리', min: 2, max: 32, defaultValue: '10' }],
    ['max-world-size', { min: 1, max: 29999984, defaultValue: '29999984' }],
    ['management-server-port', { min: 0, max: 65535, defaultValue: '0', note: 'Minecraft 26.x 계열' }],
    ['generator-settings', { kind: 'textarea', defaultValue: '{}', warning: '잘못된 JSON은 월드 생성을 실패하게 할 수 있습니다.' }],
    ['resource-pack-prompt', { kind: 'textarea', defaultValue: '' }],
    ['rcon.password', { kind: 'password', defaultValue: '', warning: '다른 사이트에서 쓰는 비밀번호를 재사용하지 마세요.' }],
    ['management-server-secret', { kind: 'password', label: '관리 서버 비밀키' }],
    ['management-server-tls-enabled', { kind: 'toggle', defaultValue: 'true' }],
    ['management-server-enabled', { kind: 'toggle', defaultValue: 'false', note: 'Minecraft 26.x 계열에서 제공되는 항목입니다.' }],
    ['online-mode', { kind: 'toggle', defaultValue: 'true', warning: '끄면 이름 위조와 권한 탈취 위험이 커집니다. 프록시 구성이 아니라면 반드시 켜세요.' }],
    ['pvp', { kind: 'toggle', note: '일부 최신 코어는 자체 설정에서 관리할 수 있습니다.' }],
    ['spawn-npcs', { kind: 'toggle', note: '구형 서버 및 일부 코어에서 사용하는 항목입니다.' }],
    ['level-type', { kind: 'select', defaultValue: 'minecraft\\:normal' }],
    ['region-file-compression', { kind: 'select', defaultValue: 'deflate' }],
    ['initial-enabled-packs', { kind: 'text', defaultValue: 'vanilla' }],
    ['server-name', { kind: 'text', defaultValue: 'Unknown Server', note: '최신 Minecraft 서버에서 지원합니다.' }],
    ['server-ip', { warning: '잘못 입력하면 같은 PC에서도 서버에 접속하지 못할 수 있습니다.' }],
  ])('%s', (key, fields) => {
    expect(catalogueEntry(key)).toMatchObject(fields);
  });

  it('offers the permission levels and marks a value outside the options as current', () => {
    const level = catalogueEntry('op-permission-level')!;
    expect(selectOptions(level, '4').map((o) => o.label)).toEqual(['1 - 기본 명령', '2 - 치트 명령', '3 - 관리 명령', '4 - 모든 명령']);
    expect(selectOptions(level, '0')[0]).toEqual({ value: '0', label: '0 (현재 값)' });
    expect(selectOptions(catalogueEntry('gamemode')!, '')[0]).toEqual({ value: '', label: '값 없음 (현재 값)' });
    expect(selectOptions(catalogueEntry('gamemode')!, 'hardcore')).toHaveLength(5);
  });

  it('shows the default while the file lacks the key', () => {
    const entry = catalogueEntry('spawn-animals')!;
    expect(shownValue(entry, {})).toBe('true');
    expect(shownValue(entry, { 'spawn-animals': 'false' })).toBe('false');
  });

  it.each([
    ['rcon.password', true], ['management-server-secret', true], ['my-Secret-token', true], ['DB_PASSWORD', true],
    ['motd', false], ['resource-pack-sha1', false],
  ])('%s masked: %s', (key, masked) => {
    expect(isMaskedKey(key)).toBe(masked);
  });
});

describe('search', () => {
  const file = { motd: 'x', 'rcon-extra.mode': 'on', 'plugin.flag': 'uses-rcon', 'other.key': 'value' };

  it('finds rcon keys of every category and file keys outside the catalogue', () => {
    const result = searchProperties('RCON', file);
    expect(result.known.map((e) => e.key)).toEqual(['enable-rcon', 'rcon.port', 'rcon.password', 'broadcast-rcon-to-ops']);
    expect(result.extra).toEqual(['plugin.flag', 'rcon-extra.mode']);
  });

  it.each([
    ['화이트리스트', ['white-list', 'enforce-whitelist']],
    ['view-distance', ['view-distance']],
    ['26.x 계열에서', ['management-server-enabled']],
  ])('finds %s by label, key, description or note', (query, keys) => {
    expect(searchProperties(query, {}).known.map((e) => e.key)).toEqual(expect.arrayContaining(keys));
  });

  it('finds nothing for an empty query or no hit', () => {
    expect(searchProperties('  ', file)).toEqual({ known: [], extra: [] });
    expect(searchProperties('zzzz-none', file)).toEqual({ known: [], extra: [] });
  });

  it('sorts the whole file by key', () => {
    expect(sortedFileKeys({ b: '1', a: '2', 'A-c': '3' })).toEqual(['A-c', 'a', 'b']);
  });
});

describe('custom keys', () => {
  const file = { motd: 'x' };
  it.each([
    ['my key', '영문, 숫자, 점, 밑줄, 하이픈으로 된 설정 키를 입력하세요.'],
    ['', '영문, 숫자, 점, 밑줄, 하이픈으로 된 설정 키를 입력하세요.'],
    ['키', '영문, 숫자, 점, 밑줄, 하이픈으로 된 설정 키를 입력하세요.'],
    ['a=b', '영문, 숫자, 점, 밑줄, 하이픈으로 된 설정 키를 입력하세요.'],
    ['motd', '이미 존재하는 설정입니다. 아래 전체 항목에서 값을 수정하세요.'],
    ['plugin.my_flag-2', null],
  ])('%o', (key, refusal) => {
    expect(customKeyRefusal(key, file)).toBe(refusal);
  });
});
