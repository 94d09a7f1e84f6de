// The page shell in Chromium: dock and views, compact mode, pause, window controls, keys, toasts,
// the confirmation dialog and the display settings kept in local storage.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, openPage, rejectWith, QUIET_STATIONS } from './harness.mjs';

after(closeBrowser);

const VIEWS = ['monitor', 'tasks', 'bluetooth', 'wifi', 'tools'];

const QUIET = QUIET_STATIONS;

async function open(options = {}) {
  const s = await openPage({ ...options, commands: { ...QUIET, ...options.commands } });
  if (options.inShell !== false) await s.waitForListen();
  return s;
}

const shownViews = (s) =>
  s.page.evaluate((ids) => ids.filter((id) => !document.getElementById(id).hidden), VIEWS);
const pressedTabs = (s) =>
  s.page.$$eval('#dock .tab', (tabs) => tabs.map((t) => t.getAttribute('aria-pressed')));
const messages = async (s, name) =>
  (await s.calls()).filter((c) => (c.message.cmd ?? c.message.op) === name).map((c) => c.message);
const waitForCalls = (s, name, count = 1) =>
  s.page.waitForFunction(
    ([n, k]) => window.__orvelMock.calls.filter((c) => (c.message.cmd ?? c.message.op) === n).length >= k,
    [name, count],
  );
const toastText = (s) => s.page.evaluate(() => {
  const t = document.getElementById('toast');
  return t.hidden ? null : t.textContent;
});
const bodyClasses = (s) => s.page.evaluate(() => [...document.body.classList].sort());

describe('dock and views', () => {
  test('five tabs with icons, titles and shortcuts; a click shows one view only', async () => {
    const s = await open();
    const tabs = await s.page.$$eval('#dock .tab', (list) =>
      list.map((t) => ({
        text: t.textContent,
        title: t.title,
        type: t.type,
        icon: t.querySelector('svg')?.getAttribute('viewBox'),
        hidden: t.querySelector('svg')?.getAttribute('aria-hidden'),
        paths: t.querySelectorAll('svg path').length,
      })),
    );
    assert.deepEqual(
      tabs.map((t) => [t.text, t.title]),
      [
        ['Monitor', 'Monitor · Ctrl+1'],
        ['Tasks', 'Tasks · Ctrl+2'],
        ['Bluetooth', 'Bluetooth · Ctrl+3'],
        ['Wi-Fi', 'Wi-Fi · Ctrl+4'],
        ['Tools', 'Tools · Ctrl+5'],
      ],
    );
    for (const t of tabs) assert.deepEqual([t.type, t.icon, t.hidden, t.paths], ['button', '0 0 24 24', 'true', 1]);
    assert.deepEqual(await shownViews(s), ['monitor']);
    assert.deepEqual(await pressedTabs(s), ['true', 'false', 'false', 'false', 'false']);
    for (const [index, view] of VIEWS.entries()) {
      await s.page.click(`#dock .tab:nth-child(${index + 1})`);
      assert.deepEqual(await shownViews(s), [view]);
      assert.deepEqual(await pressedTabs(s), VIEWS.map((v) => String(v === view)));
    }
    assert.deepEqual(s.errors(), []);
    await s.close();
  });

  test('clicking the tab of the station already shown reloads it', async () => {
    const s = await open();
    await s.page.click('#dock .tab:nth-child(2)');
    await waitForCalls(s, 'task_list', 1);
    await s.page.waitForFunction(() => !document.getElementById('tasks').hasAttribute('aria-busy'));
    await s.page.click('#dock .tab:nth-child(2)');
    await waitForCalls(s, 'task_list', 2);
    await s.close();
  });

  test('a station answer does not reach the monitor, and monitor entry sends nothing', async () => {
    const s = await open();
    const before = (await s.callNames()).length;
    await s.page.click('#dock .tab:nth-child(1)');
    await s.page.waitForTimeout(100);
    assert.equal((await s.callNames()).length, before);
    await s.close();
  });
});

describe('compact mode and pause', () => {
  test('Ctrl+M from a station enters compact on the monitor; again returns to the full monitor', async () => {
    const s = await open();
    await s.page.click('#dock .tab:nth-child(3)');
    await s.page.keyboard.press('Control+m');
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    assert.deepEqual(await shownViews(s), ['monitor']);
    const compact = await s.page.$eval('#compact', (b) => ({
      pressed: b.getAttribute('aria-pressed'),
      title: b.title,
      icon: b.querySelector('path').getAttribute('d'),
      icons: b.querySelectorAll('svg').length,
    }));
    assert.deepEqual(compact, {
      pressed: 'true',
      title: 'Full monitor · Ctrl+M',
      icon: 'M3 9V3h6m6 0h6v6M3 15v6h6m6 0h6v-6',
      icons: 1,
    });
    assert.equal(await s.page.$eval('#mini', (m) => m.hidden), false);
    // View and pause shortcuts do nothing in compact mode.
    await s.page.keyboard.press('Control+3');
    await s.page.keyboard.press('Control+p');
    assert.deepEqual(await shownViews(s), ['monitor']);
    assert.deepEqual(await bodyClasses(s), ['compact']);

    await s.page.keyboard.press('Control+M');
    await s.page.waitForFunction(() => !document.body.classList.contains('compact'));
    assert.deepEqual(await shownViews(s), ['monitor']);
    assert.equal(await s.page.$eval('#mini', (m) => m.hidden), true);
    assert.deepEqual(
      await s.page.$eval('#compact', (b) => [b.getAttribute('aria-pressed'), b.title, b.querySelector('path').getAttribute('d')]),
      ['false', 'Compact mode · Ctrl+M', 'M3 9h6V3m6 0v6h6M3 15h6v6m6 0v-6h6'],
    );
    assert.deepEqual((await messages(s, 'set_size')).map((m) => m.args), [
      { width: 424, height: 134 },
      { width: 424, height: 572 },
    ]);
    await s.close();
  });

  test('holding Ctrl+M toggles once', async () => {
    const s = await open();
    await s.page.keyboard.down('Control');
    await s.page.keyboard.down('m');
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    // The repeats come after the first toggle has finished, so only the repeat flag stops them.
    await s.page.waitForFunction(() => !document.getElementById('compact').disabled);
    await s.page.keyboard.down('m');
    await s.page.keyboard.down('m');
    await s.page.keyboard.up('m');
    await s.page.keyboard.up('Control');
    await s.page.waitForTimeout(150);
    assert.equal((await messages(s, 'set_size')).length, 1);
    assert.deepEqual(await bodyClasses(s), ['compact']);
    await s.close();
  });

  test('a refused resize shows its text and leaves the full window', async () => {
    const s = await open({ commands: { set_size: rejectWith('The window is busy.') } });
    await s.page.click('#compact');
    await s.page.waitForFunction(() => !document.getElementById('toast').hidden);
    assert.equal(await toastText(s), 'The window is busy.');
    assert.deepEqual(await bodyClasses(s), []);
    assert.equal(await s.page.$eval('#compact', (b) => [b.disabled, b.getAttribute('aria-pressed')].join()), 'false,false');
    await s.close();
  });

  test('pause by button and Ctrl+P on the monitor only; entering compact resumes', async () => {
    const s = await open();
    const pause = () =>
      s.page.$eval('#pause', (b) => [b.getAttribute('aria-pressed'), b.title, b.getAttribute('aria-label'), b.querySelector('path').getAttribute('d')]);
    await s.page.keyboard.press('Control+p');
    assert.deepEqual(await pause(), ['true', 'Resume display · Ctrl+P', 'Resume display', 'm7 4 12 8-12 8z']);
    assert.deepEqual(await bodyClasses(s), ['paused']);
    await s.page.click('#pause');
    assert.deepEqual(await pause(), ['false', 'Pause display · Ctrl+P', 'Pause display', 'M8 5v14M16 5v14']);
    assert.deepEqual(await bodyClasses(s), []);

    await s.page.click('#dock .tab:nth-child(5)');
    await s.page.keyboard.press('Control+P');
    assert.deepEqual(await bodyClasses(s), [], 'Ctrl+P on a station does nothing');

    await s.page.click('#dock .tab:nth-child(1)');
    await s.page.click('#pause');
    assert.deepEqual(await bodyClasses(s), ['paused']);
    await s.page.click('#compact');
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    assert.deepEqual(await bodyClasses(s), ['compact']);
    assert.equal((await pause())[0], 'false');
    await s.close();
  });
});

describe('keys', () => {
  test('Ctrl+1 to Ctrl+5 pick the views in dock order', async () => {
    const s = await open();
    for (const [index, view] of [...VIEWS.entries()].reverse()) {
      await s.page.keyboard.press(`Control+${index + 1}`);
      assert.deepEqual(await shownViews(s), [view]);
    }
    // Without Ctrl a digit is just a digit.
    await s.page.keyboard.press('3');
    assert.deepEqual(await shownViews(s), ['monitor']);
    await s.close();
  });

  test('no shortcut works while the confirmation or endpoint dialog is open', async () => {
    const s = await open();
    await s.page.click('#dock .tab:nth-child(5)');
    for (const opener of ['#clear-history', '#edit-ping']) {
      await s.page.click(opener);
      await s.page.waitForFunction(() => document.querySelector('dialog[open]'));
      await s.page.keyboard.press('Control+2');
      await s.page.keyboard.press('Control+m');
      assert.deepEqual(await shownViews(s), ['tools'], opener);
      assert.deepEqual(await bodyClasses(s), [], opener);
      await s.page.keyboard.press('Escape');
      await s.page.waitForFunction(() => !document.querySelector('dialog[open]'));
    }
    assert.equal((await messages(s, 'set_size')).length, 0);
    await s.close();
  });
});

describe('toasts and the confirmation dialog', () => {
  test('a newer toast replaces the text and runs 3.5 s from its own start; a view switch hides it', async () => {
    const s = await open({
      clock: true,
      commands: { open_panel: (args) => Promise.reject(`No panel ${args.panel}.`) },
    });
    await s.page.click('#dock .tab:nth-child(5)');
    await s.page.click('[data-panel="display"]');
    await s.page.waitForFunction(() => document.getElementById('toast').textContent === 'No panel display.');
    await s.page.clock.runFor(2000);
    await s.page.click('[data-panel="sound"]');
    await s.page.waitForFunction(() => document.getElementById('toast').textContent === 'No panel sound.');
    await s.page.clock.runFor(3000);
    assert.equal(await toastText(s), 'No panel sound.', 'still shown 5 s after the first');
    await s.page.clock.runFor(600);
    assert.equal(await toastText(s), null);

    await s.page.click('[data-panel="power"]');
    await s.page.waitForFunction(() => !document.getElementById('toast').hidden);
    await s.page.click('#dock .tab:nth-child(2)');
    assert.equal(await toastText(s), null, 'hidden at once on a view switch');
    await s.close();
  });

  test('Clear graphs asks first; Escape and Cancel answer no, Clear answers yes', async () => {
    const s = await open();
    await s.page.click('#dock .tab:nth-child(5)');
    const dialog = () =>
      s.page.evaluate(() => ({
        open: document.getElementById('confirm').open,
        title: document.getElementById('confirm-title').textContent,
        note: document.getElementById('confirm-note').textContent,
        action: document.getElementById('confirm-action').textContent,
        focused: document.activeElement?.textContent,
      }));
    for (const dismiss of [() => s.page.keyboard.press('Escape'), () => s.page.click('#confirm button[value="cancel"]')]) {
      await s.page.click('#clear-history');
      assert.deepEqual(await dialog(), {
        open: true,
        title: 'Clear graph history?',
        note: 'This removes only the samples held in this window.',
        action: 'Clear',
        focused: 'Cancel',
      });
      await dismiss();
      await s.page.waitForTimeout(50);
      assert.equal((await dialog()).open, false);
      assert.equal(await toastText(s), null);
    }
    await s.page.click('#clear-history');
    await s.page.click('#confirm-action');
    await s.page.waitForFunction(() => !document.getElementById('toast').hidden);
    assert.equal(await toastText(s), 'Graph history cleared.');
    await s.close();
  });
});

describe('window controls', () => {
  test('pin sets always-on-top first, then stores the setting', async () => {
    const s = await open();
    await s.page.click('#pin');
    await waitForCalls(s, 'configure');
    const names = (await s.callNames()).filter((n) => n === 'set_always_on_top' || n === 'configure');
    assert.deepEqual(names, ['set_always_on_top', 'configure']);
    assert.deepEqual((await messages(s, 'set_always_on_top'))[0], { op: 'set_always_on_top', window: 'main', args: { value: false } });
    assert.equal((await messages(s, 'configure'))[0].args.pinned, false);
    await s.page.waitForFunction(() => document.getElementById('pin').getAttribute('aria-pressed') === 'false');
    assert.equal(await s.page.$eval('#pin', (b) => b.disabled), false);
    await s.close();
  });

  test('a refused always-on-top sends no configure and shows nothing', async () => {
    const s = await open({ commands: { set_always_on_top: rejectWith('Refused.') } });
    await s.page.click('#pin');
    await waitForCalls(s, 'set_always_on_top');
    await s.page.waitForFunction(() => !document.getElementById('pin').disabled);
    assert.equal((await messages(s, 'configure')).length, 0);
    assert.equal(await toastText(s), null);
    assert.equal(await s.page.$eval('#pin', (b) => b.getAttribute('aria-pressed')), 'true');
    await s.close();
  });

  test('minimise gives the window a taskbar button first; close closes', async () => {
    const s = await open();
    await s.page.click('#minimize');
    await waitForCalls(s, 'minimize');
    const ops = (await s.calls()).map((c) => c.message).filter((m) => m.op === 'set_skip_taskbar' || m.op === 'minimize');
    assert.deepEqual(ops, [
      { op: 'set_skip_taskbar', window: 'main', args: { value: false } },
      { op: 'minimize', window: 'main', args: {} },
    ]);
    await s.page.click('#close');
    await waitForCalls(s, 'close');
    await s.close();
  });

  test('a refused skip-taskbar does not minimise', async () => {
    const s = await open({ commands: { set_skip_taskbar: rejectWith('No.') } });
    await s.page.click('#minimize');
    await waitForCalls(s, 'set_skip_taskbar');
    await s.page.waitForTimeout(100);
    assert.equal((await messages(s, 'minimize')).length, 0);
    assert.equal(await toastText(s), null);
    await s.close();
  });
});

describe('settings panels', () => {
  test('each panel button sends its panel name; shortcuts get their icon; a refusal shows as a toast', async () => {
    const s = await open({ commands: { open_panel: (args) => (args.panel === 'sound' ? Promise.reject('Could not open the Sound panel.') : null) } });
    const icons = await s.page.$$eval('.shortcuts [data-panel]', (list) =>
      list.map((b) => [b.dataset.panel, b.firstElementChild?.tagName, b.textContent]),
    );
    assert.deepEqual(icons, [
      ['display', 'svg', 'Display'],
      ['sound', 'svg', 'Sound'],
      ['volume', 'svg', 'Volume mixer'],
      ['power', 'svg', 'Power'],
    ]);
    const others = await s.page.$$eval('[data-panel]:not(.shortcuts *)', (list) => list.map((b) => b.querySelectorAll('svg').length));
    assert.deepEqual(others, [0, 0, 0], 'buttons outside the shortcuts carry no icon');
    const panels = [
      [2, 'bluetooth'],
      [3, 'networks'],
      [3, 'wifi'],
      [4, 'display'],
      [4, 'volume'],
      [4, 'power'],
      [4, 'sound'],
    ];
    for (const [tab, panel] of panels) {
      await s.page.click(`#dock .tab:nth-child(${tab + 1})`);
      await s.page.click(`[data-panel="${panel}"]`);
    }
    await waitForCalls(s, 'open_panel', panels.length);
    assert.deepEqual((await messages(s, 'open_panel')).map((m) => m.args.panel), panels.map(([, p]) => p));
    await s.page.waitForFunction(() => !document.getElementById('toast').hidden);
    assert.equal(await toastText(s), 'Could not open the Sound panel.');
    await s.close();
  });
});

describe('local display settings', () => {
  test('defaults: titles hidden, motion on, ice accent applied and stored', async () => {
    const s = await open();
    const state = await s.page.evaluate(() => ({
      motion: document.getElementById('motion').checked,
      hide: document.getElementById('private').checked,
      theme: document.body.dataset.theme,
      stored: localStorage.getItem('accent'),
      swatches: [...document.querySelectorAll('#themes .swatch')].map((b) => [b.dataset.accent, b.title, b.getAttribute('aria-label'), b.getAttribute('aria-pressed')]),
    }));
    assert.deepEqual(state, {
      motion: false,
      hide: true,
      theme: 'ice',
      stored: 'ice',
      swatches: [
        ['ice', 'Ice', 'Ice', 'true'],
        ['violet', 'Violet', 'Violet', 'false'],
        ['mint', 'Mint', 'Mint', 'false'],
        ['amber', 'Amber', 'Amber', 'false'],
      ],
    });
    assert.deepEqual(await bodyClasses(s), []);
    await s.close();
  });

  test('changes are stored and survive a reload', async () => {
    const s = await open();
    await s.page.click('#dock .tab:nth-child(5)');
    await s.page.click('#motion');
    await s.page.click('#private');
    await s.page.click('.swatch[data-accent="mint"]');
    const read = () =>
      s.page.evaluate(() => ({
        stored: ['reduce', 'private', 'accent'].map((k) => localStorage.getItem(k)),
        motion: document.getElementById('motion').checked,
        hide: document.getElementById('private').checked,
        still: document.body.classList.contains('still'),
        theme: document.body.dataset.theme,
        pressed: [...document.querySelectorAll('[data-accent][aria-pressed="true"]')].map((b) => b.dataset.accent),
      }));
    const want = { stored: ['true', 'false', 'mint'], motion: true, hide: false, still: true, theme: 'mint', pressed: ['mint'] };
    assert.deepEqual(await read(), want);
    await s.page.reload();
    await s.waitForListen();
    assert.deepEqual(await read(), want);
    await s.page.click('#dock .tab:nth-child(5)');
    await s.page.click('#motion');
    assert.deepEqual((await read()).stored[0], 'false');
    assert.equal((await read()).still, false);
    await s.close();
  });

  test('stored values: anything but "true" leaves motion on, anything but "false" hides titles, an unknown accent stays', async () => {
    const cases = [
      { storage: { reduce: 'yes', private: 'no', accent: 'neon' }, motion: false, hide: true, theme: 'neon', pressed: [] },
      { storage: { reduce: 'true', private: 'false', accent: 'amber' }, motion: true, hide: false, theme: 'amber', pressed: ['amber'] },
    ];
    for (const { storage, motion, hide, theme, pressed } of cases) {
      const s = await open({ storage });
      const got = await s.page.evaluate(() => ({
        motion: document.getElementById('motion').checked,
        hide: document.getElementById('private').checked,
        theme: document.body.dataset.theme,
        still: document.body.classList.contains('still'),
        pressed: [...document.querySelectorAll('[data-accent][aria-pressed="true"]')].map((b) => b.dataset.accent),
      }));
      assert.deepEqual(got, { motion, hide, theme, still: motion, pressed }, JSON.stringify(storage));
      await s.close();
    }
  });
});

describe('outside the desktop shell', () => {
  test('the dock and local settings work; stations show the refusal; no timer runs', async () => {
    const s = await open({ inShell: false, clock: true });
    await s.page.click('#dock .tab:nth-child(2)');
    await s.page.waitForFunction(() => document.querySelector('#task-list .notice'));
    const notice = await s.page.$eval('#task-list .notice', (p) => p.textContent);
    assert.ok(notice.length > 0);
    await s.page.click('#dock .tab:nth-child(5)');
    await s.page.waitForFunction(() => !document.getElementById('toast').hidden);
    assert.equal(await toastText(s), notice, 'Tools shows the same refusal as a toast');
    await s.page.click('.swatch[data-accent="violet"]');
    assert.equal(await s.page.evaluate(() => document.body.dataset.theme), 'violet');
    await s.page.keyboard.press('Control+m');
    assert.deepEqual(await bodyClasses(s), [], 'Ctrl+M does nothing while the compact button is disabled');
    // A station timer would refresh Tools every 4 s and show the refusal again each time.
    await s.page.clock.runFor(12_000);
    assert.equal(await toastText(s), null);
    await s.close();
  });
});
