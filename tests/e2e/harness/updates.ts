// Self-update fixtures: the test build of the headless driver (its feed on a fixed loopback port,
// its own minisign key, both made by the build), a copy of it that an install may replace, and
// packages signed with that key for a feed document.

import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BUILD_DIR } from './paths';

export const UPDATE_TEST_DIR = path.join(BUILD_DIR, 'update-test');
export const UPDATE_TEST_DRIVER = path.join(BUILD_DIR, 'tests', 'quellorin-headless-update-test');

export function updateFeedPort(): number {
  return Number(readFileSync(path.join(UPDATE_TEST_DIR, 'feed-port'), 'utf8').trim());
}

// A copy of the test driver in a folder of its own, as the program file an install replaces.
export function driverCopy(): string {
  const folder = mkdtempSync(path.join(tmpdir(), 'quellorin-e2e-app-'));
  const program = path.join(folder, 'quellorin-headless');
  copyFileSync(UPDATE_TEST_DRIVER, program);
  return program;
}

// The base64 of the .minisig text of `file`, its trusted comment naming `version`.
export function signPackage(file: string, version: string): string {
  execFileSync('minisign', ['-S', '-s', path.join(UPDATE_TEST_DIR, 'minisign.key'), '-m', file, '-x', `${file}.minisig`,
    '-t', `version:${version}`], { stdio: 'pipe' });
  return readFileSync(`${file}.minisig`).toString('base64');
}

export function feedDocument(version: string, url: string, signature: string, size: number, notes: string): string {
  return JSON.stringify({
    version, notes, pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url, signature, size } },
  });
}
