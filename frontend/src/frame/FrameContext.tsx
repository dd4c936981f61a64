import { createContext, useContext } from 'react';
import type { ServerInstance } from '../lib/types';
import type { Question } from './questions';
import type { NoticeTopic, Toast } from './messages';
import type { Location, PageId, ServerTab } from './navigation';

// What the frame hands to every screen.
export interface Frame {
  servers: ServerInstance[];
  serversLoaded: boolean;
  reloadServers(): Promise<void>;
  location: Location;
  // `serverId`: the server the page opens on (the core tool's), when one was in view.
  navigate(page: PageId, serverId?: string): void;
  openServer(serverId: string, tab?: ServerTab): void;
  openAutomation(serverId?: string): void;
  // The servers screen reports unsaved server settings, so leaving it can ask first.
  setServerSettingsDirty(dirty: boolean): void;
  // A screen with work under way asks this before another page opens; null lets it go.
  setLeaveQuestion(question: Question | null): void;
  // Grows with every schedule event, so schedule views know to reload.
  scheduleRefresh: number;
  // A new notice replaces the one shown; with a topic, null takes down that topic's notice only.
  showNotice(text: string | null, topic?: NoticeTopic): void;
  showToast(toast: Toast): void;
  openDiscordCommunity(): void;
}

export const FrameContext = createContext<Frame | null>(null);

export function useFrame(): Frame {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error('useFrame outside the frame');
  return frame;
}
