// Walks through the automation screen: its tiles, the schedule list, the run history and the
// editor with its errors. Two schedules of the server "tour" are made first, one of them run once.
import { button, runTour, until } from './tour.js';

const invoke = (command, args) => window.__QUELLORIN__.invoke(command, args);
const request = (action, trigger) => ({
  schemaVersion: 2, serverId: 'tour', action, trigger, enabled: true,
  announcement: { enabled: action === 'restart', offsetsSeconds: [300, 60], message: '[Quellorin] 서버가 {time} 뒤 {action}됩니다.' },
  backupAfterStop: false, playerPolicy: 'proceed', playerDelayMinutes: 10, maxPlayerDelays: 3, missedRunGraceMinutes: 15,
});

// React keeps its own copy of an input's value: set it through the native setter.
function type(input, value) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const dialog = () => document.querySelector('[role="dialog"]');
const labelled = (text) => {
  const label = [...dialog().querySelectorAll('label')].find((l) => l.textContent.trim() === text);
  return label && document.getElementById(label.htmlFor);
};

let backupId = '';

async function prepare() {
  const backup = await invoke('create_schedule', { request: request('backup', { kind: 'after_minutes', minutes: 90 }) });
  await invoke('create_schedule', {
    request: request('restart', { kind: 'weekly', time: '04:00', weekdays: [0, 3], timezone: 'Asia/Seoul' }),
  });
  backupId = backup.id;
  await invoke('run_schedule_now', { scheduleId: backup.id });
  (await until(() => button(document.querySelector('aside') ?? document, '자동화'))).click();
  // The run's toast would cover the tiles.
  await until(() => document.querySelector('[data-run]'));
  const toast = document.querySelector('[role="alert"]');
  if (toast) button(toast, '닫기')?.click();
}

runTour([
  ['automation-tiles', prepare, () => document.querySelector('[data-run]') && document.querySelector('[data-schedule]')],
  ['automation-list', async () => document.querySelector('ul[aria-label="예약 목록"]').scrollIntoView({ block: 'start' }),
    () => true],
  ['automation-history', async () => {
    button(document.querySelector(`[data-schedule="${backupId}"]`), '기록').click();
    await until(() => document.querySelector('ul[aria-label="실행 기록"]'));
    document.querySelector('ul[aria-label="실행 기록"]').scrollIntoView({ block: 'end' });
  }, () => document.querySelector('[data-run]')],
  ['automation-editor-errors', async () => {
    button(document.querySelector('main section > header'), '예약 만들기').click();
    await until(dialog);
    type(labelled('몇 분 뒤 실행'), '0');
    type(labelled('늦은 실행 허용 시간'), '2000');
    button(dialog(), '예약 만들기').click();
  }, () => document.querySelector('[data-error-for="minutes"]')],
]);
