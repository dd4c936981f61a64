// Command arguments as JSON text, made by the page itself when they hold a file's contents. A
// Uint8Array goes as the array of its byte values: the very text JSON.stringify gives for
// Array.from(bytes), but written from a table of the 256 byte texts a slice at a time, with a pause
// for the page between slices. A 50 MB file then never becomes an array of 50 million numbers, and
// the page keeps answering while its text is made. The text stays in pieces (one per slice), which
// the bridge sends as they are: joining 180 MB of text would hold the page for a second.

const SLICE_BYTES = 1 << 19;

// "0," … "255," as ASCII, four places per byte value, and how many of them each uses.
const BYTE_TEXTS = new Uint8Array(256 * 4);
const BYTE_TEXT_LENGTHS = new Uint8Array(256);
for (let value = 0; value < 256; value++) {
  const text = `${value},`;
  BYTE_TEXT_LENGTHS[value] = text.length;
  for (let i = 0; i < text.length; i++) BYTE_TEXTS[value * 4 + i] = text.charCodeAt(i);
}

export type Pause = () => Promise<void>;

// Lets the page's timers, input and rendering run.
export const nextTask: Pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// The JSON array of the byte values in pieces, as JSON.stringify(Array.from(bytes)) writes it.
export async function byteArrayJson(bytes: Uint8Array, pause: Pause = nextTask): Promise<string[]> {
  if (bytes.length === 0) return ['[]'];
  const pieces = ['['];
  const out = new Uint8Array(Math.min(bytes.length, SLICE_BYTES) * 4);
  // The text is ASCII, which this decoder (windows-1252) turns into a string fastest.
  const decoder = new TextDecoder('latin1');
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    if (start > 0) await pause();
    const end = Math.min(bytes.length, start + SLICE_BYTES);
    let length = 0;
    for (let i = start; i < end; i++) {
      const value = bytes[i];
      const at = value << 2;
      // Four places are always written; the next value's text overwrites what is not its own.
      out[length] = BYTE_TEXTS[at];
      out[length + 1] = BYTE_TEXTS[at + 1];
      out[length + 2] = BYTE_TEXTS[at + 2];
      out[length + 3] = BYTE_TEXTS[at + 3];
      length += BYTE_TEXT_LENGTHS[value];
    }
    // The last value has no comma after it.
    pieces.push(decoder.decode(out.subarray(0, end === bytes.length ? length - 1 : length)));
  }
  pieces.push(']');
  return pieces;
}

// Whether the arguments hold a Uint8Array anywhere.
export function holdsBytes(value: unknown): boolean {
  if (value instanceof Uint8Array) return true;
  if (Array.isArray(value)) return value.some(holdsBytes);
  if (value !== null && typeof value === 'object') return Object.values(value).some(holdsBytes);
  return false;
}

// The arguments as JSON.stringify writes them, with each Uint8Array as the array of its values; the
// text is the pieces joined.
export async function argsJson(args: unknown, pause: Pause = nextTask): Promise<string[]> {
  const found: Uint8Array[] = [];
  // A stand-in string for each byte array; the random part keeps it apart from the page's texts.
  const mark = `\u0000bytes-${Math.random().toString(36).slice(2)}-`;
  const text = JSON.stringify(args ?? {}, (_key, value: unknown) =>
    value instanceof Uint8Array ? `${mark}${found.push(value) - 1}` : value);
  if (found.length === 0) return [text];
  // JSON.stringify visits values in the order it writes them: the stand-ins follow one another.
  const pieces: string[] = [];
  let from = 0;
  for (let index = 0; index < found.length; index++) {
    const standIn = JSON.stringify(`${mark}${index}`);
    const at = text.indexOf(standIn, from);
    pieces.push(text.slice(from, at), ...(await byteArrayJson(found[index], pause)));
    from = at + standIn.length;
  }
  pieces.push(text.slice(from));
  return pieces;
}
