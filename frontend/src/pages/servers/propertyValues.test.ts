import { describe, expect, it } from 'vitest';
import {
  CONTINUATION_FAULT, entryFault, firstKey, javaReadingFault, KEY_FAULT, LINE_BREAK_FAULT, refusedKey, UNICODE_FAULT,
  unsafeEntries,
} from './propertyValues';

describe('Java reading of a value', () => {
  // The same values the back end's check is held against a real JVM with.
  it.each([
    ['plain', null],
    ['Welcome \\', CONTINUATION_FAULT],
    ['C:\\users\\me', UNICODE_FAULT],
    ['\\u00A7aHi', null],
    ['path\\\\', null],
    ['three\\\\\\', CONTINUATION_FAULT],
    ['\\u00a', UNICODE_FAULT],
    ['\\u12G4', UNICODE_FAULT],
    ['minecraft\\:normal', null],
    ['\\\\u00zz', null],
    ['blank\\ ', null],
    ['\\u', UNICODE_FAULT],
    ['\\', CONTINUATION_FAULT],
    ['', null],
    ['한글 \\uAC00', null],
    ['\\u00A7\\', CONTINUATION_FAULT],
  ])('%j → %s', (value, fault) => {
    expect(javaReadingFault(value)).toBe(fault);
  });
});

describe('entries a save refuses', () => {
  it('judges keys and line breaks always, Java reading only for changed values', () => {
    expect(entryFault('a b', 'x', false)).toBe(KEY_FAULT);
    expect(entryFault('', 'x', false)).toBe(KEY_FAULT);
    expect(entryFault('motd', 'a\nb', false)).toBe(LINE_BREAK_FAULT);
    expect(entryFault('motd', 'end\\', false)).toBeNull();
    expect(entryFault('motd', 'end\\', true)).toBe(CONTINUATION_FAULT);
  });

  it('compares with the values as read, and names the first key as the back end does', () => {
    const saved = { motd: 'old \\', 'level-type': 'minecraft\\:normal' };
    const faults = unsafeEntries(
      { motd: 'old \\', 'level-type': 'minecraft\\:flat', path: 'C:\\users', 'z-new': 'x\\', 'bad key': '1' },
      saved,
    );
    expect(faults).toEqual({ path: UNICODE_FAULT, 'z-new': CONTINUATION_FAULT, 'bad key': KEY_FAULT });
    expect(firstKey(faults)).toBe('bad key');
    expect(firstKey({})).toBeNull();
  });

  it('reads the key out of a refusal', () => {
    expect(refusedKey('server.properties 항목이 안전하지 않습니다: motd')).toBe('motd');
    expect(refusedKey('server.properties 항목이 안전하지 않습니다: ')).toBe('');
    expect(refusedKey('Permission denied (os error 13)')).toBeNull();
  });
});
