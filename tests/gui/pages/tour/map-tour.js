// The worlds tab's map preview in the real window: the tour's server started with the map plugin,
// the preview opened once the server is ready. Reports where the frame stands
// ("QTEST tour map-frame X Y WIDTH HEIGHT") for the test to look at the picture there.
import { button, report, runTour, until } from './tour.js';

const header = () => document.querySelector('header[aria-label="선택한 서버"]');
const tab = (text) => () => [...document.querySelectorAll('nav[aria-label="서버 관리 탭"] [role="tab"]')]
  .find((b) => b.textContent.trim() === text);
const frame = () => document.querySelector('iframe[title="Quellorin 실시간 지도"]');
const ready = () => [...document.querySelectorAll('[data-console-line]')].some((row) => row.textContent.includes('Done ('));

runTour([
  ['worlds-map-preview', async () => {
    (await until(() => button(document.querySelector('aside'), '서버'))).click();
    (await until(tab('콘솔'))).click();
    (await until(() => button(header(), '시작'))).click();
    // The plugin's web server is up once the server says it is done (a JVM on a loaded machine
    // takes its time).
    await until(ready, 2400);
    (await until(tab('월드·지도'))).click();
    const open = await until(() => {
      const found = button(document.querySelector('main'), '미리보기 열기');
      return found && !found.disabled ? found : null;
    });
    open.click();
    const shown = await until(frame);
    shown.scrollIntoView({ block: 'center' });
    const box = shown.getBoundingClientRect();
    report(`map-frame ${Math.round(box.left)} ${Math.round(box.top)} ${Math.round(box.width)} ${Math.round(box.height)}`);
  }, frame],
]);
