// Closes the window with an active schedule where the desktop shows no tray icon: the window is
// minimised instead of hidden, and the page says so.
import { runTour, until } from './tour.js';

const request = {
  schemaVersion: 2, serverId: 'tour', action: 'restart', enabled: true,
  trigger: { kind: 'weekly', time: '04:00', weekdays: [0, 3], timezone: 'Asia/Seoul' },
  announcement: { enabled: true, offsetsSeconds: [300, 60], message: '[Quellorin] 서버가 {time} 뒤 {action}됩니다.' },
  backupAfterStop: false, playerPolicy: 'proceed', playerDelayMinutes: 10, maxPlayerDelays: 3, missedRunGraceMinutes: 15,
};
const notice = () => [...document.querySelectorAll('[role="status"]')]
  .find((element) => element.textContent.includes('트레이 아이콘을 표시할 수 없어 창을 최소화했습니다.'));

runTour([
  ['close-minimized', async () => {
    await until(() => document.querySelector('aside'));
    await window.__QUELLORIN__.invoke('create_schedule', { request });
    window.close();
  }, notice],
]);
