// Which entries of server.properties a save refuses, and why, so that the editor can say so at
// each field. The server reads the file with Java's Properties.load: a value ending in an odd run
// of backslashes takes the next line in, and "\u" wants four hex digits. Values the file already
// holds are left to the server, as the back end leaves them.

export const UNSAFE_ENTRY = 'server.properties 항목이 안전하지 않습니다: ';

const KEY = /^[A-Za-z0-9._-]+$/;
const HEX4 = /^[0-9A-Fa-f]{4}$/;

export const KEY_FAULT = '설정 키는 영문, 숫자, 점, 밑줄, 하이픈으로만 쓸 수 있습니다.';
export const LINE_BREAK_FAULT = '값에 줄바꿈을 넣을 수 없습니다. 한 줄로 입력하세요.';
export const CONTINUATION_FAULT =
  '값이 역슬래시(\\)로 끝나면 서버가 다음 줄을 이 값에 이어 읽습니다. 끝의 역슬래시를 지우거나 \\\\처럼 두 번 쓰세요.';
export const UNICODE_FAULT = '\\u 뒤에는 16진수 네 자리가 와야 합니다(예: \\u00A7). 역슬래시 자체는 \\\\처럼 두 번 쓰세요.';

// Why Java would not read "key=value" as this one entry, or null.
export function javaReadingFault(value: string): string | null {
  for (let i = 0; i < value.length; i++) {
    if (value[i] !== '\\') continue;
    if (i + 1 === value.length) return CONTINUATION_FAULT;
    if (value[i + 1] === 'u') {
      if (!HEX4.test(value.slice(i + 2, i + 6))) return UNICODE_FAULT;
      i += 5;
    } else {
      i += 1;
    }
  }
  return null;
}

// Why the save refuses an entry, or null. Java's reading is judged only for a changed value.
export function entryFault(key: string, value: string, changed: boolean): string | null {
  if (!KEY.test(key)) return KEY_FAULT;
  if (/[\n\r]/.test(value)) return LINE_BREAK_FAULT;
  return changed ? javaReadingFault(value) : null;
}

// Every refused entry with its reason, against the values as last read or saved.
export function unsafeEntries(
  properties: Readonly<Record<string, string>>,
  saved: Readonly<Record<string, string>>,
): Record<string, string> {
  const faults: Record<string, string> = {};
  for (const [key, value] of Object.entries(properties)) {
    const fault = entryFault(key, value, !Object.hasOwn(saved, key) || saved[key] !== value);
    if (fault) faults[key] = fault;
  }
  return faults;
}

// The first key in the order the back end checks them (byte order: keys are ASCII or refused).
export function firstKey(faults: Readonly<Record<string, string>>): string | null {
  const keys = Object.keys(faults).sort();
  return keys.length ? keys[0] : null;
}

// The key a refusal of the back end names, or null for any other failure.
export function refusedKey(text: string): string | null {
  return text.startsWith(UNSAFE_ENTRY) ? text.slice(UNSAFE_ENTRY.length) : null;
}
