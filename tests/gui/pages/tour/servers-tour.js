// Walks through the servers screen: the list and three tabs.
import { button, runTour, until } from './tour.js';

const tab = (text) => () => button(document.querySelector('nav[aria-label="서버 관리 탭"]') ?? document, text);

runTour([
  ['servers-list', async () => (await until(() => button(document.querySelector('aside') ?? document, '서버'))).click(),
    () => document.querySelector('[data-selected-server]')],
  ['servers-console', async () => (await until(tab('콘솔'))).click(), () => document.querySelector('[data-tab="console"]')],
  ['servers-properties', async () => (await until(tab('프로퍼티'))).click(), () => document.querySelector('[data-property-key]')],
  ['servers-anti-xray', async () => (await until(tab('안티 엑스레이'))).click(), () => document.querySelector('[data-tab="anti-xray"]')],
]);
