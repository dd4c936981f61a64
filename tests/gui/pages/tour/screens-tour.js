// Added to a copy of the built page: walks from the dashboard to the creation form, the settings,
// the Java list and the core tool. The Java list and the core tool open from the servers screen's
// settings tab; where that tab has no such entry the address opens them.
import { button, runTour, until } from './tour.js';

const sidebar = (text) => () => button(document.querySelector('aside'), text);
const page = (id) => () => document.querySelector(`main[data-page="${id}"]`);

// Through the servers screen's settings tab when it offers `entry`, else by the address.
async function openTool(entry, id) {
  (await until(sidebar('서버'))).click();
  await until(page('servers'));
  const tab = await until(() => button(document.querySelector('nav[aria-label="서버 관리 탭"]'), '서버 설정'), 40).catch(() => null);
  tab?.click();
  const link = await until(() => button(document.querySelector('main'), entry), 40).catch(() => null);
  if (link) link.click();
  else location.hash = `#page=${id}`;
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
