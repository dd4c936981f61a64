// The picture at the top of the README: the servers screen with the tour's server started from
// its header, as a user starts it, and shown once it runs.
import { button, runTour, until } from './tour.js';

const header = () => document.querySelector('header[aria-label="선택한 서버"]');
const running = () => header()?.textContent.includes('실행 중');

runTour([
  ['window', async () => {
    (await until(() => button(document.querySelector('aside') ?? document, '서버'))).click();
    (await until(() => document.querySelector('[data-server-id="tour"] button'))).click();
    await until(() => document.querySelector('[data-selected-server="tour"]'));
    (await until(() => button(header(), '시작'))).click();
    // A JVM takes its time on a loaded machine: up to two minutes for the running status.
    await until(running, 2400);
  }, running],
]);
