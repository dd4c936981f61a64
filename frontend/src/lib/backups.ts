// A restore's safety copy lies in backups/pre-restore; the listing gives it the kind "full", but
// the user did not make it. The backups tab labels it apart and the dashboard leaves it out.
export const isSafetyCopy = (backup: { path: string }) => /[\\/]pre-restore[\\/][^\\/]+$/.test(backup.path);
