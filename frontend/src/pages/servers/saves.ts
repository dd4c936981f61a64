// The two saves of the server's own settings, shared by the tabs that offer them.

import { api } from '../../lib/api';
import type { ServerInstance } from '../../lib/types';
import { refusedKey } from './propertyValues';
import { runtimeFault } from './settingsRules';
import { defaultProperties, overlay, savedCopy, withLoaded } from './screenState';
import type { ServerScreen } from './useServerScreen';
import { caution, failure, type Report } from './stripTone';

export interface SaveContext {
  server: ServerInstance;
  screen: ServerScreen;
  report: Report;
  reloadServers(): Promise<void>;
}

// Sends every key; only after the file was read, or the defaults would overwrite it. A refusal
// that names an entry also goes to `onRefused` with that key.
export function saveProperties(
  { server, screen, report, reloadServers }: SaveContext,
  onRefused?: (key: string, text: string) => void,
): Promise<void> {
  const sent = { ...screen.state.documents.properties };
  // The file read back after the save: a typed escape ("\u00A7") shows as the character the
  // server reads, not as typed. When it cannot be read, what was sent stands as saved.
  const saveAndReadBack = async () => {
    await api.saveServerProperties(server.id, sent);
    return api.readServerProperties(server.id).catch(() => null);
  };
  return screen.run('properties', saveAndReadBack, (read) => {
    screen.update((state) =>
      read ? withLoaded(state, 'properties', overlay(defaultProperties(server), read))
        : { ...state, saved: { ...state.saved, properties: savedCopy(sent) } });
    report('server.properties를 저장했습니다. 실행 중인 서버는 재시작 후 반영됩니다.');
    void reloadServers();
  }, (reason) => {
    const message = failure(reason, '프로퍼티 저장에 실패했습니다.');
    report(message);
    const key = refusedKey(message.text);
    if (key !== null) onRefused?.(key, message.text);
  });
}

// The reply is the configuration as stored; it becomes both the shown and the saved copy.
// A number field that shows its error holds no number: nothing is sent, the field's error is told.
export function saveRuntime({ server, screen, report, reloadServers }: SaveContext): Promise<void> {
  const sent = { ...screen.state.documents.runtime };
  const fault = runtimeFault(sent);
  if (fault) {
    report(caution(fault));
    return Promise.resolve();
  }
  return screen.run('runtime', () => api.saveRuntimeConfig(server.id, sent), (stored) => {
    screen.update((state) => withLoaded(state, 'runtime', overlay(sent, stored)));
    report('실행 설정을 저장하고 start.sh를 다시 만들었습니다.');
    void reloadServers();
  }, (reason) => report(failure(reason, '실행 설정 저장에 실패했습니다.')));
}
