// The desktop shell's object in the page. When it is absent the page is open in an ordinary browser
// and runs its preview; the check is made on every use, so a bridge injected before the page's
// scripts (as the end-to-end harness does) is always seen.

export type Unlisten = () => void;

export interface CloseRequestEvent {
  // Holds the window's close back; the page then decides what happens.
  preventDefault(): void;
}

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
  // The feed document the offer came from.
  rawJson?: unknown;
}

export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface QuellorinBridge {
  // Resolves with the command's reply; rejects with the back end's error text.
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // The same with the arguments as a JSON text the page made, given in pieces (see argsJson).
  invokeJson(command: string, argsJson: readonly string[]): Promise<unknown>;
  // The handler receives the event's payload.
  // Hands a file's bytes to the back end (the app's page only, up to the JAR size limit); resolves
  // with the path of the back end's own file, which the command that takes it removes when it ends.
  upload(file: Blob): Promise<string>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  onCloseRequested(handler: (event: CloseRequestEvent) => void | Promise<void>): Promise<Unlisten>;
  appVersion(): Promise<string>;
  relaunch(): Promise<void>;
  updater: {
    check(options?: { timeout?: number }): Promise<UpdateInfo | null>;
    download(onEvent: (event: UpdateDownloadEvent) => void, options?: { timeout?: number }): Promise<void>;
    install(): Promise<void>;
    close(): Promise<void>;
  };
}

declare global {
  interface Window {
    __QUELLORIN__?: QuellorinBridge;
  }
}

export function desktopBridge(): QuellorinBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUELLORIN__;
}

// For callers that have no preview: without the shell the call fails like an unreachable bridge.
export async function invokeBridge(command: string, args: Record<string, unknown>): Promise<unknown> {
  const bridge = desktopBridge();
  if (!bridge) throw new Error(`Quellorin bridge unavailable: cannot invoke ${command}`);
  return bridge.invoke(command, args);
}
