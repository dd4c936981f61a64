// A whole number typed into a field, checked by the page itself: the engine's own range and step
// checks speak English ("Value must be less than or equal to 65535") and refuse values nothing on
// screen explains, so the fields are plain text and say in Korean what they take.

export interface WholeNumberBounds {
  min: number;
  max?: number;
  // Written after each bound in the message ("MB").
  unit?: string;
}

export function wholeNumberRangeText({ min, max, unit = '' }: WholeNumberBounds): string {
  return max === undefined
    ? `${min}${unit} 이상의 정수로 입력해 주세요.`
    : `${min}${unit}부터 ${max}${unit} 사이의 정수로 입력해 주세요.`;
}

export const EMPTY_NUMBER_TEXT = '값을 입력해 주세요.';

export type WholeNumberReading = { value: number; error: null } | { value: null; error: string };

export function readWholeNumber(text: string, bounds: WholeNumberBounds): WholeNumberReading {
  const typed = text.trim();
  if (typed === '') return { value: null, error: EMPTY_NUMBER_TEXT };
  const value = /^-?\d{1,15}$/.test(typed) ? Number(typed) : NaN;
  if (!Number.isSafeInteger(value) || value < bounds.min || (bounds.max !== undefined && value > bounds.max)) {
    return { value: null, error: wholeNumberRangeText(bounds) };
  }
  return { value, error: null };
}

// The message for a number already held by a form (NaN when its text was not a number).
export function wholeNumberError(value: number, bounds: WholeNumberBounds): string | null {
  if (!Number.isSafeInteger(value)) return wholeNumberRangeText(bounds);
  return readWholeNumber(String(value), bounds).error;
}

// What a number field hands its form for its text: the number, or NaN while the field shows its
// error. The form then holds only a number the field shows, never the last one it took (a partial
// "9999" on the way to "99999", or the 1024 before a typed "0").
export const heldNumber = (text: string, bounds: WholeNumberBounds): number => readWholeNumber(text, bounds).value ?? NaN;

// The text a field shows once its form holds `held`: a number set from elsewhere (a slider, a
// reload, a save's reply) replaces the text; the field's own text stays while it reads as that
// number, or while the form holds none (the text then shows its error).
export function shownText(shown: string, held: number, bounds: WholeNumberBounds): string {
  if (!Number.isSafeInteger(held)) return shown;
  return readWholeNumber(shown, bounds).value === held ? shown : String(held);
}
