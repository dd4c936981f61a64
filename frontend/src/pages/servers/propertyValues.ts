// Which entries of server.properties a save refuses, and why, so that the editor can say so at
// each field, and which entries are the file's own lines. A value needs no refusal: the back end writes each changed value so that the
// server's Properties.load reads back the text as typed (a typed \uXXXX is the character it
// names, any other backslash a backslash, a line break a line break). A key must be one a line of
// the file can hold; an entry that has none (a merge marker "=======" in the file) is left to the
// back end, which names its line.

export const UNSAFE_ENTRY = 'server.properties 항목이 안전하지 않습니다: ';

const KEY = /^[A-Za-z0-9._-]+$/;
// How the back end names an entry without a key: by its line ("8번째 줄 …") or as it would be written.
const NAMELESS = /^(\d+번째 줄 |"=)/;

export const KEY_FAULT = '설정 키는 영문, 숫자, 점, 밑줄, 하이픈으로만 쓸 수 있습니다.';

// Why the save refuses an entry, or null.
export function entryFault(key: string): string | null {
  return KEY.test(key) ? null : KEY_FAULT;
}

// A key a save can write a line under. An entry under any other key (a merge marker "======="
// reads as the empty key, a byte order mark stands at the start of the first key) is a line of
// the file's own: shown as it is, read-only, and kept by every save.
export const isEditableKey = (key: string): boolean => KEY.test(key);

export const READ_ONLY_LINE = '편집할 수 있는 설정 항목이 아니라서 파일에 그대로 둡니다.';

// A conflict marker of a merge ("<<<<<<< HEAD", "||||||| base", ">>>>>>> branch") parts its name
// from the rest with a blank, which the reader takes for the separator.
const CONFLICT_MARKER = /^(<{7}|\|{7}|>{7})$/;

// Such a line near enough as the file holds it: the key, "=" and the value; a conflict marker
// with its blank.
export function fileLine(key: string, value: string): string {
  if (CONFLICT_MARKER.test(key)) return value === '' ? key : `${key} ${value}`;
  return `${key}=${value}`;
}

// Every refused entry with its reason, of the entries the save changes or adds: an entry as the
// file holds it is never refused. The entry without a key goes to the back end.
export function unsafeEntries(
  properties: Readonly<Record<string, string>>, saved: Readonly<Record<string, string>> = {},
): Record<string, string> {
  const faults: Record<string, string> = {};
  for (const key of Object.keys(properties)) {
    if (Object.hasOwn(saved, key) && saved[key] === properties[key]) continue;
    const fault = key === '' ? null : entryFault(key);
    if (fault) faults[key] = fault;
  }
  return faults;
}

// The first key in the order the back end checks them (byte order: keys are ASCII or refused).
export function firstKey(faults: Readonly<Record<string, string>>): string | null {
  const keys = Object.keys(faults).sort();
  return keys.length ? keys[0] : null;
}

// The key a refusal of the back end names ('' for the entry without one, named by its line), or
// null for any other failure.
export function refusedKey(text: string): string | null {
  if (!text.startsWith(UNSAFE_ENTRY)) return null;
  const named = text.slice(UNSAFE_ENTRY.length);
  return NAMELESS.test(named) ? '' : named;
}
