// Added to a copy of the built page: walks through the market (results, a plugin installed and
// the installed view, the modpack dialog).
import { button, runTour, until } from './tour.js';

const tab = (text) => [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim().startsWith(text));
const firstAction = () => document.querySelector('[aria-label="검색 결과"] [data-testid="item-action"]');

const steps = [
  ['market-results', async () => (await until(() => button(document.querySelector('aside') ?? document, '마켓'))).click(),
    () => firstAction()?.textContent === '설치' && firstAction()],
  ['market-installed', async () => {
    firstAction().click();
    await until(() => document.querySelector('[data-testid="market-notice"]'));
    tab('설치됨').click();
  }, () => document.querySelector('[aria-label="설치된 자료"] li')],
  ['market-modpack-dialog', async () => {
    tab('탐색').click();
    (await until(() => tab('모드팩'))).click();
    (await until(() => firstAction()?.textContent === '서버 만들기' && firstAction())).click();
  }, () => document.querySelector('[role="dialog"]')],
];

runTour(steps);
