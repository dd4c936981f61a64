import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

// The lint as it reads a planted file: the front end's own config, a file that is never written.
const eslint = new ESLint({ cwd: decodeURIComponent(new URL('..', import.meta.url).pathname) });

async function refusedImports(filePath: string, from: string): Promise<number> {
  const [result] = await eslint.lintText(`export { value } from '${from}';\n`, { filePath });
  return result.messages.filter((message) => message.ruleId === 'no-restricted-imports').length;
}

describe('a page imports no other page', () => {
  it.each([
    ['src/pages/market/planted.ts', '../servers/contentRules', 1],
    ['src/pages/market/planted.ts', '../../pages/servers/contentRules', 1],
    ['src/pages/dashboard/planted.tsx', '../Placeholder', 1],
    ['src/pages/market/planted.ts', './marketRules', 0],
    ['src/pages/market/planted.ts', '../../lib/format', 0],
    ['src/pages/market/planted.ts', '../../components/ui', 0],
    ['src/frame/planted.ts', '../pages/servers/serverActions', 0],
  ])('%s importing %s: %i refused', async (filePath, from, refused) => {
    expect(await refusedImports(filePath, from)).toBe(refused);
  });
});
