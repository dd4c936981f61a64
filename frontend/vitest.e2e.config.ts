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
    // A browser, the driver and a server's JVM share a loaded 2-core machine in CI: a test waits
    // long for what it waits on (it costs nothing when the event comes), and expect.poll's own
    // default of one second would end a wait on a clock.
    testTimeout: 180_000,
    hookTimeout: 120_000,
    expect: { poll: { timeout: 30_000 } },
    // One browser at a time keeps a 2-core machine responsive.
    fileParallelism: false,
  },
});
