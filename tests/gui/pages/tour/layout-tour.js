// Added to a copy of the built page: the screens a long name and a lost line strain, at the
// window's size of the run: the servers screen with its console, the market with Modrinth out of
// reach (its failure and retry), and the creation form while the core downloads.
import { button, report, runTour, until } from './tour.js';

const sidebar = (text) => () => button(document.querySelector('aside'), text);
const page = (id) => () => document.querySelector(`main[data-page="${id}"]`);
const tab = (text) => () => [...document.querySelectorAll('nav[aria-label="서버 관리 탭"] [role="tab"]')]
  .find((b) => b.textContent.trim() === text);

// A value typed into a field the page controls: the page reads the input event, not the property.
function typeInto(field, value) {
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
  setter.call(field, value);
  field.dispatchEvent(new Event(field.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
}

// What runs past the window sideways: the document or the main view and, when one does, the
// element that makes it (each child hidden in turn, down to the innermost that still does: WebKit
// lets some controls draw past their box without any element reaching past it).
function sideways() {
  const main = document.querySelector('main');
  const found = [];
  for (const box of [document.documentElement, main]) {
    if (box.scrollWidth > box.clientWidth) found.push(`${box.tagName} ${box.scrollWidth} > ${box.clientWidth}`);
  }
  let part = found.length > 0 ? main : null;
  while (part) {
    const culprit = [...part.children].find((child) => {
      const before = child.style.display;
      child.style.display = 'none';
      const fits = main.scrollWidth <= main.clientWidth;
      child.style.display = before;
      return fits;
    });
    if (culprit) found.push(`${culprit.tagName.toLowerCase()}.${String(culprit.className).split(' ').slice(0, 4).join('.')}`);
    part = culprit;
  }
  return found;
}

// A step's view, once found, reports how it fits the window ("QTEST tour fit NAME [...]").
const fits = (name, shown) => () => {
  const found = shown();
  if (found) report(`fit ${name} ${JSON.stringify(sideways())}`);
  return found;
};

const labelled = (text) => [...document.querySelectorAll('main label')].find((l) => l.textContent.trim().startsWith(text));

runTour([
  ['layout-servers', async () => (await until(sidebar('서버'))).click(),
    fits('layout-servers', () => document.querySelector('[data-selected-server]'))],
  ['layout-console', async () => (await until(tab('콘솔'))).click(), fits('layout-console', () => {
    const send = document.querySelector('[data-tab="console"]') && button(document.querySelector('main'), '전송');
    if (!send) return null;
    // At both sizes the command field stands in the window under the lines, the page unscrolled.
    const bottom = send.getBoundingClientRect().bottom;
    if (bottom > window.innerHeight) {
      throw new Error(`the command field ends at ${bottom}, below the window's ${window.innerHeight}`);
    }
    return send;
  })],
  ['layout-market-offline', async () => {
    (await until(sidebar('마켓'))).click();
    await until(() => document.querySelector('[data-testid="market-search-failure"]'));
    // The retry asks again and fails again: the picture shows the failure it left.
    button(document.querySelector('[data-testid="market-search-failure"]'), '다시 시도').click();
  }, fits('layout-market-offline', () => {
    const failure = document.querySelector('[data-testid="market-search-failure"]');
    if (failure) failure.scrollIntoView({ block: 'center' });
    return failure;
  })],
  ['layout-create-progress', async () => {
    (await until(sidebar('대시보드'))).click();
    (await until(() => button(document.querySelector('main'), '새 서버'))).click();
    await until(page('create'));
    (await until(() => document.querySelector('[data-core="paper"]'))).click();
    const version = await until(() => {
      const select = document.querySelector('select[aria-label="Minecraft 버전"]');
      return select && [...select.options].some((o) => o.value === '1.20.4') && select;
    });
    typeInto(version, '1.20.4');
    typeInto(labelled('서버 이름').querySelector('input'), '겨울방학 야생 서버');
    typeInto(document.querySelector('input[aria-label="서버 포트"]'), '25590');
    const eula = labelled('Minecraft EULA에 동의합니다.').querySelector('input');
    if (!eula.checked) eula.click();
    button(document.querySelector('main'), '서버 생성').click();
  }, fits('layout-create-progress', () => {
    const progress = document.querySelector('[data-testid="create-progress"]');
    if (!progress || progress.querySelector('[role="progressbar"]').getAttribute('aria-valuenow') === '0') return null;
    progress.scrollIntoView({ block: 'center' });
    return progress;
  })],
]);
