// Which entries of server.properties a save refuses, and why, so that the editor can say so at
// each field. A value needs no refusal: the back end writes each changed value so that the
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

// Every refused entry with its reason; the entry without a key goes to the back end.
export function unsafeEntries(properties: Readonly<Record<string, string>>): Record<string, string> {
  const faults: Record<string, string> = {};
  for (const key of Object.keys(properties)) {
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
