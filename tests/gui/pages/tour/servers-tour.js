// Added to a copy of the built page: walks through the servers screen one step per F9 key, and
// reports each step as "QTEST tour NAME" once its view is on screen.
const report = (what) => console.log(`QTEST tour ${what}`);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(find) {
  for (let i = 0; i < 200; i++) {
    const found = find();
    if (found) return found;
    await wait(50);
  }
  throw new Error('not found');
}

const button = (root, text) => [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const tab = (text) => () => button(document.querySelector('nav[aria-label="서버 관리 탭"]') ?? document, text);
const subTab = (text) => () => button(document.querySelector('[aria-label="서버 설정 분류"]') ?? document, text);
const shownTab = (id) => () => document.querySelector(`[data-tab="${id}"]`);
const shownSubTab = (id) => () => document.querySelector(`[data-tab="settings"][data-settings-sub-tab="${id}"]`);

const steps = [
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
];

let next = 0;
async function step() {
  if (next >= steps.length) {
    report('done');
    return;
  }
  const [name, act, shown] = steps[next++];
  try {
    await act();
    await until(shown);
    // Let the loads of the view answer and the page paint.
    await wait(600);
    report(name);
  } catch (error) {
    report(`failed ${name} ${error}`);
  }
}

window.addEventListener('keydown', (event) => {
  if (event.key === 'F9') void step();
});
void step();
