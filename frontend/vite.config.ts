import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The addresses the page shows in its browser preview; the program's build passes its own settings
// through the environment, with the same names and defaults as its CMake cache values.
function setting(name: string, fallback: string): string {
  const value = process.env[name]?.trim();
  return JSON.stringify(value ? value.replace(/\/+$/, '') : fallback);
}

export default defineConfig({
  // The page is served from a custom URI scheme, so every asset reference stays relative.
  base: './',
  plugins: [react(), tailwindcss()],
  define: {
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
  },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
