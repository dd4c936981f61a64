import { describe, expect, it } from 'vitest';
import { entryFault, fileLine, firstKey, isEditableKey, KEY_FAULT, refusedKey, unsafeEntries } from './propertyValues';

describe('entries a save refuses', () => {
  it('judges keys only: every value is written so that the server reads it as typed', () => {
    expect(entryFault('a b')).toBe(KEY_FAULT);
    expect(entryFault('motd\u00e9')).toBe(KEY_FAULT);
    expect(entryFault('Ok.Key-1_x')).toBeNull();
    const faults = unsafeEntries({
      motd: 'Welcome \\', path: 'C:\\users', generator: '{"layers":\n[]}', colour: '\\u00A7a', 'bad key': '1', '': '======',
    });
    // The entry without a key is the back end's to name by its line.
    expect(faults).toEqual({ 'bad key': KEY_FAULT });
    expect(firstKey(faults)).toBe('bad key');
    expect(firstKey({})).toBeNull();
  });

  it('leaves the file\'s own lines alone: only a changed or added entry is judged', () => {
    const saved = { '': '======', '\ufeffmotd': 'A', 'odd key': 'x', pvp: 'true' };
    expect(unsafeEntries({ ...saved, pvp: 'false' }, saved)).toEqual({});
    expect(unsafeEntries({ ...saved, 'odd key': 'y', 'new key': '1' }, saved)).toEqual({ 'odd key': KEY_FAULT, 'new key': KEY_FAULT });
    // Shown read-only, as the file holds them.
    expect(['', '\ufeffmotd', 'odd key'].map(isEditableKey)).toEqual([false, false, false]);
    expect(isEditableKey('level-name')).toBe(true);
    expect(fileLine('', '======')).toBe('=======');
    expect(fileLine('<<<<<<<', 'HEAD')).toBe('<<<<<<< HEAD');
    expect(fileLine('>>>>>>>', 'feature/spawn')).toBe('>>>>>>> feature/spawn');
    expect(fileLine('|||||||', '')).toBe('|||||||');
    expect(fileLine('odd key', 'x')).toBe('odd key=x');
  });

  it('reads the key out of a refusal', () => {
    expect(refusedKey('server.properties 항목이 안전하지 않습니다: motd')).toBe('motd');
    expect(refusedKey('server.properties 항목이 안전하지 않습니다: 8번째 줄 "======="')).toBe('');
    expect(refusedKey('server.properties 항목이 안전하지 않습니다: "=1"')).toBe('');
    expect(refusedKey('Permission denied (os error 13)')).toBeNull();
  });
});
