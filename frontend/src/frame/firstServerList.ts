// The frame's first server list is asked for as soon as the page's script runs, before the first
// render: the back end reads the registry while the screen is being built, and the frame's first
// load takes this answer instead of asking a second time. Imported first by main.tsx, so the call
// goes out before the rest of the page's modules are parsed and evaluated.

import { api } from '../lib/api';
import type { ServerInstance } from '../lib/types';

let first: Promise<ServerInstance[]> | null = api.listServers();
// Until the frame takes it, a failure is no unhandled rejection; the frame's load still hears it.
first.catch(() => {});

// The list asked for at start, handed out once; null afterwards.
export function takeFirstServerList(): Promise<ServerInstance[]> | null {
  const taken = first;
  first = null;
  return taken;
}
