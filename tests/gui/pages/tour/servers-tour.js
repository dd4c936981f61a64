// Walks through the servers screen: the list, the nine tabs and the four settings sub-tabs.
import { button, runTour, until } from './tour.js';

const tab = (text) => () => button(document.querySelector('nav[aria-label="서버 관리 탭"]') ?? document, text);
const subTab = (text) => () => button(document.querySelector('[aria-label="서버 설정 분류"]') ?? document, text);
const shownTab = (id) => () => document.querySelector(`[data-tab="${id}"]`);
const shownSubTab = (id) => () => document.querySelector(`[data-tab="settings"][data-settings-sub-tab="${id}"]`);

runTour([
  ['servers-list', async () => (await until(() => button(document.querySelector('aside') ?? document, '서버'))).click(),
    () => document.querySelector('[data-selected-server]')],
  ['servers-console', async () => (await until(tab('콘솔'))).click(), () => document.querySelector('[data-tab="console"]')],
  ['servers-properties', async () => (await until(tab('프로퍼티'))).click(), () => document.querySelector('[data-property-key]')],
  ['servers-anti-xray', async () => (await until(tab('안티 엑스레이'))).click(), () => document.querySelector('[data-tab="anti-xray"]')],
  ['servers-content', async () => (await until(tab('플러그인·모드'))).click(), shownTab('content')],
  ['servers-worlds', async () => (await until(tab('월드·지도'))).click(), shownTab('worlds')],
  ['servers-players', async () => (await until(tab('플레이어'))).click(), shownTab('players')],
  ['servers-backups', async () => (await until(tab('백업'))).click(), shownTab('backups')],
  ['servers-settings-basic', async () => (await until(tab('서버 설정'))).click(), shownSubTab('basic')],
  ['servers-settings-properties', async () => (await until(subTab('프로퍼티'))).click(), shownSubTab('properties')],
  ['servers-settings-advanced', async () => (await until(subTab('고급 실행 설정'))).click(), shownSubTab('advanced')],
  ['servers-settings-network', async () => (await until(subTab('네트워크'))).click(), shownSubTab('network')],
]);
