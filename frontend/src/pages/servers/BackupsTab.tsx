import { useEffect, useMemo } from 'react';
import { Badge, Button } from '../../components/ui';
import { EntryList, ROW } from '../../components/EntryList';
import { Panel } from '../../components/Panel';
import { Warning } from '../../components/notes';
import { ask } from '../../frame/questions';
import { api } from '../../lib/api';
import { backupKindText } from '../../lib/backups';
import { formatBytes, formatDateTime } from '../../lib/format';
import type { BackupEntry, ServerInstance } from '../../lib/types';
import { useLatestValue } from '../../lib/latestValue';
import {
  BACKUPS_WHILE_RUNNING, backupKindsFor, backupLabel, backupMadeText, backupsAllowed, backupsNewestFirst,
  isSafetyCopy, restoredText, restoreQuestion,
} from './backupRules';
import type { ServerScreen } from './useServerScreen';
import { failure, type Report } from './stripTone';

function loadBackups(serverId: string, screen: ServerScreen, report: Report) {
  return screen.run('backups', () => api.listBackups(serverId), (backups) => {
    screen.update((state) => ({ ...state, backups: Array.isArray(backups) ? backups : [] }));
  }, (reason) => report(failure(reason, '백업 목록을 불러오지 못했습니다.')));
}

export function BackupsTab({ server, screen, report, actionBusy }: {
  server: ServerInstance;
  screen: ServerScreen;
  report: Report;
  actionBusy: boolean;
}) {
  const loads = useLatestValue({ screen, report });
  // The list is read whenever the tab opens, so the backups already there (and their restore) show.
  useEffect(() => {
    void loadBackups(server.id, loads.current.screen, loads.current.report);
  }, [server.id, loads]);

  const creating = screen.busy.has('backup-create');
  const restoring = screen.busy.has('backup-restore');

  const create = (kind: string) =>
    void screen.run('backup-create', () => api.createBackup(server.id, kind), (entry) => {
      report(backupMadeText(server.name, entry?.kind ?? kind));
      void loadBackups(server.id, screen, report);
    }, (reason) => report(failure(reason, '백업을 만들지 못했습니다.', () => void loadBackups(server.id, screen, report))));

  const restore = async (backup: BackupEntry) => {
    const text = restoreQuestion(server.name, backupLabel(backup), backup.createdAt);
    if (!(await ask({ text, confirmLabel: '복원', destructive: true }))) return;
    void screen.run('backup-restore', () => api.restoreBackup(server.id, backup.id), () => {
      report(restoredText(server.name));
      void loadBackups(server.id, screen, report);
    }, (reason) => report(failure(reason, '백업을 복원하지 못했습니다.')));
  };

  const allowed = backupsAllowed(server.status, actionBusy) && !restoring && !creating;
  // Said once, above the buttons it disables in both panels.
  const running = !backupsAllowed(server.status, false);
  const backups = useMemo(() => backupsNewestFirst(screen.state.backups), [screen.state.backups]);
  return (
    <div className="flex flex-col gap-3">
      {running && <Warning testId="backups-blocked">{BACKUPS_WHILE_RUNNING}</Warning>}
      <Panel title="백업 만들기">
        <div className="flex flex-wrap gap-2">
          {backupKindsFor(server.core).map((kind) => (
            <Button key={kind} disabled={!allowed} onClick={() => create(kind)}>
              {backupKindText(kind)}
            </Button>
          ))}
        </div>
      </Panel>
      <Panel title="백업 목록">
        <EntryList label="백업 목록" empty="백업이 없습니다." items={backups} rowKey={(backup) => backup.path}>
          {(backup) => (
            <li className={ROW} data-backup={backup.id}>
              <Badge tone={isSafetyCopy(backup) ? 'zinc' : 'blue'}>{backupLabel(backup)}</Badge>
              <span data-testid="backup-time">{formatDateTime(backup.createdAt)}</span>
              <span className="min-w-0 flex-1 break-all font-mono text-xs text-text-muted">{backup.path}</span>
              <span className="text-text-muted">{formatBytes(backup.sizeBytes)}</span>
              <Button disabled={!allowed} onClick={() => restore(backup)}>
                복원
              </Button>
            </li>
          )}
        </EntryList>
      </Panel>
    </div>
  );
}
