import { describe, expect, it } from 'vitest';
import { readWholeNumber } from './wholeNumber';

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
