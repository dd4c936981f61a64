// The colour of the detail area's result strip follows its text.

export type StripTone = 'red' | 'amber' | 'green';

const FAILURE_WORDS = ['실패', '오류', '못했습니다'];
const CAUTION_WORDS = ['먼저', '수 없습니다', '취소', '완전히'];

export function stripTone(text: string): StripTone {
  if (FAILURE_WORDS.some((word) => text.includes(word))) return 'red';
  if (CAUTION_WORDS.some((word) => text.includes(word))) return 'amber';
  return 'green';
}
