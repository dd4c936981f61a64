// What an interrupted restore left that no screen has shown yet (a journal set aside, its old world
// kept under a staged name), said on the server's overview. The back end gives each report once;
// it is kept here until the user has read it, also across a tab change.

import { useEffect, useState } from 'react';
import { Button } from '../../components/ui';
import { Warning } from '../../components/notes';
import { api } from '../../lib/api';

const shown = new Map<string, string>();

// Keyed by the server, so another server's overview starts from its own notice.
export function RecoveryNotice({ serverId }: { serverId: string }) {
  const [text, setText] = useState<string | null>(() => shown.get(serverId) ?? null);
  useEffect(() => {
    let current = true;
    api.restoreRecoveryNotice(serverId).then((notice) => {
      if (!notice) return;
      // Taken from the back end now: kept even when the view has gone meanwhile.
      const joined = shown.has(serverId) ? `${shown.get(serverId)}\n${notice}` : notice;
      shown.set(serverId, joined);
      if (current) setText(joined);
    }, () => {});
    return () => {
      current = false;
    };
  }, [serverId]);
  if (!text) return null;
  const dismiss = () => {
    shown.delete(serverId);
    setText(null);
  };
  return (
    <Warning testId="recovery-notice" className="flex items-start justify-between gap-3">
      <p className="whitespace-pre-line">{text}</p>
      <Button onClick={dismiss}>확인</Button>
    </Warning>
  );
}
