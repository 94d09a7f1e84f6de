// The four stations in Chromium against a mock shell: lists, notices, busy state, the timer, and
// the actions with the commands and arguments they send.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, openPage, rejectWith } from './harness.mjs';

after(closeBrowser);

const TAB = { tasks: 2, bluetooth: 3, wifi: 4, tools: 5 };
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

async function open(options = {}) {
  const s = await openPage(options);
  await s.waitForListen();
  return s;
}

const enter = (s, station) => s.page.click(`#dock .tab:nth-child(${TAB[station]})`);
const messages = async (s, name) =>
  (await s.calls()).filter((c) => (c.message.cmd ?? c.message.op) === name).map((c) => c.message.args);
const count = async (s, name) => (await messages(s, name)).length;
const waitForCalls = (s, name, n = 1) =>
  s.page.waitForFunction(
    ([c, k]) => window.__orvelMock.calls.filter((x) => (x.message.cmd ?? x.message.op) === c).length >= k,
    [name, n],
  );
const idle = (s, station) =>
  s.page.waitForFunction((id) => !document.getElementById(id).hasAttribute('aria-busy'), station);
const toastText = (s) => s.page.evaluate(() => {
  const t = document.getElementById('toast');
  return t.hidden ? null : t.textContent;
});
const waitForToast = (s, text) =>
  s.page.waitForFunction((t) => !document.getElementById('toast').hidden && document.getElementById('toast').textContent === t, text);
const confirmTexts = (s) =>
  s.page.evaluate(() => ['confirm-title', 'confirm-note', 'confirm-action'].map((id) => document.getElementById(id).textContent));
const waitForConfirm = (s) => s.page.waitForFunction(() => document.getElementById('confirm').open);
// With the paused clock: moves it on in small steps until `done` holds, so that a page timer
// fires whenever the page set it (after a command's answer, say).
async function runUntil(s, done, what) {
  for (let step = 0; step < 400; step++) {
    if (await done()) return;
    await s.page.clock.runFor(50);
  }
  assert.fail(`${what}: not within 20 s of page time`);
}
const answerConfirm = async (s, yes) => {
  await waitForConfirm(s);
  await s.page.click(yes ? '#confirm-action' : '#confirm button[value="cancel"]');
};

// Rows of a list as plain data: title, sub-line, classes and button labels.
const rows = (s, list) =>
  s.page.$$eval(`${list} > *`, (nodes) =>
    nodes.map((n) => {
      if (!n.classList.contains('item')) return [n.tagName.toLowerCase(), n.className, n.textContent];
      return {
        title: n.querySelector('.meta b').textContent,
        sub: n.querySelector('.meta p').textContent,
        cls: n.className,
        buttons: [...n.querySelectorAll('button')].map((b) => b.getAttribute('aria-label')),
      };
    }),
  );

// An answer that stays pending until released from the test.
function gate(value) {
  let release;
  const promise = new Promise((ok) => (release = () => ok(value)));
  return { answer: () => promise, release: () => release() };
}

const win = (app, over = {}) => ({ key: `key-${app}`, app, title: `${app} title`, pid: 100, memory: 104_857_600, minimized: false, ...over });

describe('Tasks', () => {
  const windows = [
    win('Editor', { title: 'Report.odt', pid: 41, memory: 262_144_000 }),
    win('Player', { title: 'Song', pid: 7, memory: null, minimized: true }),
    win('Browser', { title: 'News', pid: 9, memory: 524_288_000 }),
  ];

  test('rows sorted by memory with process ids while titles are hidden; titles after the switch', async () => {
    const s = await open({ commands: { task_list: windows } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    assert.equal(await s.page.$eval('#task-count', (p) => p.textContent), '3 windows · Process memory');
    assert.deepEqual(await rows(s, '#task-list'), [
      { title: 'Browser', sub: 'PID 9', cls: 'item', buttons: ['Switch to Browser', 'Minimise Browser', 'Close Browser'] },
      { title: 'Editor', sub: 'PID 41', cls: 'item', buttons: ['Switch to Editor', 'Minimise Editor', 'Close Editor'] },
      { title: 'Player', sub: 'Minimised · PID 7', cls: 'item', buttons: ['Switch to Player', 'Close Player'] },
    ]);
    const usage = await s.page.$$eval('#task-list .usage', (list) => list.map((u) => [u.textContent, u.title]));
    assert.deepEqual(usage, [
      ['500 MiB', 'Working set of process 9. Shared by its windows.'],
      ['250 MiB', 'Working set of process 41. Shared by its windows.'],
      ['—', 'Working set of process 7. Shared by its windows.'],
    ]);
    assert.equal(await s.page.$eval('#task-list .item button:last-child', (b) => b.className), 'icon danger');

    await s.page.$eval('#private', (box) => {
      box.checked = false;
      box.dispatchEvent(new Event('change'));
    });
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.sub), ['News', 'Report.odt', 'Minimised · Song']);
    await s.page.selectOption('#sort', 'state');
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Browser', 'Editor', 'Player']);
    await s.page.selectOption('#sort', 'name');
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Browser', 'Editor', 'Player']);
    await s.close();
  });

  test('search: titles only while shown, the empty texts and the count', async () => {
    const s = await open({ commands: { task_list: windows } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    await s.page.fill('#task-search', 'REPORT');
    assert.deepEqual(await rows(s, '#task-list'), [['p', 'empty-list', 'No matching windows.']]);
    assert.equal(await s.page.$eval('#task-count', (p) => p.textContent), '0 windows · Process memory');
    await s.page.$eval('#private', (box) => {
      box.checked = false;
      box.dispatchEvent(new Event('change'));
    });
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Editor']);
    assert.equal(await s.page.$eval('#task-count', (p) => p.textContent), '1 window · Process memory');
    await s.page.fill('#task-search', ' 7 ');
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Player']);
    await s.close();
  });

  test('no windows at all', async () => {
    const s = await open({ commands: { task_list: [] } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    assert.equal(await s.page.$eval('#task-count', (p) => p.textContent), '0 windows · Process memory');
    assert.deepEqual(await rows(s, '#task-list'), [['p', 'empty-list', 'No other open windows.']]);
    await s.close();
  });

  test('a refused list shows its text in place of the list; the next answer replaces it', async () => {
    let calls = 0;
    const s = await open({
      commands: { task_list: () => (++calls === 1 ? Promise.reject('Unknown command task_list.') : [win('Editor')]) },
    });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    assert.deepEqual(await rows(s, '#task-list'), [['p', 'notice', 'Unknown command task_list.']]);
    assert.equal(await s.page.$eval('#task-count', (p) => p.textContent), 'Reading windows…', 'the count line keeps its text');
    await s.page.click('[data-refresh="tasks"]');
    await waitForCalls(s, 'task_list', 2);
    await idle(s, 'tasks');
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Editor']);
    await s.close();
  });

  test('one refresh at a time: busy marker, further requests dropped', async () => {
    const pending = gate([win('Editor')]);
    const s = await open({ commands: { task_list: pending.answer } });
    await enter(s, 'tasks');
    await waitForCalls(s, 'task_list');
    assert.equal(await s.page.$eval('#tasks', (t) => t.getAttribute('aria-busy')), 'true');
    await s.page.click('[data-refresh="tasks"]');
    await enter(s, 'tasks');
    await s.page.waitForTimeout(100);
    assert.equal(await count(s, 'task_list'), 1);
    pending.release();
    await idle(s, 'tasks');
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Editor']);
    await s.close();
  });

  test('an answer after leaving Tasks is kept but not rendered until the next rendering', async () => {
    const pending = gate([win('Late')]);
    const s = await open({ commands: { task_list: pending.answer } });
    await enter(s, 'tasks');
    await waitForCalls(s, 'task_list');
    await enter(s, 'tools');
    pending.release();
    await idle(s, 'tasks');
    assert.deepEqual(await rows(s, '#task-list'), []);
    await s.page.$eval('#private', (box) => box.click());
    assert.deepEqual((await rows(s, '#task-list')).map((r) => r.title), ['Late']);
    await s.close();
  });

  test('focus and minimise send their action, then reload after 450 ms', async () => {
    const s = await open({ clock: true, commands: { task_list: windows, task_action: null } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    await s.page.click('[aria-label="Switch to Editor"]');
    await runUntil(s, async () => (await count(s, 'task_list')) >= 2, 'reload after focus');
    await idle(s, 'tasks');
    await s.page.click('[aria-label="Minimise Browser"]');
    await runUntil(s, async () => (await count(s, 'task_list')) >= 3, 'reload after minimise');
    assert.deepEqual(await messages(s, 'task_action'), [
      { key: 'key-Editor', action: 'focus' },
      { key: 'key-Browser', action: 'minimize' },
    ]);
    const calls = await s.calls();
    const action = calls.find((c) => c.message.cmd === 'task_action');
    const reload = calls.filter((c) => c.message.cmd === 'task_list')[1];
    assert.ok(reload.at - action.at >= 440, `reloaded ${reload.at - action.at} ms after the action`);
    await s.close();
  });

  test('close asks first: cancel sends nothing, confirm sends it and shows the toast', async () => {
    const s = await open({ commands: { task_list: windows, task_action: null } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    await s.page.click('[aria-label="Close Player"]');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), [
      'Close Player?',
      'PID 7 · This sends a normal close request. Check for a save prompt.',
      'Close window',
    ]);
    await answerConfirm(s, false);
    await s.page.waitForTimeout(100);
    assert.equal(await count(s, 'task_action'), 0);

    await s.page.click('[aria-label="Close Player"]');
    await answerConfirm(s, true);
    await waitForToast(s, 'Close requested. Check for a save prompt.');
    assert.deepEqual(await messages(s, 'task_action'), [{ key: 'key-Player', action: 'close' }]);
    await waitForCalls(s, 'task_list', 2);
    await s.close();
  });

  test('a refused action shows its text and reloads nothing', async () => {
    const s = await open({ clock: true, commands: { task_list: windows, task_action: rejectWith('This window is no longer available.') } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    await s.page.click('[aria-label="Switch to Editor"]');
    await waitForToast(s, 'This window is no longer available.');
    await s.page.clock.runFor(1000);
    assert.equal(await count(s, 'task_list'), 1);
    await s.close();
  });

  test('the timer reloads Tasks every 4 s, except under a moving pointer, a focused row or a dialog', async () => {
    const s = await open({ clock: true, commands: { task_list: windows } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    const reloads = async (ms) => {
      const before = await count(s, 'task_list');
      await s.page.clock.runFor(ms);
      await idle(s, 'tasks');
      return (await count(s, 'task_list')) - before;
    };
    assert.equal(await reloads(4000), 1);
    await s.page.clock.runFor(3000);
    await s.page.mouse.move(200, 300);
    await s.page.mouse.move(210, 310);
    assert.equal(await reloads(1000), 0, 'pointer moved just before the round');
    assert.equal(await reloads(4000), 1, 'quiet pointer');
    await s.page.focus('#sort');
    await s.page.keyboard.press('Tab');
    assert.equal(await s.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Switch to Browser');
    assert.equal(await reloads(4000), 0, 'keyboard focus inside the list');
    await s.page.focus('#task-search');
    assert.equal(await reloads(4000), 1, 'focus outside the list');
    await s.page.click('[aria-label="Close Editor"]');
    await waitForConfirm(s);
    assert.equal(await reloads(8000), 0, 'confirmation open');
    await s.page.keyboard.press('Escape');
    await enter(s, 'bluetooth');
    const before = await count(s, 'bluetooth_list');
    await s.page.clock.runFor(8000);
    assert.equal(await count(s, 'bluetooth_list'), before, 'Bluetooth is not on the timer');
    await s.close();
  });

  test('after a mouse click on a row action that fails, the timer still reloads the list', async () => {
    const s = await open({ clock: true, commands: { task_list: windows, task_action: rejectWith('This window is no longer available.') } });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    await s.page.click('[aria-label="Switch to Editor"]');
    await waitForToast(s, 'This window is no longer available.');
    assert.equal(await s.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Switch to Editor');
    await s.page.mouse.move(5, 5); // off the Tasks section, so only the focus could hold the list
    const before = await count(s, 'task_list');
    await runUntil(s, async () => (await count(s, 'task_list')) > before, 'the timer reload after the click');
    await s.close();
  });

  test('hostile window titles and app names stay text', async () => {
    const s = await open({ commands: { task_list: [win(HOSTILE, { title: HOSTILE })] } });
    await s.page.$eval('#private', (box) => {
      box.checked = false;
      box.dispatchEvent(new Event('change'));
    });
    await enter(s, 'tasks');
    await idle(s, 'tasks');
    assert.deepEqual((await rows(s, '#task-list'))[0].title, HOSTILE);
    assert.deepEqual((await rows(s, '#task-list'))[0].sub, HOSTILE);
    await s.page.click(`[aria-label="Close ${HOSTILE.replace(/"/g, '\\"')}"]`);
    await waitForConfirm(s);
    assert.deepEqual((await confirmTexts(s)).slice(0, 1), [`Close ${HOSTILE}?`]);
    assert.equal(await s.page.evaluate(() => document.querySelectorAll('img').length), 0);
    assert.equal(await s.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(await s.violations(), []);
    assert.deepEqual(s.errors(), []);
    await s.close();
  });
});

describe('Tools', () => {
  test('figures, clock, and the timer while shown', async () => {
    const cases = [
      [{ battery: 81, plugged: false, uptime: 90_061, saver: true }, ['81%', 'Saver', '25h 1m']],
      [{ battery: null, plugged: null, uptime: 59, saver: false }, ['—', '—', '0h 0m']],
      [{ battery: 100, plugged: true, uptime: 3600, saver: true }, ['100%', 'AC', '1h 0m']],
      [{ battery: 5, plugged: false, uptime: 7260, saver: false }, ['5%', 'Battery', '2h 1m']],
    ];
    for (const [power, want] of cases) {
      const s = await open({ commands: { power_status: power } });
      await enter(s, 'tools');
      await idle(s, 'tools');
      const figures = await s.page.evaluate(() => ['battery', 'power-source', 'uptime'].map((id) => document.getElementById(id).textContent));
      assert.deepEqual(figures, want, JSON.stringify(power));
      assert.match(await s.page.$eval('#clock', (c) => c.textContent), /\d\d\D\d\d/);
      await s.close();
    }
  });

  test('a refusal shows as a toast and keeps the figures', async () => {
    let calls = 0;
    const s = await open({
      clock: true,
      commands: {
        power_status: () => (++calls === 1 ? { battery: 50, plugged: true, uptime: 120, saver: false } : Promise.reject('Unknown command power_status.')),
      },
    });
    await enter(s, 'tools');
    await idle(s, 'tools');
    await s.page.clock.runFor(4000);
    await waitForToast(s, 'Unknown command power_status.');
    assert.deepEqual(
      await s.page.evaluate(() => ['battery', 'power-source', 'uptime'].map((id) => document.getElementById(id).textContent)),
      ['50%', 'AC', '0h 2m'],
    );
    await s.close();
  });
});

const radio = (state, name = 'Test Radio') => ({ name, state });
const device = (name, over = {}) => ({ key: `dev-${name}`, name, paired: false, connected: false, le: false, ...over });

describe('Bluetooth', () => {
  test('radio states: line, switch, scan button, off block and whether the list is asked', async () => {
    const cases = [
      { info: radio('on'), line: 'On · Test Radio', sw: [false, 'true'], scan: false, off: null, listed: true },
      { info: radio('off'), line: 'Off · Test Radio', sw: [false, 'false'], scan: true, off: ['Bluetooth is off', 'Turn it on to see your devices.'], listed: false },
      { info: radio('disabled'), line: 'Managed by Windows · Test Radio', sw: [true, 'false'], scan: true, off: ['Bluetooth is off', 'Turn it on to see your devices.'], listed: false },
      { info: radio('unknown'), line: 'Managed by Windows · Test Radio', sw: [true, 'false'], scan: false, off: null, listed: true },
      { info: rejectWith('Unknown command radio_info.'), line: 'Radio controls unavailable', sw: [true, 'false'], scan: false, off: null, listed: true },
    ];
    for (const { info, line, sw, scan, off, listed } of cases) {
      const s = await open({ commands: { radio_info: info, bluetooth_list: [] } });
      await enter(s, 'bluetooth');
      await idle(s, 'bluetooth');
      const what = JSON.stringify(info);
      const got = await s.page.evaluate(() => {
        const label = document.getElementById('bluetooth-label');
        const power = document.querySelector('[data-radio="bluetooth"]');
        const block = document.querySelector('#bt-list .radio-off');
        return {
          line: label.textContent,
          title: label.title,
          sw: [power.disabled, power.getAttribute('aria-checked')],
          scan: document.getElementById('bt-scan').disabled,
          off: block ? [block.querySelector('b').textContent, block.querySelector('p').textContent] : null,
          icon: block?.querySelector('svg path')?.getAttribute('d') ?? null,
        };
      });
      assert.deepEqual(got, { line, title: line, sw, scan, off, icon: off ? 'm6 6 12 12-6 4V2l6 4L6 18' : null }, what);
      assert.deepEqual(await messages(s, 'radio_info'), [{ kind: 'bluetooth' }], what);
      assert.equal(await count(s, 'bluetooth_list'), listed ? 1 : 0, what);
      await s.close();
    }
  });

  test('groups without and after discovery; scanning shows its line meanwhile', async () => {
    const scan = gate([]);
    const s = await open({ commands: { radio_info: radio('on'), bluetooth_list: (args) => (args.discover ? scan.answer() : []) } });
    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');
    assert.deepEqual(await rows(s, '#bt-list'), [
      ['h3', 'group', 'Paired devices · 0'],
      ['p', 'empty-list', 'No paired devices.'],
    ]);
    await s.page.click('#bt-scan');
    await waitForCalls(s, 'bluetooth_list', 2);
    assert.deepEqual(await rows(s, '#bt-list'), [['p', 'empty-list', 'Scanning nearby…']]);
    // Clicks during the scan are dropped.
    await s.page.click('#bt-scan');
    await s.page.click('[data-refresh="bluetooth"]');
    scan.release();
    await idle(s, 'bluetooth');
    assert.deepEqual(await messages(s, 'bluetooth_list'), [{ discover: false }, { discover: true }]);
    assert.deepEqual(await rows(s, '#bt-list'), [
      ['h3', 'group', 'Paired devices · 0'],
      ['p', 'empty-list', 'No paired devices.'],
      ['h3', 'group', 'Nearby devices · 0'],
      ['p', 'empty-list', 'Make your device discoverable and scan again.'],
    ]);
    await s.close();
  });

  test('device rows: state, transport, connected look and button', async () => {
    const devices = [
      device('Headset', { paired: true, connected: true }),
      device('Watch', { paired: true, connected: null, le: true }),
      device('Speaker', { le: true }),
    ];
    const s = await open({ commands: { radio_info: radio('on'), bluetooth_list: devices } });
    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');
    assert.deepEqual(await rows(s, '#bt-list'), [
      ['h3', 'group', 'Paired devices · 2'],
      { title: 'Headset', sub: 'Connected · Bluetooth', cls: 'item connected', buttons: ['Forget'] },
      { title: 'Watch', sub: 'Paired · Bluetooth LE', cls: 'item', buttons: ['Forget'] },
      ['h3', 'group', 'Nearby devices · 1'],
      { title: 'Speaker', sub: 'Available · Bluetooth LE', cls: 'item', buttons: ['Pair'] },
    ]);
    assert.equal(await s.page.$eval('#bt-list .item button', (b) => [b.className, b.textContent, b.title].join('|')), 'inline-action|Forget|Forget');
    await s.close();
  });

  test('forget and pair ask first, send key, transport and direction, then reload without discovery', async () => {
    const devices = [device('Headset', { paired: true, le: false }), device('Tag', { le: true })];
    const s = await open({ commands: { radio_info: radio('on'), bluetooth_list: devices, bluetooth_pair: null } });
    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');

    await s.page.click('#bt-list .item:nth-of-type(1) button');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), [
      'Forget Headset?',
      'This removes the pairing. You’ll need to pair the device again to use it.',
      'Forget',
    ]);
    await answerConfirm(s, false);
    await s.page.waitForTimeout(100);
    assert.equal(await count(s, 'bluetooth_pair'), 0);

    await s.page.click('#bt-list .item:nth-of-type(1) button');
    await answerConfirm(s, true);
    await waitForToast(s, 'Device removed.');
    await waitForCalls(s, 'bluetooth_list', 2);
    await idle(s, 'bluetooth');

    await s.page.click('[aria-label="Pair"]');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), ['Pair with Tag?', 'Windows may ask you to confirm a pairing code.', 'Pair']);
    await answerConfirm(s, true);
    await waitForToast(s, 'Device paired.');
    await waitForCalls(s, 'bluetooth_list', 3);
    assert.deepEqual(await messages(s, 'bluetooth_pair'), [
      { key: 'dev-Headset', le: false, pair: false },
      { key: 'dev-Tag', le: true, pair: true },
    ]);
    assert.deepEqual((await messages(s, 'bluetooth_list')).map((a) => a.discover), [false, false, false]);
    await s.close();
  });

  test('a refused pairing shows its text and reloads nothing', async () => {
    const s = await open({
      commands: { radio_info: radio('on'), bluetooth_list: [device('Tag')], bluetooth_pair: rejectWith('Windows reported Pairing failed. Try Windows Settings.') },
    });
    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');
    await s.page.click('[aria-label="Pair"]');
    await answerConfirm(s, true);
    await waitForToast(s, 'Windows reported Pairing failed. Try Windows Settings.');
    await s.page.waitForTimeout(200);
    assert.equal(await count(s, 'bluetooth_list'), 1);
    await s.close();
  });

  test('a refused list is a notice; the radio line keeps its text', async () => {
    const s = await open({ commands: { radio_info: radio('on', 'Adapter'), bluetooth_list: rejectWith('Unknown command bluetooth_list.') } });
    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');
    assert.deepEqual(await rows(s, '#bt-list'), [['p', 'notice', 'Unknown command bluetooth_list.']]);
    assert.equal(await s.page.$eval('#bluetooth-label', (p) => p.textContent), 'On · Adapter');
    await s.close();
  });
});

describe('power switch', () => {
  test('turning off asks; cancel sends nothing; confirm sends it and reloads after 900 ms', async () => {
    let state = 'on';
    const s = await open({
      clock: true,
      commands: {
        radio_info: () => radio(state),
        radio_set: (args) => {
          state = args.on ? 'on' : 'off';
          return null;
        },
        wifi_list: [],
      },
    });
    await enter(s, 'wifi');
    await idle(s, 'wifi');
    await s.page.click('[data-radio="wifi"]');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), ['Turn off Wi-Fi?', 'This will interrupt any active Wi-Fi connection.', 'Turn off']);
    await answerConfirm(s, false);
    await s.page.waitForTimeout(100);
    assert.equal(await count(s, 'radio_set'), 0);

    await s.page.click('[data-radio="wifi"]');
    await answerConfirm(s, true);
    await runUntil(s, async () => (await count(s, 'radio_info')) >= 2, 'read back after the change');
    await idle(s, 'wifi');
    const calls = await s.calls();
    const set = calls.find((c) => c.message.cmd === 'radio_set');
    const reread = calls.filter((c) => c.message.cmd === 'radio_info')[1];
    assert.deepEqual(set.message.args, { kind: 'wifi', on: false });
    assert.ok(reread.at - set.at >= 890, `read back ${reread.at - set.at} ms after the change`);
    assert.deepEqual(await rows(s, '#wifi-list'), [['div', 'radio-off', 'Wi-Fi is offTurn it on to see nearby networks.']]);
    assert.deepEqual(await s.page.$eval('[data-radio="wifi"]', (b) => [b.disabled, b.getAttribute('aria-checked')]), [false, 'false']);

    // Turning on asks nothing.
    await s.page.click('[data-radio="wifi"]');
    await waitForCalls(s, 'radio_set', 2);
    assert.equal(await s.page.evaluate(() => document.getElementById('confirm').open), false);
    assert.deepEqual((await messages(s, 'radio_set'))[1], { kind: 'wifi', on: true });
    await s.close();
  });

  test('a refused change shows its text and still reloads; the Bluetooth note', async () => {
    const s = await open({
      commands: { radio_info: radio('on'), bluetooth_list: [], radio_set: rejectWith('Windows controls this radio. Open Settings to change it.') },
    });
    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');
    await s.page.click('[data-radio="bluetooth"]');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), ['Turn off Bluetooth?', 'Wireless mice, keyboards and audio devices may disconnect.', 'Turn off']);
    await answerConfirm(s, true);
    await waitForToast(s, 'Windows controls this radio. Open Settings to change it.');
    await waitForCalls(s, 'radio_info', 2);
    await s.close();
  });

  test('a click while the station refreshes is ignored', async () => {
    const second = gate(radio('off'));
    let reads = 0;
    const s = await open({ commands: { radio_info: () => (++reads === 1 ? radio('off') : second.answer()), wifi_list: [] } });
    await enter(s, 'wifi');
    await idle(s, 'wifi');
    // Off: a click would turn the radio on without asking; hold a refresh open first.
    await s.page.click('[data-refresh="wifi"]');
    await waitForCalls(s, 'radio_info', 2);
    await s.page.click('[data-radio="wifi"]');
    await s.page.waitForTimeout(150);
    assert.equal(await count(s, 'radio_set'), 0);
    second.release();
    await idle(s, 'wifi');
    await s.close();
  });
});

const network = (label, over = {}) => ({ label, profile: null, strength: 50, connected: false, secure: true, connectable: true, ...over });
const adapter = (name, over = {}) => ({ key: `guid-${name}`, name, connected: false, link: null, networks: [], notice: null, ...over });

describe('Wi-Fi', () => {
  test('the list: link card, notice, groups with sub-lines and buttons', async () => {
    const adapters = [
      adapter('Intel Wireless', {
        connected: true,
        link: { label: 'Home', profile: 'Home', strength: 88, rx: 866, tx: 433 },
        notice: 'The network list was refused.',
        networks: [
          network('Home', { connected: true, profile: 'Home', strength: 88 }),
          network('Work', { strength: 72, secure: true, profile: 'Work' }),
          network('Cafe', { strength: 40, secure: false }),
          network('Travel', { strength: null, secure: null, profile: 'Travel' }),
        ],
      }),
    ];
    const s = await open({ commands: { radio_info: radio('on'), wifi_list: adapters } });
    await enter(s, 'wifi');
    await idle(s, 'wifi');
    assert.deepEqual(await rows(s, '#wifi-list'), [
      { title: 'Home', sub: '88% · 866 / 433 Mbps link', cls: 'item connected link-card', buttons: ['Disconnect'] },
      ['p', 'notice', 'The network list was refused.'],
      ['h3', 'group', 'Nearby · 2'],
      { title: 'Work', sub: '72% · Secured · Saved', cls: 'item', buttons: ['Connect'] },
      { title: 'Cafe', sub: '40% · Open', cls: 'item', buttons: ['Join…'] },
      ['h3', 'group', 'Saved profiles · 1'],
      { title: 'Travel', sub: 'Signal unknown', cls: 'item', buttons: ['Connect'] },
    ]);
    assert.deepEqual(await messages(s, 'wifi_list'), [{ rescan: false }]);
    await s.close();
  });

  test('no adapter, an adapter with nothing, two adapters, and a refused list', async () => {
    const cases = [
      { answer: [], want: [['p', 'empty-list', 'No wireless adapter detected.']] },
      { answer: [adapter('Solo')], want: [['p', 'empty-list', 'No networks found. Try scanning nearby.']] },
      {
        answer: [adapter('First', { connected: true }), adapter('Second')],
        want: [
          ['h3', 'group', 'First'],
          { title: 'Connected Wi-Fi', sub: 'Connected · First', cls: 'item connected link-card', buttons: ['Disconnect'] },
          ['h3', 'group', 'Second'],
          ['p', 'empty-list', 'No networks found. Try scanning nearby.'],
        ],
      },
      { answer: rejectWith('Unknown command wifi_list.'), want: [['p', 'notice', 'Unknown command wifi_list.']] },
    ];
    for (const { answer, want } of cases) {
      const s = await open({ commands: { radio_info: radio('on'), wifi_list: answer } });
      await enter(s, 'wifi');
      await idle(s, 'wifi');
      assert.deepEqual(await rows(s, '#wifi-list'), want, JSON.stringify(answer));
      await s.close();
    }
  });

  test('connect and disconnect ask, send adapter, profile and direction, and reload after 1.9 s', async () => {
    const adapters = [adapter('Wlan', { connected: true, networks: [network('Work', { profile: 'Work', strength: 60 })] })];
    const s = await open({ clock: true, commands: { radio_info: radio('on'), wifi_list: adapters, wifi_action: null } });
    await enter(s, 'wifi');
    await idle(s, 'wifi');

    await s.page.click('[aria-label="Connect"]');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), [
      'Connect to Work?',
      'Windows will use the saved profile. This may replace your current connection.',
      'Connect',
    ]);
    await answerConfirm(s, false);
    await s.page.waitForTimeout(100);
    assert.equal(await count(s, 'wifi_action'), 0);

    await s.page.click('[aria-label="Connect"]');
    await answerConfirm(s, true);
    await waitForToast(s, 'Connection requested.');
    await runUntil(s, async () => (await count(s, 'wifi_list')) >= 2, 'reload after connecting');
    await idle(s, 'wifi');
    const calls = await s.calls();
    const action = calls.find((c) => c.message.cmd === 'wifi_action');
    const reload = calls.filter((c) => c.message.cmd === 'wifi_list')[1];
    assert.ok(reload.at - action.at >= 1890, `reloaded ${reload.at - action.at} ms after the action`);

    await s.page.click('[aria-label="Disconnect"]');
    await waitForConfirm(s);
    assert.deepEqual(await confirmTexts(s), ['Disconnect Wi-Fi?', 'Network access through this adapter will stop.', 'Disconnect']);
    await answerConfirm(s, true);
    await waitForToast(s, 'Disconnect requested.');
    assert.deepEqual(await messages(s, 'wifi_action'), [
      { adapter: 'guid-Wlan', profile: 'Work', disconnect: false },
      { adapter: 'guid-Wlan', profile: null, disconnect: true },
    ]);
    assert.deepEqual((await messages(s, 'wifi_list')).map((a) => a.rescan), [false, false]);
    await s.close();
  });

  test('Join… opens the system network list; a refused action is a toast; scan asks for a rescan', async () => {
    const adapters = [adapter('Wlan', { networks: [network('Cafe', { secure: false }), network('Work', { profile: 'Work' })] })];
    const s = await open({
      commands: { radio_info: radio('on'), wifi_list: adapters, open_panel: null, wifi_action: rejectWith('The network is not available.') },
    });
    await enter(s, 'wifi');
    await idle(s, 'wifi');
    await s.page.click('[aria-label="Join…"]');
    await waitForCalls(s, 'open_panel');
    assert.deepEqual(await messages(s, 'open_panel'), [{ panel: 'networks' }]);
    await s.page.click('[aria-label="Connect"]');
    await answerConfirm(s, true);
    await waitForToast(s, 'The network is not available.');
    await s.page.click('#wifi-scan');
    await waitForCalls(s, 'wifi_list', 2);
    await idle(s, 'wifi');
    assert.deepEqual((await messages(s, 'wifi_list')).map((a) => a.rescan), [false, true]);
    await s.close();
  });

  test('hostile adapter, network, device names, notices and error texts stay text', async () => {
    const adapters = [
      adapter(HOSTILE, {
        connected: true,
        link: { label: HOSTILE, profile: HOSTILE, strength: 1, rx: 1, tx: 1 },
        notice: HOSTILE,
        networks: [network(HOSTILE, { profile: HOSTILE })],
      }),
      adapter('Second'),
    ];
    const s = await open({
      commands: {
        radio_info: radio('on', HOSTILE),
        wifi_list: adapters,
        bluetooth_list: [device(HOSTILE, { paired: true })],
        bluetooth_pair: rejectWith(HOSTILE),
      },
    });
    await enter(s, 'wifi');
    await idle(s, 'wifi');
    const texts = await s.page.$$eval('#wifi-list > *', (nodes) => nodes.map((n) => n.querySelector('.meta b')?.textContent ?? n.textContent));
    assert.deepEqual(texts.slice(0, 3), [HOSTILE, HOSTILE, HOSTILE]);
    assert.equal(await s.page.$eval('#wifi-label', (p) => p.textContent), `On · ${HOSTILE}`);
    await s.page.click('[aria-label="Connect"]');
    await waitForConfirm(s);
    assert.equal((await confirmTexts(s))[0], `Connect to ${HOSTILE}?`);
    await answerConfirm(s, false);

    await enter(s, 'bluetooth');
    await idle(s, 'bluetooth');
    await s.page.click('[aria-label="Forget"]');
    await answerConfirm(s, true);
    await waitForToast(s, HOSTILE);
    assert.equal(await s.page.evaluate(() => document.querySelectorAll('img').length), 0);
    assert.equal(await s.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(await s.violations(), []);
    assert.deepEqual(s.errors(), []);
    await s.close();
  });
});
