// The page used from the keyboard in Chromium: the focus stays on a button that is briefly busy,
// the endpoint dialog gives the focus back without opening the PING tooltip, the pressed accent
// swatch shows the focus ring, Tab goes round the page and the dialog with no empty stop, and the
// view shortcuts work on layouts whose digit row types other characters.
import { after, afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, openPage, QUIET_STATIONS } from './harness.mjs';

let session = null;
async function open(options = {}) {
  session = await openPage(options);
  await session.waitForListen();
  return session;
}
afterEach(async () => {
  if (!session) return;
  const errors = session.errors();
  await session.close();
  session = null;
  assert.deepEqual(errors, [], 'no console error');
});
after(closeBrowser);

// The focused element as "#id", ".class" or its tag, and whether it shows the focus ring.
const focused = (s) =>
  s.page.evaluate(() => {
    const el = document.activeElement;
    const name = el?.id ? `#${el.id}` : el?.dataset?.accent ? `swatch:${el.dataset.accent}` : el?.className ? `.${el.className}` : el?.tagName;
    return { name, ring: el ? el.matches(':focus-visible') : false };
  });
const ops = async (s, name) => (await s.calls()).filter((c) => c.message.op === name).map((c) => c.message.args);
const waitOps = (s, name, count) =>
  s.page.waitForFunction(([n, k]) => window.__orvelMock.calls.filter((c) => c.message.op === n).length >= k, [name, count]);
const tipShown = (s) => s.page.$eval('#tip', (t) => t.getAttribute('aria-hidden') === 'false');

async function tabTo(s, name, key = 'Tab', presses = 30) {
  for (let i = 0; i < presses; i++) {
    await s.page.keyboard.press(key);
    if ((await focused(s)).name === name) return;
  }
  assert.fail(`${name} never took the focus`);
}

describe('busy buttons keep the focus', () => {
  for (const [key, label] of [[' ', 'Space'], ['Enter', 'Enter']]) {
    test(`${label} twice on the compact button toggles twice and the ring stays`, async () => {
      const s = await open();
      await tabTo(s, '#compact');
      await s.page.keyboard.press(key);
      await waitOps(s, 'set_size', 1);
      await s.page.waitForFunction(() => document.body.classList.contains('compact'));
      assert.deepEqual(await focused(s), { name: '#compact', ring: true });
      await s.page.keyboard.press(key);
      await waitOps(s, 'set_size', 2);
      await s.page.waitForFunction(() => !document.body.classList.contains('compact'));
      assert.deepEqual((await ops(s, 'set_size')).map((a) => a.height), [134, 572]);
      assert.deepEqual(await focused(s), { name: '#compact', ring: true });
    });
  }

  test('the pin button keeps the focus through both presses', async () => {
    const s = await open();
    await tabTo(s, '#pin');
    await s.page.keyboard.press('Enter');
    await s.page.waitForFunction(() => document.getElementById('pin').getAttribute('aria-pressed') === 'false');
    assert.deepEqual(await focused(s), { name: '#pin', ring: true });
    await s.page.keyboard.press(' ');
    await s.page.waitForFunction(() => document.getElementById('pin').getAttribute('aria-pressed') === 'true');
    assert.deepEqual((await ops(s, 'set_always_on_top')).map((a) => a.value), [false, true]);
    assert.deepEqual(await focused(s), { name: '#pin', ring: true });
  });

  test('a focus moved elsewhere while the button is busy stays where it went', async () => {
    let release;
    const s = await open({ commands: { set_size: () => new Promise((r) => { release = r; }) } });
    await tabTo(s, '#compact');
    await s.page.keyboard.press('Enter');
    await waitOps(s, 'set_size', 1);
    await s.page.focus('#close');
    release(null);
    await s.page.waitForFunction(() => !document.getElementById('compact').disabled);
    assert.equal((await focused(s)).name, '#close');
  });
});

describe('the endpoint dialog and the PING tooltip', () => {
  const closings = {
    Escape: (s) => s.page.keyboard.press('Escape'),
    Cancel: async (s) => {
      await tabTo(s, '#cancel');
      await s.page.keyboard.press('Enter');
    },
    Save: (s) => s.page.keyboard.press('Enter'),
  };
  for (const [how, close] of Object.entries(closings)) {
    test(`closed by ${how}, the dialog gives the focus back to the row without its tooltip`, async () => {
      const s = await open();
      await s.pushSample();
      await tabTo(s, '#ping');
      assert.equal(await tipShown(s), true, 'the row shows its tooltip while it has the focus');
      await s.page.keyboard.press('Enter');
      await s.page.waitForFunction(() => document.getElementById('settings').open);
      await close(s);
      await s.page.waitForFunction(() => !document.getElementById('settings').open);
      await s.pushSample();
      assert.equal((await focused(s)).name, '#ping');
      assert.equal(await tipShown(s), false);
      // Moving to the row again is a request for its tooltip.
      await s.page.keyboard.press('Shift+Tab');
      await s.page.keyboard.press('Tab');
      assert.equal(await tipShown(s), true);
    });
  }
});

describe('tab stops', () => {
  // The header, the five rows, pause, the three range buttons and the five dock tabs.
  const MONITOR = ['#compact', '#pin', '#minimize', '#close', '#cpu', '#gpu', '#fps', '#ram', '#ping', '#pause',
    'BUTTON', 'BUTTON', 'BUTTON', '.tab', '.tab', '.tab', '.tab', '.tab'];

  test('Tab goes round the monitor with a ring on every stop and none empty; Shift+Tab goes back', async () => {
    const s = await open();
    const seen = [];
    for (let i = 0; i < MONITOR.length + 2; i++) {
      await s.page.keyboard.press('Tab');
      const f = await focused(s);
      assert.ok(f.ring, `stop ${i} ${f.name} shows the ring`);
      seen.push(f.name);
    }
    assert.deepEqual(seen, [...MONITOR, ...MONITOR.slice(0, 2)], 'round to the start');
    await s.page.keyboard.press('Shift+Tab');
    await s.page.keyboard.press('Shift+Tab');
    assert.equal((await focused(s)).name, '.tab', 'back to the last tab');
  });

  test('in the endpoint dialog Tab goes round the field and its two buttons only', async () => {
    const s = await open();
    await tabTo(s, '#ping');
    await s.page.keyboard.press('Enter');
    await s.page.waitForFunction(() => document.getElementById('settings').open);
    const seen = [(await focused(s)).name];
    for (let i = 0; i < 4; i++) {
      await s.page.keyboard.press('Tab');
      seen.push((await focused(s)).name);
    }
    assert.deepEqual(seen, ['#address', '#cancel', 'BUTTON', '#address', '#cancel']);
    await s.page.keyboard.press('Shift+Tab');
    await s.page.keyboard.press('Shift+Tab');
    assert.equal((await focused(s)).name, 'BUTTON', 'back round to Save');
  });

  test('the pressed accent swatch shows the focus ring, and its pressed ring too', async () => {
    const s = await open();
    await s.page.keyboard.press('Control+5');
    await tabTo(s, 'swatch:ice');
    const look = await s.page.$eval('[data-accent="ice"]', (b) => {
      const own = getComputedStyle(b);
      const ring = getComputedStyle(b, '::after');
      return { outline: `${own.outlineStyle} ${own.outlineWidth} ${own.outlineColor}`, pressed: `${ring.borderTopStyle} ${ring.borderTopColor}` };
    });
    assert.deepEqual(look, { outline: 'solid 2px rgb(169, 181, 255)', pressed: 'solid rgb(130, 220, 255)' });
  });
});

describe('view shortcuts on any keyboard layout', () => {
  const VIEWS = ['monitor', 'tasks', 'bluetooth', 'wifi', 'tools'];
  const shown = (s) => s.page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).hidden), VIEWS);
  const CTRL = 2;
  const SHIFT = 8;

  // A real key press as the browser gets it from the system: the character the layout gives
  // (`key`) and the physical key (`code`).
  async function press(s, { key, code, modifiers = CTRL, repeat = false }) {
    const cdp = await s.page.context().newCDPSession(s.page);
    for (const type of ['rawKeyDown', 'keyUp']) {
      await cdp.send('Input.dispatchKeyEvent', { type, key, code, modifiers, autoRepeat: repeat && type === 'rawKeyDown' });
    }
    await cdp.detach();
  }

  // [what, key, code, modifiers, the view it picks, or null for none]
  const CASES = [
    ['AZERTY Ctrl + the key under "1"', '&', 'Digit1', CTRL, 'monitor'],
    ['AZERTY Ctrl + the key under "2"', 'é', 'Digit2', CTRL, 'tasks'],
    ['AZERTY Ctrl + the key under "3"', '"', 'Digit3', CTRL, 'bluetooth'],
    ['AZERTY Ctrl + the key under "4"', "'", 'Digit4', CTRL, 'wifi'],
    ['AZERTY Ctrl + the key under "5"', '(', 'Digit5', CTRL, 'tools'],
    ['AZERTY Ctrl+Shift + the key under "3"', '3', 'Digit3', CTRL | SHIFT, 'bluetooth'],
    ['Czech Ctrl + the key under "2"', 'ě', 'Digit2', CTRL, 'tasks'],
    ['US Ctrl+4', '4', 'Digit4', CTRL, 'wifi'],
    ['US Ctrl+Shift+2', '@', 'Digit2', CTRL | SHIFT, 'tasks'],
    ['Ctrl + keypad 1', '1', 'Numpad1', CTRL, 'monitor'],
    // A key that types a digit is taken by its digit, wherever it sits.
    ['a digit typed by a key off the digit row', '3', 'KeyQ', CTRL, 'bluetooth'],
    ['a digit above 5 typed on the key under "2"', '7', 'Digit2', CTRL | SHIFT, null],
    ['US Ctrl+6', '6', 'Digit6', CTRL, null],
    ['AZERTY Ctrl + the key under "0"', 'à', 'Digit0', CTRL, null],
    ['AZERTY the key under "2" without Ctrl', 'é', 'Digit2', 0, null],
  ];
  for (const [what, key, code, modifiers, view] of CASES) {
    test(`${what} ${view ? `shows ${view}` : 'does nothing'}`, async () => {
      const s = await open({ commands: QUIET_STATIONS });
      // Start on another view than the one expected, so that a key that does nothing shows.
      const start = view === 'tools' ? 'monitor' : 'tools';
      if (start === 'tools') await s.page.click('#dock .tab:nth-child(5)');
      await press(s, { key, code, modifiers });
      assert.deepEqual(await shown(s), [view ?? start]);
    });
  }

  test('the physical keys keep the exclusions: repeats, compact mode, an open dialog, Ctrl+P on a station', async () => {
    const s = await open({ commands: QUIET_STATIONS });
    await press(s, { key: 'é', code: 'Digit2', repeat: true });
    assert.deepEqual(await shown(s), ['monitor'], 'an auto-repeated key');

    await press(s, { key: 'é', code: 'Digit2' });
    assert.deepEqual(await shown(s), ['tasks']);
    await press(s, { key: 'p', code: 'KeyP' });
    assert.equal(await s.page.evaluate(() => document.body.classList.contains('paused')), false, 'Ctrl+P on a station');

    await press(s, { key: '(', code: 'Digit5' });
    await s.page.click('#clear-history');
    await s.page.waitForFunction(() => document.querySelector('dialog[open]'));
    await press(s, { key: '&', code: 'Digit1' });
    assert.deepEqual(await shown(s), ['tools'], 'an open dialog');
    await s.page.keyboard.press('Escape');
    await s.page.waitForFunction(() => !document.querySelector('dialog[open]'));

    await press(s, { key: ',', code: 'KeyM' });
    assert.equal(await s.page.evaluate(() => document.body.classList.contains('compact')), false, 'Ctrl+M is the key typing m');
    await press(s, { key: 'm', code: 'Semicolon' });
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    await s.page.waitForFunction(() => !document.getElementById('compact').disabled);
    await press(s, { key: '"', code: 'Digit3' });
    assert.deepEqual(await shown(s), ['monitor'], 'compact mode');
  });
});
