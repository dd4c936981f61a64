import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';

// The addresses the page shows in its browser preview; the program's build passes its own settings
// through the environment, with the same names and defaults as its CMake cache values.
function setting(name: string, fallback: string): string {
  const value = process.env[name]?.trim();
  return JSON.stringify(value ? value.replace(/\/+$/, '') : fallback);
}

// The program's version has one source, the project line of CMakeLists.txt: the program's build
// passes it on through the environment, and the browser preview and the unit tests read that line.
function programVersion(): string {
  const passed = process.env.QUELLORIN_VERSION?.trim();
  if (passed) return JSON.stringify(passed);
  const project = readFileSync(fileURLToPath(new URL('../CMakeLists.txt', import.meta.url)), 'utf8');
  const version = /^project\(Quellorin VERSION (\S+)/m.exec(project)?.[1];
  if (!version) throw new Error('CMakeLists.txt names no version of Quellorin');
  return JSON.stringify(version);
}

// The page's entry (main.tsx) stays small so that it sends the first command at once; the frame
// (mount.tsx) is a second entry whose module script follows it in the page, fetched at the same
// time and run after it.
function frameScript(): Plugin {
  return {
    name: 'quellorin-frame-script',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        const chunk = Object.values(context.bundle ?? {}).find(
          (file) => file.type === 'chunk' && file.isEntry && file.name === 'mount',
        );
        if (!chunk) throw new Error('the frame chunk (mount) is missing from the build');
        return [{ tag: 'script', attrs: { type: 'module', crossorigin: true, src: `./${chunk.fileName}` }, injectTo: 'head' }];
      },
    },
  };
}

export default defineConfig({
  // The page is served from a custom URI scheme, so every asset reference stays relative.
  base: './',
  plugins: [react(), tailwindcss(), frameScript()],
  define: {
    __QUELLORIN_VERSION__: programVersion(),
    __QUELLORIN_PRODUCT_URL__: setting('QUELLORIN_PRODUCT_URL', 'https://quellorin.app'),
    __QUELLORIN_UPDATE_HOST__: setting('QUELLORIN_UPDATE_HOST', 'https://quellorin.app'),
    __QUELLORIN_DISCORD_URL__: setting('QUELLORIN_DISCORD_URL', 'https://discord.gg/quellorin'),
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    // The shell stores every file brotli-compressed, so a separate gzip size report is noise.
    reportCompressedSize: false,
    rollupOptions: { input: { index: 'index.html', mount: 'src/mount.tsx' } },
    // The web view fetches a preloaded module a second time instead of reusing it, so the page
    // gets no preload links: its module scripts fetch their few chunks in parallel anyway.
    modulePreload: false,
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    // Some rule tests do real work (a 1.3 MB argument list, for one) that takes a few seconds on a
    // loaded machine; the default 5 s would fail them there without anything being wrong.
    testTimeout: 60_000,
  },
});
