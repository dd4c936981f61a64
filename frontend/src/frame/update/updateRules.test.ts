import { describe, expect, it } from 'vitest';
import {
  automaticCheckDue, compareStrictVersions, formatUpdateBytes, mapUpdateError, noteLines, offeredSize, parsePreferences,
  progressPercent,
} from './updateRules';

describe('update rules', () => {
  it('reads preferences field by field, defaults for wrong types and unreadable JSON', () => {
    expect(parsePreferences(null)).toEqual({ autoCheckEnabled: true, lastCheckedAt: null, skippedVersion: null });
    expect(parsePreferences('{oops')).toEqual({ autoCheckEnabled: true, lastCheckedAt: null, skippedVersion: null });
    expect(parsePreferences('[1]')).toEqual({ autoCheckEnabled: true, lastCheckedAt: null, skippedVersion: null });
    expect(parsePreferences('{"autoCheckEnabled":"no","lastCheckedAt":5,"skippedVersion":"2.3.0"}')).toEqual({
      autoCheckEnabled: true, lastCheckedAt: null, skippedVersion: '2.3.0',
    });
    expect(parsePreferences('{"autoCheckEnabled":false,"lastCheckedAt":"2026-01-01T00:00:00Z"}')).toEqual({
      autoCheckEnabled: false, lastCheckedAt: '2026-01-01T00:00:00Z', skippedVersion: null,
    });
  });

  it('compares strict x.y.z versions only', () => {
    const cases: [string, string, number | null][] = [
      ['2.2.10', '2.2.9', 1], ['2.3.0', '2.2.2', 1], [' 2.2.2 ', '2.2.2', 0], ['2.2.1', '2.2.2', -1],
      ['2.3.0-beta', '2.2.2', null], ['2.3', '2.2.2', null], ['v2.3.0', '2.2.2', null], ['2.3.0', 'dev', null],
    ];
    for (const [offered, current, expected] of cases) expect(compareStrictVersions(offered, current)).toBe(expected);
  });

  it('runs the automatic check once a day', () => {
    const now = Date.parse('2026-12-16T12:00:00Z');
    const base = { autoCheckEnabled: true, skippedVersion: null };
    expect(automaticCheckDue({ ...base, lastCheckedAt: null }, now)).toBe(true);
    expect(automaticCheckDue({ ...base, lastCheckedAt: 'garbage' }, now)).toBe(true);
    expect(automaticCheckDue({ ...base, lastCheckedAt: '2026-12-15T12:00:00.001Z' }, now)).toBe(false);
    expect(automaticCheckDue({ ...base, lastCheckedAt: '2026-12-15T12:00:00Z' }, now)).toBe(true);
    expect(automaticCheckDue({ ...base, autoCheckEnabled: false, lastCheckedAt: null }, now)).toBe(false);
  });

  it('takes the size from the feed, then from the platform entry, and computes progress', () => {
    expect(offeredSize({ size: 10, platforms: { 'linux-x86_64': { size: 20 } } })).toBe(10);
    expect(offeredSize({ size: -1, platforms: { 'linux-x86_64': { size: 20 } } })).toBe(20);
    expect(offeredSize({ size: Infinity, platforms: { 'linux-x86_64': { size: '20' } } })).toBeNull();
    expect(offeredSize(undefined)).toBeNull();
    expect(progressPercent(50, 200)).toBe(25);
    expect(progressPercent(300, 200)).toBe(100);
    expect(progressPercent(5, null)).toBeNull();
    expect(progressPercent(5, 0)).toBeNull();
    expect(formatUpdateBytes(0)).toBe('0 B');
    expect(formatUpdateBytes(1023)).toBe('1023 B');
    expect(formatUpdateBytes(1536)).toBe('1.5 KB');
    expect(formatUpdateBytes(100 * 1024 * 1024)).toBe('100.0 MB');
    expect(formatUpdateBytes(3 * 1024 ** 3)).toBe('3.0 GB');
  });

  it('maps failure texts, first match wins', () => {
    const cases: [string, string][] = [
      ['the update signature check failed', '업데이트 서명이 올바르지 않아 설치를 중단했습니다. 기존 앱과 서버 파일은 변경되지 않았습니다.'],
      ['Public Key is not configured', '업데이트 서명이 올바르지 않아 설치를 중단했습니다. 기존 앱과 서버 파일은 변경되지 않았습니다.'],
      ['the update feed is not valid json: x', '업데이트 서버의 응답 형식이 올바르지 않습니다. 잠시 후 다시 확인해 주세요.'],
      ['no package for the target platform', '현재 시스템 아키텍처를 지원하는 업데이트 파일을 찾지 못했습니다.'],
      ['failed to connect to the update server', '인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.'],
      // The feed's address ends in ".json" and a signature's in ".minisig": only what failed counts.
      ['failed to connect to the update server for the update feed: error sending request for url (https://quellorin.example/updates/stable/latest.json)',
        '인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.'],
      ['HTTP status client error (404 Not Found) for url (https://quellorin.example/minisign/app.AppImage.minisig) while fetching',
        '인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.'],
      ['the update feed is not valid json at http://127.0.0.1:9/updates/stable/latest.json',
        '업데이트 서버의 응답 형식이 올바르지 않습니다. 잠시 후 다시 확인해 주세요.'],
      ['operation timed out', '인터넷 또는 업데이트 서버에 연결하지 못했습니다. 앱과 서버는 계속 정상적으로 사용할 수 있습니다.'],
      ['released while it downloaded (cancelled)', '사용자가 Quellorin 앱 업데이트를 취소했습니다.'],
      ['portable', '포터블판에서는 앱 안에서 업데이트를 설치할 수 없습니다.'],
      ['signature json', '업데이트 서명이 올바르지 않아 설치를 중단했습니다. 기존 앱과 서버 파일은 변경되지 않았습니다.'],
      ['실행 중인 서버가 있어 업데이트 설치를 시작할 수 없습니다.', '실행 중인 서버가 있어 업데이트 설치를 시작할 수 없습니다.'],
      ['', 'Quellorin 앱 업데이트 중 알 수 없는 오류가 발생했습니다.'],
    ];
    for (const [text, shown] of cases) expect(mapUpdateError(text)).toBe(shown);
  });

  it('renders notes as text lines: tags removed, headings and bullets', () => {
    expect(noteLines('<h2>## 새 기능</h2>\n\n - 빠른 <b>시작</b>\n* 백업 개선\n#### 네 개\n<script>alert(1)</script>끝\r\n   ')).toEqual([
      { kind: 'heading', text: '새 기능' },
      { kind: 'bullet', text: '빠른 시작' },
      { kind: 'bullet', text: '백업 개선' },
      { kind: 'text', text: '#### 네 개' },
      { kind: 'text', text: 'alert(1)끝' },
    ]);
    expect(noteLines('<p></p>')).toEqual([]);
  });
});
