// The front end's lint: typescript-eslint's recommended rules, and React's rules of hooks with the
// React Compiler's checks. An effect whose dependency list leaves something out on purpose, or
// that sets state on purpose, says so where it does with the reason.
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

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
);
