// The result strip's colour says how the call went, never which words its text holds: red for a
// call that failed, green for one that succeeded, amber for the screen's own warnings (a refusal
// before any call, a check that found nothing to use). A strip about another server than the
// selected one names it.

import type { StripChoice, StripTone } from '../../components/notes';
import { failureText } from '../../lib/errors';
import { aboutServer } from '../../lib/format';

export interface StripMessage {
  text: string;
  tone: StripTone;
  // Repeats a failed start, stop or restart.
  retry?: () => void;
  // What the strip waits for the user to choose (a start held back by a port another program holds).
  choices?: readonly StripChoice[];
  // The server whose started run the strip reported, while that report stands.
  runOf?: string;
  // The tab whose work the strip reports; it goes when the user opens another tab.
  tab?: string;
  // Shown on the overview tab only (a request that went well: the other tabs show its effect),
  // and kept while another tab is open.
  overviewOnly?: boolean;
  // The server the strip is about when its text does not name it (a card's action, a removal):
  // under another server's header it is named.
  about?: { id: string; name: string };
}

// The strip as it reads under the header of the selected server.
export const shownStripText = (strip: StripMessage, selectedId: string | null) =>
  strip.about && strip.about.id !== selectedId ? aboutServer(strip.about.name, strip.text) : strip.text;

// The strip of a server whose text does not name it.
export const about = (server: { id: string; name: string }, message: StripMessage): StripMessage =>
  ({ ...message, about: { id: server.id, name: server.name } });

// Whether the strip shows on the open tab.
export const stripShownOn = (strip: StripMessage, tab: string) =>
  strip.tab !== undefined ? strip.tab === tab : !strip.overviewOnly || tab === 'overview';

// What a tab hands the strip: a bare text is a call that succeeded.
export type Report = (message: string | StripMessage) => void;

export const stripMessage = (message: string | StripMessage): StripMessage =>
  typeof message === 'string' ? { text: message, tone: 'green' } : message;

// A call that failed: its error text, or the screen's own when it has none.
export function failure(reason: unknown, fallback: string, retry?: () => void): StripMessage {
  return { text: failureText(reason, fallback), tone: 'red', retry };
}

export const caution = (text: string): StripMessage => ({ text, tone: 'amber' });

// A save the screen refuses for the same reason the back end would: red, as the back end's refusal is.
export const refused = (text: string): StripMessage => ({ text, tone: 'red' });
