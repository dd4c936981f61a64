import { describe, expect, it } from 'vitest';
import { heldNumber, readWholeNumber, shownText } from './wholeNumber';

describe('a whole number typed into a field', () => {
  const ram = { min: 1024, max: 32768, unit: 'MB' };
  const range = '1024MB부터 32768MB 사이의 정수로 입력해 주세요.';
  it.each([
    ['1500', 1500, null],
    [' 2048 ', 2048, null],
    ['32768', 32768, null],
    ['', null, '값을 입력해 주세요.'],
    ['   ', null, '값을 입력해 주세요.'],
    ['1023', null, range],
    ['32769', null, range],
    ['4GB', null, range],
    ['2048.5', null, range],
    ['1e4', null, range],
    ['99999999999999999999', null, range],
  ])('%j', (text, value, error) => {
    expect(readWholeNumber(text, ram)).toEqual({ value, error });
  });

  it('says only the lower bound when there is no upper one, and takes negatives it allows', () => {
    expect(readWholeNumber('0', { min: 1 }).error).toBe('1 이상의 정수로 입력해 주세요.');
    expect(readWholeNumber('-1', { min: -1 })).toEqual({ value: -1, error: null });
  });
});

// A field shows what its form will save, or its error: never the last number it took.
describe('what a number field hands its form and what it shows', () => {
  const ram = { min: 1024, max: 32768, unit: 'MB' };
  it.each([
    // text typed, the number the form then holds (NaN: none, the field shows its error)
    ['9', NaN],            // a partial value on the way to 9999
    ['999', NaN],
    ['9999', 9999],
    ['99999', NaN],        // one key past it: not the 9999 before
    ['0', NaN],            // not the 1024 kept before
    ['', NaN],
    ['4GB', NaN],
    ['-', NaN],
    ['1500', 1500],
  ])('%j holds %d', (text, held) => {
    expect(heldNumber(text, ram)).toBe(held);
    expect(readWholeNumber(text, ram).error === null).toBe(!Number.isNaN(held));
  });

  it.each([
    // the text shown, the number the form holds now, the text the field then shows
    ['99999', NaN, '99999'],   // its own refused text stays, with its error
    ['0', NaN, '0'],
    ['', NaN, ''],
    ['02048', 2048, '02048'],  // reads as what is held
    ['99999', 2048, '2048'],   // the slider or a reload set a number: it replaces the text
    ['1500', 4096, '4096'],
  ])('shows %j holding %d as %j', (shown, held, text) => {
    expect(shownText(shown, held, ram)).toBe(text);
  });
});
