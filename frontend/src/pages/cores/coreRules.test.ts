import { describe, expect, it } from 'vitest';
import { findCore } from '../../lib/cores';
import { enabledCoreActions } from './coreRules';

describe('core tool buttons', () => {
  it('follow the core, the server state and the busy flag', () => {
    const cases: [string, string, boolean, Record<string, boolean>][] = [
      ['paper', 'stopped', false, { download: true, check: true, update: true, rollback: true }],
      ['paper', 'running', false, { download: false, check: true, update: false, rollback: false }],
      ['paper', 'starting', false, { download: false, check: true, update: false, rollback: false }],
      ['paper', 'error', false, { download: true, check: true, update: true, rollback: true }],
      ['forge', 'stopped', false, { download: true, check: false, update: false, rollback: true }],
      ['custom', 'stopped', false, { download: true, check: false, update: false, rollback: true }],
      ['paper', 'stopped', true, { download: false, check: false, update: false, rollback: false }],
    ];
    for (const [core, status, busy, expected] of cases) {
      expect(enabledCoreActions(findCore(core), status, busy), `${core} ${status} ${busy}`).toEqual(expected);
    }
    expect(enabledCoreActions(undefined, 'stopped', false).update).toBe(false);
  });
});
