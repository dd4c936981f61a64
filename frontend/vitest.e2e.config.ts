import { createRequire } from 'node:module';
import { defineConfig } from 'vitest/config';

// The tests live in tests/e2e at the top of the tree; their packages are the front end's.
const require = createRequire(import.meta.url);

export default defineConfig({
  resolve: {
    alias: { 'playwright-core': require.resolve('playwright-core') },
  },
  test: {
    dir: '../tests/e2e',
    include: ['**/*.test.ts'],
    setupFiles: ['../tests/e2e/setup.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // One browser at a time keeps a 2-core machine responsive.
    fileParallelism: false,
  },
});
