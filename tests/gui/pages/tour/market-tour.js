// Added to a copy of the built page: walks through the market one step per F9 key (results, a
// plugin installed and the installed view, the modpack dialog), and reports each step as
// "QTEST tour NAME" once its view is on screen.
const report = (what) => console.log(`QTEST tour ${what}`);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(find) {
  for (let i = 0; i < 300; i++) {
    const found = find();
    if (found) return found;
    await wait(50);
  }
  throw new Error('not found');
}

const button = (root, text) => [...(root ?? document).querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const tab = (text) => [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim().startsWith(text));
const firstAction = () => document.querySelector('[aria-label="검색 결과"] [data-testid="item-action"]');

const steps = [
  ['market-results', async () => (await until(() => button(document.querySelector('aside'), '마켓'))).click(),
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
