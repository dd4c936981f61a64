import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const FRONTEND_DIST = path.join(REPO_ROOT, 'frontend', 'dist');
// scripts/test passes its build folder on; by hand the default one is used.
export const BUILD_DIR = path.resolve(REPO_ROOT, process.env.QUELLORIN_BUILD_DIR ?? 'build');
export const ARTIFACTS_DIR = path.join(BUILD_DIR, 'test-artifacts');
export const HEADLESS_DRIVER = path.join(BUILD_DIR, 'quellorin-headless');
export const CHROMIUM = process.env.QUELLORIN_CHROMIUM ?? '/usr/bin/chromium';
