// Added to a copy of the built page: walks from the dashboard to the creation form, the settings,
// the Java list and the core tool (these two from the servers screen's settings tab).
import { button, runTour, until } from './tour.js';

const sidebar = (text) => () => button(document.querySelector('aside'), text);
const page = (id) => () => document.querySelector(`main[data-page="${id}"]`);

// From the servers screen's settings tab, as a user opens them.
async function openTool(entry, id) {
  (await until(sidebar('서버'))).click();
  await until(page('servers'));
  (await until(() => button(document.querySelector('nav[aria-label="서버 관리 탭"]'), '서버 설정'))).click();
  (await until(() => button(document.querySelector('main'), entry))).click();
  await until(page(id));
}

runTour([
  ['dashboard', async () => {}, () => document.querySelector('main[data-page="dashboard"] [data-server]')],
  ['create', async () => (await until(() => button(document.querySelector('main'), '새 서버'))).click(),
    () => document.querySelector('[data-core="paper"]')],
  ['settings', async () => (await until(sidebar('설정'))).click(), () => page('settings')() && button(document, 'Discord 열기')],
  ['java', async () => {
    await openTool('Java 관리 열기', 'java');
    (await until(() => button(document.querySelector('main'), 'Java 감지'))).click();
  }, () => document.querySelector('[data-testid="java-list"] li')],
  ['cores', () => openTool('코어 관리 열기', 'cores'), () => document.querySelector('[data-testid="core-facts"]')],
]);
