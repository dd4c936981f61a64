// Added to a copy of the built page by bench/form_jar_upload.sh. Creates custom-core servers in
// turns: one with the JAR given as a path (a direct command call), then one from the creation form
// with the same file chosen in the window's real file chooser (the script clicks the form's button
// where this page says and answers the dialog; the form then uploads the file), `runs` times, and
// reports for each the time from the file field's change to the reply, the longest stall of the
// page's timers and the slowest answer to a small command sent meanwhile; then the upload alone of
// the chosen file, and of the same bytes as a File the page made (which comes in pieces).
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

async function fromForm(run) {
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

  // The script clicks the form's own button, as a user does, and picks the file in the dialog.
  const picker = document.querySelector('input[type="file"]');
  const changed = new Promise((resolve) => picker.addEventListener('change', resolve, { once: true }));
  const choose = button(document.querySelector('main'), 'JAR 파일 선택');
  choose.scrollIntoView({ block: 'center' });
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const box = choose.getBoundingClientRect();
  report(`choose ${Math.round(box.left + box.width / 2)} ${Math.round(box.top + box.height / 2)}`);
  await changed;
  // Taken now: the form empties its field once it has the file.
  const chosen = picker.files[0];
  const form = await measured(async () => {
    await until(() => document.querySelector('[data-testid="jar-label"]'));
    button(document.querySelector('main'), '서버 생성').click();
    await until(() => document.querySelector('main[data-page="servers"]') || document.querySelector('[data-testid="create-error"]'));
  });
  report(`form ${form}`);
  const error = document.querySelector('[data-testid="create-error"]');
  if (error) throw new Error(error.textContent);
  return chosen;
}

// The upload alone, for what the form's time is made of; a creation then takes it away.
async function uploadAlone(what, file, port) {
  const started = performance.now();
  const uploaded = await window.__QUELLORIN__.upload(file);
  report(`${what} ms=${Math.round(performance.now() - started)}`);
  await window.__QUELLORIN__.invoke('create_server', {
    request: { ...request(`bench-${what}-${port}`, port), externalJarPath: uploaded },
  });
}

async function main() {
  await until(() => document.querySelector('main[data-page="dashboard"]'));
  const blob = await (await fetch('./big.jar')).blob();
  const made = new File([blob], 'big.jar', { type: 'application/java-archive' });
  for (let run = 0; run < runs; run++) {
    report(`path ${await measured(() => window.__QUELLORIN__.invoke('create_server', {
      request: { ...request(`bench-path-${run}`, 25000 + run), externalJarPath: jarPath },
    }))}`);
    // The script reads the memory peaks now.
    await wait(1000);
    const chosen = await fromForm(run);
    await wait(1000);
    await uploadAlone('upload', chosen, 27000 + run);
    await uploadAlone('streamed', made, 28000 + run);
  }
  report('done');
}

main().catch((error) => report(`failed ${error}`));
