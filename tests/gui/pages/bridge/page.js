// Reports through console lines "QTEST <what> <detail>", which the shell writes to standard output
// for test pages. config.js (written by the test) sets window.QTEST = {framePort, stamp, navigate,
// close, closeWhenDone, startServer, heldBackup, updater, reloadPhase, tray, upload, chosen}.

const config = window.QTEST ?? {};
const report = (what, detail = '') => {
  const line = `QTEST ${what} ${typeof detail === 'string' ? detail : JSON.stringify(detail)}`;
  console.log(line);
  document.getElementById('log').textContent += line + '\n';
};

document.addEventListener('securitypolicyviolation', (e) => report('csp-blocked', e.violatedDirective));

async function storage() {
  report('local-storage', localStorage.getItem('qtest.stamp') ?? 'none');
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('qtest', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('values');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const stored = await new Promise((resolve, reject) => {
    const get = db.transaction('values').objectStore('values').get('stamp');
    get.onsuccess = () => resolve(get.result);
    get.onerror = () => reject(get.error);
  });
  report('indexed-db', stored ?? 'none');
  if (config.stamp) {
    localStorage.setItem('qtest.stamp', config.stamp);
    await new Promise((resolve, reject) => {
      const tx = db.transaction('values', 'readwrite');
      tx.objectStore('values').put(config.stamp, 'stamp');
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    report('stored', config.stamp);
  }
}

async function bridge() {
  const shell = window.__QUELLORIN__;
  report('bridge', typeof shell);
  if (!shell) return;
  report('version', await shell.appVersion());
  const received = new Promise((resolve) => {
    shell.listen('qtest-event', (payload) => resolve(payload));
  });
  await shell.listen('qtest-leak', (payload) => report('leak', payload));
  const reply = await shell.invoke('test_emit_event', { event: 'qtest-event', payload: { n: 1, text: '한글 이벤트' } });
  report('reply', reply);
  report('event', await received);
  // A command that runs as a task answers from its own thread, through the event loop.
  report('task-reply', await shell.invoke('test_sleep_task', { ms: 50 }));
  try {
    await shell.invoke('qtest_no_such_command', {});
    report('unknown-command', 'answered');
  } catch (error) {
    report('unknown-command', typeof error === 'string' ? `rejected ${error}` : 'rejected with a non-text');
  }
  await longArguments(shell);
  if (!config.updater) {
    try {
      await shell.updater.check({ timeout: 3000 });
      report('updater', 'answered');
    } catch (error) {
      report('updater', `rejected ${error}`);
    }
  }
}

// Arguments longer than one message of the bridge go over in parts; a character made of two halves
// lands on the first part's end, and the bytes are read and refused as from a short text.
async function longArguments(shell) {
  const values = Array.from({ length: 400000 }, (_, i) => (i * 7) % 256);
  const head = '{"port":25565,"request":{"port":1,"name":"';
  const name = `${'a'.repeat((1 << 20) - head.length - 1)}😀한`;
  const pieces = [`${head}${name}"},"bytes":`, JSON.stringify(values.slice(0, 200000)).slice(0, -1), ',',
    JSON.stringify(values.slice(200000)).slice(1), '}'];
  const reply = await shell.invokeJson('test_arg_kinds', pieces);
  const same = reply.request.name === name && JSON.stringify(reply.bytes) === JSON.stringify(values);
  report('long-arguments', same ? 'read whole' : `differ: ${reply.request.name.length} ${reply.bytes?.length}`);
  try {
    await shell.invokeJson('test_arg_kinds', [`{"port":1,"bytes":${JSON.stringify([...values, 256])}}`]);
    report('long-refusal', 'answered');
  } catch (error) {
    report('long-refusal', `rejected ${error}`);
  }
}

// The updater against the test feed: the offer, the download's events, and the install, refused
// while the update phase is idle.
async function updater() {
  if (!config.updater) return;
  const shell = window.__QUELLORIN__;
  const offer = await shell.updater.check({ timeout: 12000 });
  report('update-offer', offer && { version: offer.version, body: offer.body, size: offer.rawJson?.platforms?.['linux-x86_64']?.size });
  const events = [];
  await shell.updater.download((event) => events.push(event), { timeout: 120000 });
  const received = events.filter((e) => e.event === 'Progress').reduce((sum, e) => sum + e.data.chunkLength, 0);
  report('update-events', { first: events[0], last: events[events.length - 1], received });
  try {
    await shell.updater.install();
    report('update-install', 'installed');
  } catch (error) {
    report('update-install', `rejected ${error}`);
  }
  if (!config.install) return;
  report('update-begin', await shell.invoke('begin_app_update_install', {}));
  await shell.updater.install();
  report('update-install', 'installed');
  await shell.relaunch();
  report('update-relaunch', 'answered');
}

// A page loaded anew while no installation runs finds the update phase idle again.
async function reloadPhase() {
  if (!config.reloadPhase) return;
  const shell = window.__QUELLORIN__;
  if (!sessionStorage.getItem('qtest.reloaded')) {
    report('phase-begin', await shell.invoke('begin_app_update_install', {}));
    sessionStorage.setItem('qtest.reloaded', '1');
    location.reload();
    await new Promise(() => {});
  }
  const stop = await shell.invoke('stop_all_servers_for_update', {});
  report('phase-after-reload', stop.message);
}

// The bridge's upload: a JAR of several pieces goes to a file of the program's own, which the
// creation that names it installs; a file over the JAR limit and a body longer than the size it
// announced are refused.
async function uploads() {
  if (!config.upload) return;
  const shell = window.__QUELLORIN__;
  const jar = await (await fetch('./upload.jar')).blob();
  // The pieces' messages to the bridge's worker carry its secret: a page script that replaces
  // the worker's postMessage later sees none of them.
  const seen = [];
  const postMessage = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    seen.push(message);
    return postMessage.call(this, message, ...rest);
  };
  const path = await shell.upload(jar);
  Worker.prototype.postMessage = postMessage;
  report('upload-path', path);
  report('upload-messages-seen', String(seen.length));
  const created = await shell.invoke('create_server', {
    request: {
      name: 'uploaded', minecraftVersion: '1.20.4', core: 'custom', ramMb: 1024, port: 25565,
      eulaAccepted: true, installRecommendedMods: false, externalJarPath: path,
    },
  });
  report('upload-created', created.path);
  const refused = async (what, file) => {
    try {
      report(what, `answered ${await shell.upload(file)}`);
    } catch (error) {
      report(what, `rejected ${error}`);
    }
  };
  // Of a file too big only its size is asked; its bytes would fail the test.
  await refused('upload-oversized', { size: 2 ** 31 + 1, slice: () => { throw new Error('bytes were read'); } });
  await refused('upload-overlong', { size: 3, slice: () => new Blob(['abcdef']) });
}

// A file field as the creation form has one: the test answers the window's file chooser for each
// "choose-NAME X Y" line (the button to click), and a "go-NAME" file in the page's folder lets the
// page go on where it waits for the test.
async function chooseFile(name) {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = '.jar';
  input.hidden = true;
  const button = document.createElement('button');
  button.textContent = `choose ${name}`;
  button.style.cssText = 'position:fixed;left:300px;top:200px;width:300px;height:120px;z-index:10';
  button.addEventListener('click', () => input.click());
  document.body.append(input, button);
  const changed = new Promise((resolve) => input.addEventListener('change', resolve, { once: true }));
  const box = button.getBoundingClientRect();
  report(`choose-${name}`, `${Math.round(box.left + box.width / 2)} ${Math.round(box.top + box.height / 2)}`);
  await changed;
  button.remove();
  input.remove();
  return input.files[0];
}

async function waitForTest(name) {
  report('waiting', name);
  for (;;) {
    const answer = await fetch(`./go-${name}`, { cache: 'no-store' }).catch(() => null);
    if (answer?.ok) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Uploads of files chosen in the window: the shell copies a chosen file from where it lies; a File
// the page made with the chosen one's name, and the chosen file once changed on disk (twice), come
// in pieces; a chosen file over the JAR limit is refused; each upload reports its path (after the
// creation that takes it, the created server's folder) or its refusal.
async function chosenUploads() {
  if (!config.chosen) return;
  const shell = window.__QUELLORIN__;
  let port = 25600;
  const tryUpload = async (what, file) => {
    let path;
    try {
      path = await shell.upload(file);
    } catch (error) {
      report(what, `rejected ${error}`);
      return;
    }
    report(`${what}-path`, path);
    const created = await shell.invoke('create_server', {
      request: {
        name: what, minecraftVersion: '1.20.4', core: 'custom', ramMb: 1024, port: port++,
        eulaAccepted: true, installRecommendedMods: false, externalJarPath: path,
      },
    });
    report(what, `created ${created.path}`);
  };
  const chosen = await chooseFile('chosen');
  report('chosen-file', `${chosen.name} ${chosen.size}`);
  await tryUpload('chosen-upload', chosen);
  // The program's answers reach no other origin: a frame of the loopback address tries the route
  // for the file just chosen.
  const frameDone = new Promise((resolve) => {
    window.addEventListener('message', (event) => resolve(event.data), { once: true });
  });
  const query = new URLSearchParams({ name: chosen.name, size: chosen.size, modified: chosen.lastModified });
  document.getElementById('map').src = `http://127.0.0.1:${config.chosen.framePort}/chosen.html?${query}`;
  report('chosen-frame', await frameDone);

  const made = new File([await (await fetch('./upload.jar')).blob()], chosen.name, { lastModified: chosen.lastModified });
  await tryUpload('made-upload', made);
  await waitForTest('changed');
  await tryUpload('changed-upload', chosen);
  await waitForTest('rewritten');
  await tryUpload('rewritten-upload', chosen);
  const huge = await chooseFile('huge');
  report('huge-file', `${huge.name} ${huge.size}`);
  await tryUpload('huge-upload', huge);
}

function policy() {
  report('inline-style', getComputedStyle(document.getElementById('styled')).color);
  const image = new Image();
  image.src = 'https://images.example.invalid/icon.png';
  fetch('http://127.0.0.1:9/').catch(() => report('fetch', 'failed'));
}

function frame() {
  if (!config.framePort) return;
  document.getElementById('map').src = `http://127.0.0.1:${config.framePort}/frame.html`;
}

// A link to the outside opens in the system browser, a script's navigation away is refused; the
// page stays where it is either way.
async function navigation() {
  if (!config.navigate) return;
  const link = document.createElement('a');
  link.href = 'https://modrinth.example.invalid/project/qtest';
  link.textContent = 'outside';
  document.body.append(link);
  link.click();
  await new Promise((resolve) => setTimeout(resolve, 300));
  location.href = 'https://elsewhere.example.invalid/';
  await new Promise((resolve) => setTimeout(resolve, 500));
  report('still-at', location.href);
  // A new-window link, for the test to click as a user would (a script's click is a blocked popup).
  const popup = document.createElement('a');
  popup.href = 'https://discord.example.invalid/invite';
  popup.target = '_blank';
  popup.textContent = 'popup';
  popup.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;background:#2dd4a8;z-index:10';
  popup.addEventListener('click', () => report('popup-clicked'));
  document.body.append(popup);
}

async function closing() {
  if (!config.close) return;
  let asked = 0;
  await window.__QUELLORIN__.onCloseRequested((event) => {
    asked += 1;
    if (asked === 1) {
      event.preventDefault();
      report('close-held', String(asked));
      setTimeout(() => window.close(), 50);
    } else {
      report('close-allowed', String(asked));
    }
  });
  window.close();
}

// Starts a registered server, so the test can see that closing the window stops it; the page goes
// on once the server has come up, so a loaded machine cannot close the window before its JVM runs.
async function server() {
  if (!config.startServer) return;
  const shell = window.__QUELLORIN__;
  let up;
  const ready = new Promise((resolve) => (up = resolve));
  await shell.listen('server-log', (payload) => {
    if (String(payload?.line ?? '').includes('Done (')) up();
  });
  const record = await shell.invoke('start_server', { serverId: config.startServer });
  report('server-started', record.status);
  await ready;
}

// A backup that the test holds inside the program: meanwhile the page keeps calling another
// command and painting, one "tick N" line for each answer followed by a painted frame.
async function heldBackup() {
  if (!config.heldBackup) return;
  const shell = window.__QUELLORIN__;
  let finished = false;
  const backup = shell.invoke('create_backup', { serverId: config.heldBackup, kind: 'world' }).then(
    (entry) => `done ${entry.kind}`,
    (error) => `rejected ${error}`,
  ).finally(() => (finished = true));
  for (let tick = 1; !finished; tick += 1) {
    const servers = await shell.invoke('list_servers', {});
    await new Promise((resolve) => requestAnimationFrame(resolve));
    if (!finished) report('tick', `${tick} ${servers.map((s) => s.name).join(',')}`);
  }
  report('held-backup', await backup);
}

// With active schedules: the window's close goes to the tray, and the tray's exit item asks the
// page, which confirms as a user would.
async function tray() {
  if (!config.tray) return;
  const shell = window.__QUELLORIN__;
  await shell.listen('scheduler-minimized-to-tray', (policy) => report('minimized', policy));
  await shell.listen('scheduler-window-minimized', (policy) => report('window-minimized', policy));
  await shell.listen('scheduler-exit-confirmation-required', async (policy) => {
    report('exit-asked', policy);
    report('exit', await shell.invoke('exit_app_completely', { confirmActiveSchedules: true }));
  });
  window.close();
}

(async () => {
  try {
    await server();
    await heldBackup();
    policy();
    frame();
    await storage();
    await bridge();
    await uploads();
    await chosenUploads();
    await updater();
    await reloadPhase();
    await navigation();
    await closing();
    await tray();
    report('done');
    if (config.closeWhenDone) window.close();
  } catch (error) {
    report('failed', String(error?.stack ?? error));
  }
})();
