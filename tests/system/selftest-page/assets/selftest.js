// Checks, from inside the real web view, what the shell promises the page. Each result goes to
// the console as one line "ORVEL-SELFTEST {json}", which the shell copies to stdout for the
// system test; "ORVEL-SELFTEST-DONE" ends the run. The close button closes the window.
import { getCurrentWindow, invoke, isInShell, listen } from './shell.js';

const report = (name, ok, detail) =>
  console.log(`ORVEL-SELFTEST ${JSON.stringify({ name, ok, detail: detail ?? null })}`);

async function check(name, fn) {
  try {
    report(name, true, await fn());
  } catch (e) {
    report(name, false, typeof e === 'string' ? e : String(e && e.message ? e.message : e));
  }
}

const fail = (text) => {
  throw new Error(text);
};

// The rejection text of a promise that must reject, checked to be a plain string.
async function rejection(promise) {
  let outcome;
  try {
    outcome = { resolved: await promise };
  } catch (e) {
    if (typeof e !== 'string') fail(`rejected with a ${typeof e}, not a string: ${e}`);
    return e;
  }
  return fail(`resolved with ${JSON.stringify(outcome.resolved)}`);
}

const expectText = async (promise, text) => {
  const got = await rejection(promise);
  if (got !== text) fail(`rejected with ${JSON.stringify(got)}, expected ${JSON.stringify(text)}`);
  return got;
};

const within = (ms, what, promise) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`no ${what} in ${ms} ms`)), ms))]);

const imageOutcome = (img) =>
  img.complete
    ? Promise.resolve(img.naturalWidth > 0 ? 'loaded' : 'failed')
    : new Promise((resolve) => {
        img.addEventListener('load', () => resolve('loaded'));
        img.addEventListener('error', () => resolve('failed'));
      });

const ipc = () => window.__ORVEL_IPC__;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function blockedFetch(url) {
  const violations = [];
  const onViolation = (e) => violations.push(e.effectiveDirective || e.violatedDirective);
  document.addEventListener('securitypolicyviolation', onViolation);
  try {
    await fetch(url);
  } catch (e) {
    // The violation report may come after the rejection.
    for (let waited = 0; !violations.includes('connect-src') && waited < 10000; waited += 50) {
      await sleep(50);
    }
    return violations.includes('connect-src') ? 'blocked by connect-src' : `failed: ${e}`;
  } finally {
    document.removeEventListener('securitypolicyviolation', onViolation);
  }
  return fail('the fetch succeeded');
}

// window.name outlives a reload of the page: a second run means the shell let the page restart.
const RAN = 'orvel-selftest-ran';
if (window.name === RAN) report('reloaded', false, 'the page ran a second time');
window.name = RAN;

async function run() {
  await check('in-shell', () => isInShell() || fail('no __ORVEL_IPC__'));

  await check('preferences', async () => {
    const text = JSON.stringify(await invoke('preferences'));
    const expected = '{"endpoint":"1.1.1.1","position":null,"pinned":true,"seconds":60}';
    return text === expected ? text : fail(`got ${text}`);
  });

  await check('unknown-command', () => expectText(invoke('nope'), 'Unknown command nope.'));
  await check('unknown-command-case', () => expectText(invoke('Preferences'), 'Unknown command Preferences.'));

  await check('missing-argument', async () => {
    const text = await rejection(invoke('configure', {}));
    return text.includes('endpoint') && text.includes('configure') ? text : fail(text);
  });

  await check('mistyped-argument', async () => {
    const text = await rejection(invoke('configure', { endpoint: '1.1.1.1', seconds: '60', pinned: true }));
    return text.includes('seconds') && text.includes('configure') ? text : fail(text);
  });

  await check('inline-script-blocked', () => (window.inlineScriptRan === undefined ? 'blocked' : fail('it ran')));

  // No connection at all: not elsewhere, not to a loopback name, not even to the page's origin.
  await check('fetch-elsewhere-fails', () => blockedFetch('http://10.213.0.2/'));
  await check('fetch-loopback-fails', () => blockedFetch('http://ipc.localhost/'));
  await check('fetch-own-origin-fails', () => blockedFetch('/index.html'));

  await check('data-image-loads', async () => {
    const outcome = await imageOutcome(document.getElementById('data-image'));
    return outcome === 'loaded' ? outcome : fail(outcome);
  });

  await check('far-image-blocked', async () => {
    const outcome = await imageOutcome(document.getElementById('far-image'));
    return outcome === 'failed' ? outcome : fail(outcome);
  });

  await check('toggle-maximize-refused', () =>
    rejection(ipc().post({ op: 'toggle_maximize', window: 'main', args: {} })));

  await check('other-window-refused', () => rejection(ipc().post({ op: 'close', window: 'other', args: {} })));

  await check('operation-argument-checked', () =>
    expectText(ipc().post({ op: 'set_size', window: 'main', args: { width: 424 } }),
      'Operation set_size is missing its argument height.'));

  await check('sample-event', async () => {
    let stop;
    const payload = await within(30000, 'orvel-sample', new Promise((resolve, reject) => {
      listen('orvel-sample', resolve).then((unlisten) => { stop = unlisten; }, reject);
    }));
    if (stop) stop();
    return typeof payload === 'object' && payload !== null && 'cpu' in payload
      ? Object.keys(payload).join(',')
      : fail(`payload ${JSON.stringify(payload)}`);
  });

  await check('local-storage', () => {
    const previous = localStorage.getItem('orvel-selftest-runs');
    localStorage.setItem('orvel-selftest-runs', String(Number(previous ?? 0) + 1));
    return previous ?? 'none';
  });

  // The largest size the shell takes: the window grows only as far as the screen shows.
  await check('set-size-beyond-screen', async () => {
    const resized = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
    await getCurrentWindow().setSize(32767, 32767);
    await within(20000, 'resize', resized);
    return `${window.innerWidth}x${window.innerHeight}`;
  });

  await check('set-size', async () => {
    const resized = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
    const result = await getCurrentWindow().setSize(424, 134);
    if (result !== null) fail(`resolved with ${JSON.stringify(result)}`);
    await within(20000, 'resize', resized);
    return `${window.innerWidth}x${window.innerHeight}`;
  });

  // Only the shell's own load may navigate: the page's script can neither reload nor go elsewhere.
  // Had either gone ahead, this document would be gone before it reports.
  await check('navigation-refused', async () => {
    location.reload();
    await sleep(400);
    location.assign('/index.html?again');
    await sleep(400);
    return 'stayed';
  });

  // A click on a link that leads off the page (with a ping) goes nowhere.
  await check('link-click-stays', async () => {
    document.getElementById('loopback-link').click();
    await sleep(400);
    return 'stayed';
  });

  document.getElementById('status').textContent = 'done';
  console.log('ORVEL-SELFTEST-DONE');
}

document.getElementById('close').addEventListener('click', () => getCurrentWindow().close());

// Every size and pixel ratio the page is laid out at, as "ORVEL-SELFTEST-VIEWPORT 424x572@1":
// the system test compares them with the window.
const viewport = () => `${window.innerWidth}x${window.innerHeight}@${window.devicePixelRatio}`;
function reportViewport() {
  console.log(`ORVEL-SELFTEST-VIEWPORT ${viewport()}`);
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', reportViewport, { once: true });
}
window.addEventListener('resize', () => console.log(`ORVEL-SELFTEST-VIEWPORT ${viewport()}`));
reportViewport();
// The key V asks for the size as the page sees it on that key: whatever the shell did before the
// key (a settings change, say) has reached the page by then.
document.addEventListener('keydown', (e) => {
  if (e.key === 'v' && !e.ctrlKey) console.log(`ORVEL-SELFTEST-ASKED ${viewport()}`);
});

// Tells the system test when the shell has taken a press on the drag region: it answers the
// page's messages in order, so the drag has begun by the time this answer comes.
document.getElementById('drag').addEventListener('mousedown', (e) => {
  if (e.target.id === 'drag' && e.detail === 1) {
    invoke('preferences').then(() => console.log('ORVEL-SELFTEST-PRESSED'), () => {});
  }
});

run();
