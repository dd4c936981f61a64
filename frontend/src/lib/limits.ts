// Bounds that more than one screen keeps: the RAM a server takes, on the creation form and in the
// server's settings alike.

import { wholeNumberError, type WholeNumberBounds } from './wholeNumber';

export const RAM_MIN_MB = 1024;
export const RAM_MAX_MB = 32768;
export const RAM_STEP_MB = 512;
// The slider moves in steps of RAM_STEP_MB; a typed amount may be any whole number of MB.
export const RAM_BOUNDS: WholeNumberBounds = { min: RAM_MIN_MB, max: RAM_MAX_MB, unit: 'MB' };

// The port a new server is made with (the creation form and the modpack dialog).
export const NEW_SERVER_PORT_BOUNDS: WholeNumberBounds = { min: 1024, max: 65535 };

// The first refusal of a new server's port and RAM, each named by its field, or null.
export function newServerNumbersRefusal(form: { port: number; ramMb: number }): string | null {
  const port = wholeNumberError(form.port, NEW_SERVER_PORT_BOUNDS);
  if (port) return `서버 포트: ${port}`;
  const ram = wholeNumberError(form.ramMb, RAM_BOUNDS);
  return ram ? `RAM 설정: ${ram}` : null;
}

// A new server's folder is named after the server (the servers folder, then the name), and Linux
// takes a file name of at most 255 bytes; the back end may add "(20250101-000000)" to tell it from
// a folder already there. Characters past U+FFFF are left out of the folder name.
export const FOLDER_NAME_MAX_BYTES = 255 - '(20250101-000000)'.length;
export const NAME_TOO_LONG =
  `서버 이름이 너무 깁니다. 서버 폴더 이름으로도 쓰이므로 한글 ${Math.floor(FOLDER_NAME_MAX_BYTES / 3)}자(영문 ${FOLDER_NAME_MAX_BYTES}자) 이내로 줄여 주세요.`;

export function folderNameBytes(name: string): number {
  const kept = [...name.trim()].filter((character) => character.codePointAt(0)! <= 0xffff).join('');
  return new TextEncoder().encode(kept).length;
}

// Null when a server of this name can have its own folder.
export const serverNameRefusal = (name: string): string | null =>
  folderNameBytes(name) > FOLDER_NAME_MAX_BYTES ? NAME_TOO_LONG : null;
