// The front end's lint: typescript-eslint's recommended rules, and React's rules of hooks with the
// React Compiler's checks. An effect whose dependency list leaves something out on purpose, or
// that sets state on purpose, says so where it does with the reason. A page imports no other
// page: what two pages share lives in components/ or lib/.
import { readdirSync } from 'node:fs';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Every page under src/pages: a folder, or a file at the folder's top.
const PAGES = readdirSync(new URL('./src/pages', import.meta.url), { withFileTypes: true })
  .map((entry) => (entry.isDirectory() ? entry.name : entry.name.replace(/\.[^.]+$/, '')));

const escaped = (name) => name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A relative import that climbs out of the page's folder and lands in another page's.
const otherPages = (page) => ({
  files: [`src/pages/${page}/**`],
  rules: {
    'no-restricted-imports': ['error', {
      patterns: [{
        regex: `^(\\.\\./)+(pages/)?(${PAGES.filter((other) => other !== page).map(escaped).join('|')})(/|$)`,
        message: 'A page imports no other page: move what they share to components/ or lib/.',
      }],
    }],
  },
});

export default defineConfig(
  { ignores: ['dist'] },
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    rules: {
      // A hook whose dependencies are not checked is a fault, not a hint.
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  ...PAGES.map(otherPages),
);
