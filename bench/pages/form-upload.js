// Added to a copy of the built page by bench/form_jar_upload.sh. Creates custom-core servers in
// turns: one with the JAR given as a path (a direct command call), then one from the creation form
// with the same file chosen in its picker (which uploads it), `runs` times, and reports for each the
// time to the reply, the longest stall of the page's timers and the slowest answer to a small
// command sent meanwhile.
const report = (line) => console.log(`QBENCH ${line}`);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const { jarPath, runs = 1 } = window.QBENCH;

async function until(find, timeoutMs = 600_000) {
  const end = performance.now() + timeoutMs;
  for (;;) {
    const found = find();
    if (found) return found;
    if (performance.now() > end) throw new Error('timed out');
    await wait(20);
  }
}
const button = (root, text) => [...(root ?? document).querySelectorAll('button')].find((b) => b.textContent.trim() === text);

// The page's timer stalls and the bridge's answer times while `run` goes on.
async function measured(run) {
  let last = performance.now();
  let stall = 0;
  const ticker = setInterval(() => {
    const now = performance.now();
    stall = Math.max(stall, now - last);
    last = now;
  }, 10);
  let slowest = 0;
  let probing = true;
  const probe = (async () => {
    while (probing) {
      const sent = performance.now();
      await window.__QUELLORIN__.invoke('running_server_count', {});
      slowest = Math.max(slowest, performance.now() - sent);
      await wait(50);
    }
  })();
  const start = performance.now();
  await run();
  const ms = performance.now() - start;
  probing = false;
  clearInterval(ticker);
  await probe;
  return `ms=${Math.round(ms)} stall=${Math.round(stall)} bridge=${Math.round(slowest)}`;
}

const request = (name, port) => ({
  name, core: 'custom', minecraftVersion: '1.20.4', ramMb: 1024, port, eulaAccepted: true, installRecommendedMods: false,
});

async function fromForm(file, run) {
  // Through the dashboard, so the hash changes even when it already named the form.
  location.hash = '#page=dashboard';
  await until(() => document.querySelector('main[data-page="dashboard"]'));
  location.hash = '#page=create';
  (await until(() => document.querySelector('[data-core="custom"]'))).click();
  await until(() => !document.querySelector('[data-testid="version-status"]')?.textContent.includes('코어 선택 후'));
  const name = document.querySelector('input:not([type])');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(name, `bench-form-${run}`);
  name.dispatchEvent(new Event('input', { bubbles: true }));
  const port = document.querySelector('input[aria-label="서버 포트"]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(port, String(26000 + run));
  port.dispatchEvent(new Event('input', { bubbles: true }));
  [...document.querySelectorAll('input[type="checkbox"]')].find((box) => box.closest('label')?.textContent.includes('EULA')).click();
  await wait(200);

  const form = await measured(async () => {
    const picker = document.querySelector('input[type="file"]');
    const chosen = new DataTransfer();
    chosen.items.add(file);
    picker.files = chosen.files;
    picker.dispatchEvent(new Event('change', { bubbles: true }));
    await until(() => document.querySelector('[data-testid="jar-label"]'));
    button(document.querySelector('main'), '서버 생성').click();
    await until(() => document.querySelector('main[data-page="servers"]') || document.querySelector('[data-testid="create-error"]'));
  });
  report(`form ${form}`);
  const error = document.querySelector('[data-testid="create-error"]');
  if (error) throw new Error(error.textContent);
}

async function main() {
  await until(() => document.querySelector('main[data-page="dashboard"]'));
  const blob = await (await fetch('./big.jar')).blob();
  const file = new File([blob], 'big.jar', { type: 'application/java-archive' });
  for (let run = 0; run < runs; run++) {
    report(`path ${await measured(() => window.__QUELLORIN__.invoke('create_server', {
      request: { ...request(`bench-path-${run}`, 25000 + run), externalJarPath: jarPath },
    }))}`);
    // The script reads the memory peaks now.
    await wait(1000);
    await fromForm(file, run);
    await wait(1000);
    // The upload alone, for what the form's time is made of; the creation then takes it away.
    const started = performance.now();
    const uploaded = await window.__QUELLORIN__.upload(file);
    report(`upload ms=${Math.round(performance.now() - started)}`);
    await window.__QUELLORIN__.invoke('create_server', {
      request: { ...request(`bench-upload-${run}`, 27000 + run), externalJarPath: uploaded },
    });
  }
  report('done');
}

main().catch((error) => report(`failed ${error}`));
