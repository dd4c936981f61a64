import type { MapPluginStatus } from './types';

// The map plugin's status before the back end has said anything of it (or in the browser preview,
// where it says nothing): not installed, on its default port, with `message` saying why.
export function unknownMapStatus(message: string): MapPluginStatus {
  return {
    installed: false,
    supportedServer: true,
    kind: 'none',
    pluginName: null,
    pluginFile: null,
    configPath: null,
    port: 8124,
    enabled: true,
    localUrl: 'http://127.0.0.1:8124/',
    lanUrl: 'http://127.0.0.1:8124/',
    message,
  };
}
