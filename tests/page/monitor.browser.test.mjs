// The monitor view in Chromium under the page's real policy, with the core mocked.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { checkedPages, makeSample, rejectWith } from './harness.mjs';

const pages = checkedPages();
const open = pages.open;

const text = (s, selector) => s.page.textContent(selector);
const reading = async (s, id) => [await text(s, `#${id} strong`), await text(s, `#${id} small`)];
const isEmpty = (s, id) => s.page.$eval(`#${id}`, (e) => e.classList.contains('empty'));
const sensorsSent = async (s) =>
  (await s.calls()).filter((c) => c.message.cmd === 'inspect_sensor').map((c) => c.message.args.sensor);
const configures = async (s) => (await s.calls()).filter((c) => c.message.cmd === 'configure').map((c) => c.message.args);

// The summed alpha of a chart's column x between rows top and bottom.
const inkBetween = (s, id, x, top, bottom) =>
  s.page.$eval(
    `#${id} canvas`,
    (canvas, [x, top, bottom]) => {
      const data = canvas.getContext('2d').getImageData(x, top, 1, bottom - top).data;
      let sum = 0;
      for (let i = 3; i < data.length; i += 4) sum += data[i];
      return sum;
    },
    [x, top, bottom],
  );

// A chart's drawn curve and fill in one column: the summed alpha at x above the baseline, which
// runs along y = height - 4 in every column.
const columnInk = (s, id, x) =>
  s.page.$eval(
    `#${id} canvas`,
    (canvas, x) => {
      const data = canvas.getContext('2d').getImageData(Math.round(x), 0, 1, canvas.height - 6).data;
      let sum = 0;
      for (let i = 3; i < data.length; i += 4) sum += data[i];
      return sum;
    },
    x,
  );

describe('start-up', () => {
  test('asks for the settings before it listens to samples, and shows them', async () => {
    let answered = 0;
    let release;
    const held = new Promise((ok) => (release = ok));
    const s = await open({
      commands: {
        // Held until the test has seen that nothing listens yet, however slow the machine is.
        preferences: () =>
          held.then(() => {
            answered = Date.now();
            return { endpoint: '9.9.9.9', position: [10, 20], pinned: false, seconds: 300 };
          }),
      },
    });
    await s.page.waitForTimeout(150);
    assert.deepEqual(await s.callNames(), ['preferences'], 'nothing listens before the answer');
    release();
    await s.waitForListen();
    const calls = await s.calls();
    assert.deepEqual(calls.map((c) => c.message.cmd ?? c.message.op), ['preferences', 'listen']);
    assert.deepEqual(calls[1].message, { op: 'listen', window: 'main', args: { event: 'orvel-sample' } });
    assert.ok(calls[1].wall >= answered - 5, 'listen follows the answer');
    assert.equal(await s.page.getAttribute('#pin', 'aria-pressed'), 'false');
    assert.equal(await s.page.getAttribute('#pin', 'title'), 'Keep window on top');
    const pressed = await s.page.$$eval('[data-seconds]', (bs) => bs.map((b) => b.getAttribute('aria-pressed')));
    assert.deepEqual(pressed, ['false', 'false', 'true']);
    assert.equal(await text(s, '#status'), 'Connecting');
  });

  test('a rejected preferences leaves the page offline without a subscription', async () => {
    const s = await open({ commands: { preferences: rejectWith('core gone'), }, clock: true });
    s.expectErrors = 1; // the failure is logged
    await s.page.clock.runFor(6000);
    assert.equal(await text(s, '#status'), 'Connection failed');
    assert.deepEqual(await s.callNames(), ['preferences']);
    assert.match(s.errors()[0], /core gone/);
  });

  test('a failed subscription is a failed start-up too', async () => {
    const s = await open({ commands: { listen: rejectWith('listen refused') }, clock: true });
    s.expectErrors = 1;
    await s.page.clock.runFor(6000);
    assert.equal(await text(s, '#status'), 'Connection failed');
  });

  test('outside the desktop shell: offline for good, header buttons off, settings stay local', async () => {
    const s = await open({ inShell: false });
    assert.equal(await text(s, '#status'), 'Open the desktop app');
    const disabled = await s.page.$$eval('header .controls button', (bs) => bs.map((b) => b.disabled));
    assert.deepEqual(disabled, [true, true, true, true]);
    await s.page.click('[data-seconds="30"]');
    assert.equal(await s.page.getAttribute('[data-seconds="30"]', 'aria-pressed'), 'true');
    await s.page.click('#ping');
    await s.page.fill('#address', '8.8.4.4');
    await s.page.click('#endpoint-form button[type=submit]');
    assert.equal(await s.page.$eval('#settings', (d) => d.open), false);
    await s.page.click('#ping');
    assert.equal(await s.page.inputValue('#address'), '8.8.4.4');
    assert.deepEqual(await s.calls(), []);
  });
});

describe('samples', () => {
  test('the first sample goes live and fills every reading', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample({ wifi: { rx: 1_234_567, tx: 999 } }));
    assert.equal(await text(s, '#status'), 'Live · 1s');
    assert.ok(await s.page.$eval('.status', (e) => e.classList.contains('live')));
    const cases = [
      ['cpu', ['23', '%']],
      ['gpu', ['41', '%']],
      ['fps', ['60', 'fps']],
      ['ram', ['9.1', 'GB']],
      ['ping', ['18', 'ms']],
      ['rx', ['1.23', 'MB/s']],
      ['tx', ['999', 'B/s']],
    ];
    for (const [id, want] of cases) {
      assert.deepEqual(await reading(s, id), want, id);
      assert.equal(await isEmpty(s, id), false, id);
    }
    assert.equal(await text(s, '#connection'), 'Connected');
    assert.equal(await s.page.getAttribute('#ping', 'data-level'), 'great');
  });

  test('missing figures read as empty, FPS as N/A', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(
      makeSample({ cpu: null, gpu: null, wifi: null, fps: { current: null, average: null, low: null, reason: 'No foreground window' } }),
    );
    for (const [id, value] of [['cpu', '—'], ['gpu', '—'], ['fps', 'N/A'], ['rx', '—'], ['tx', '—']]) {
      assert.equal(await text(s, `#${id} strong`), value, id);
      assert.equal(await isEmpty(s, id), true, id);
    }
    assert.equal(await text(s, '#connection'), 'No active link');
  });

  test('a text is written only when it changes', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample());
    // The same figures again: no reading, class or level is touched.
    await s.page.evaluate(() => {
      window.__writes = 0;
      new MutationObserver((r) => (window.__writes += r.length)).observe(document.getElementById('monitor'), {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ['class', 'data-level'],
      });
    });
    await s.pushSample(makeSample());
    await s.page.waitForTimeout(50);
    assert.equal(await s.page.evaluate(() => window.__writes), 0);
  });

  test('a sample measured for another endpoint shows no ping', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample({ ping: { endpoint: '8.8.8.8', ms: 12 } }));
    assert.deepEqual(await reading(s, 'ping'), ['—', 'ms']);
    assert.equal(await s.page.getAttribute('#ping', 'data-level'), 'unknown');
  });
});

describe('offline and gaps', () => {
  test('no first sample within 5 s, then none for 3.5 s: waiting for data', async () => {
    const s = await open({ clock: true });
    await s.waitForListen();
    await s.page.clock.runFor(4900);
    assert.equal(await text(s, '#status'), 'Connecting');
    await s.page.clock.runFor(200);
    assert.equal(await text(s, '#status'), 'Waiting for data');

    await s.pushSample(makeSample());
    assert.equal(await text(s, '#status'), 'Live · 1s');
    await s.page.hover('#cpu');
    await s.page.clock.runFor(3400);
    assert.equal(await text(s, '#status'), 'Live · 1s');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'false');
    await s.page.clock.runFor(200);
    assert.equal(await text(s, '#status'), 'Waiting for data');
    assert.equal(await text(s, '#connection'), 'Unavailable');
    for (const id of ['cpu', 'gpu', 'ram', 'ping', 'rx', 'tx']) assert.equal(await text(s, `#${id} strong`), '—', id);
    assert.equal(await text(s, '#fps strong'), 'N/A');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'true', 'the tooltip closes');
    assert.deepEqual((await sensorsSent(s)).at(-1), 0);
    assert.ok(!(await s.page.$eval('.status', (e) => e.classList.contains('live'))));
    await s.pushSample(makeSample());
    assert.equal(await text(s, '#status'), 'Live · 1s', 'live again with the next sample');
  });

  // 30-second view: step (178 - 8) / 29; the charts settle at once under reduced motion.
  const x = (age) => 174 - (age * 170) / 29;
  // Columns between neighbouring entries (between the two newest, clear of the newest dot): every
  // missed second leaves its column blank, the run before the gap stays drawn.
  const cases = [
    [1400, [x(0.65), x(1.5)], []],
    [1500, [x(2.5)], [x(0.65), x(1.5)]],
    [3200, [x(3.5)], [x(0.65), x(1.5), x(2.5)]],
  ];
  for (const [elapsed, inked, blank] of cases) {
    test(`a sample ${elapsed} ms after the previous one`, async () => {
      const s = await open({ clock: true, reducedMotion: 'reduce', settings: { seconds: 30 } });
      await s.waitForListen();
      for (let i = 0; i < 6; i++) {
        await s.pushSample(makeSample({ cpu: 100, ping: { ms: 40 } }));
        await s.page.clock.runFor(1000);
      }
      await s.page.clock.runFor(elapsed - 1000);
      await s.pushSample(makeSample({ cpu: 100, ping: { ms: 40 } }));
      for (const id of ['cpu', 'ping']) {
        for (const at of inked) assert.ok((await columnInk(s, id, at)) > 0, `${id} drawn at ${at}`);
        for (const at of blank) assert.equal(await columnInk(s, id, at), 0, `${id} gap at ${at}`);
        assert.ok((await columnInk(s, id, x(3.5))) > 0, `${id} older run kept`);
      }
    });
  }

  test('missed seconds while offline become gaps in the next drawing', async () => {
    const s = await open({ clock: true, reducedMotion: 'reduce', settings: { seconds: 30 } });
    await s.waitForListen();
    for (let i = 0; i < 6; i++) {
      await s.pushSample(makeSample({ cpu: 100 }));
      await s.page.clock.runFor(1000);
    }
    await s.page.clock.runFor(9000);
    assert.equal(await text(s, '#status'), 'Waiting for data');
    await s.pushSample(makeSample({ cpu: 100 }));
    assert.equal(await columnInk(s, 'cpu', x(5.5)), 0);
    assert.ok((await columnInk(s, 'cpu', x(11.5))) > 0);
  });
});

describe('drawing', () => {
  // The newest point sits at x 174; a value of 100 of 100 at y 4, 58 % of it near y 15.
  const top = (s) => inkBetween(s, 'cpu', 174, 0, 8);
  const middle = (s) => inkBetween(s, 'cpu', 174, 12, 19);

  test('first sample settled at once, a slide after recent input, two steps when idle', async () => {
    const s = await open({ clock: true });
    await s.waitForListen();
    await s.page.mouse.move(200, 520);
    await s.pushSample(makeSample({ cpu: 100 }));
    assert.ok((await top(s)) > 0, 'the first sample is drawn without a slide');

    await s.page.mouse.move(201, 520);
    await s.pushSample(makeSample({ cpu: 0 }));
    assert.ok((await top(s)) > 0, 'the slide starts from the previous picture');
    await s.page.clock.runFor(300);
    assert.equal(await top(s), 0, 'and settles on the new value');

    await s.page.clock.runFor(1100); // more than 1.3 s without input
    await s.pushSample(makeSample({ cpu: 100 }));
    assert.deepEqual([await top(s) === 0, (await middle(s)) > 0], [true, true], 'first step at 58 %');
    await s.page.clock.runFor(90);
    assert.ok((await top(s)) > 0, 'second step settled');
  });

  test('under the system reduced-motion preference every sample draws settled and the dot stays opaque', async () => {
    const s = await open({ clock: true, reducedMotion: 'reduce' });
    await s.waitForListen();
    for (const cpu of [0, 100]) {
      await s.page.mouse.move(200 + cpu, 520);
      await s.page.clock.runFor(1000);
      await s.pushSample(makeSample({ cpu }));
    }
    assert.ok((await top(s)) > 0);
    assert.equal(await s.page.$eval('.status i', (i) => i.style.opacity), '1');
  });
});

describe('ping endpoint', () => {
  async function openDialog(s) {
    await s.page.click('#ping');
    assert.equal(await s.page.$eval('#settings', (d) => d.open), true);
  }
  const save = (s) => s.page.click('#endpoint-form button[type=submit]');

  test('a new endpoint is sent trimmed; stale snapshots then show no ping', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample({ ping: { ms: 45 } }));
    assert.equal(await s.page.getAttribute('#ping', 'data-level'), 'good');
    await openDialog(s);
    assert.equal(await s.page.inputValue('#address'), '1.1.1.1');
    const selected = await s.page.evaluate(() => {
      const field = document.activeElement;
      return [field.id, field.selectionStart, field.selectionEnd];
    });
    assert.deepEqual(selected, ['address', 0, 7]);
    await s.page.fill('#address', '  9.9.9.9 ');
    await save(s);
    await s.page.waitForFunction(() => !document.getElementById('settings').open);
    assert.deepEqual(await configures(s), [{ endpoint: '9.9.9.9', position: null, pinned: true, seconds: 60 }]);
    assert.deepEqual(await reading(s, 'ping'), ['—', 'ms']);
    assert.equal(await s.page.getAttribute('#ping', 'data-level'), 'unknown');
    assert.equal(await columnInk(s, 'ping', 174), 0, 'the ping chart is cleared at once');
    assert.ok((await columnInk(s, 'cpu', 174)) > 0, 'the other charts keep theirs');

    await s.pushSample(makeSample({ ping: { endpoint: '1.1.1.1', ms: 45 } }));
    assert.deepEqual(await reading(s, 'ping'), ['—', 'ms']);
    await s.pushSample(makeSample({ ping: { endpoint: '9.9.9.9', ms: 70 } }));
    assert.deepEqual(await reading(s, 'ping'), ['70', 'ms']);
    assert.equal(await s.page.getAttribute('#ping', 'data-level'), 'fair');
  });

  const refused = [
    ['192.0.2.256', '192.0.2.256', 'Enter an IPv4 address.'],
    ['   ', '', 'Enter an IPv4 address.'],
    ['127.0.0.1', '127.0.0.1', 'Use a single remote IPv4 address.'],
  ];
  for (const [typed, sent, message] of refused) {
    test(`an endpoint typed as ${JSON.stringify(typed)} is refused and the old one kept`, async () => {
      const s = await open();
      await s.waitForListen();
      await openDialog(s);
      await s.page.fill('#address', typed);
      await save(s);
      await s.page.waitForFunction(() => document.getElementById('error').textContent !== '');
      assert.equal(await text(s, '#error'), message);
      assert.equal(await s.page.$eval('#settings', (d) => d.open), true);
      assert.deepEqual((await configures(s)).map((a) => a.endpoint), [sent]);
      await s.pushSample(makeSample({ ping: { endpoint: '1.1.1.1', ms: 20 } }));
      assert.deepEqual(await reading(s, 'ping'), ['20', 'ms'], 'the old endpoint still counts');
      await s.page.click('#cancel');
      assert.equal(await s.page.$eval('#settings', (d) => d.open), false);
      await openDialog(s);
      assert.equal(await text(s, '#error'), '', 'reopening clears the error');
    });
  }

  test('Enter or Space on the focused PING row opens the dialog', async () => {
    for (const key of ['Enter', ' ']) {
      const s = await open();
      await s.page.focus('#ping');
      await s.page.keyboard.press(key === ' ' ? 'Space' : key);
      assert.equal(await s.page.$eval('#settings', (d) => d.open), true, key);
      await pages.drop();
    }
  });
});

describe('history length', () => {
  test('a range button stores its length; a refusal keeps the old one', async () => {
    let refuse = false;
    const s = await open({
      commands: {
        configure: () => {
          if (refuse) throw 'Invalid history length';
          return null;
        },
      },
    });
    await s.waitForListen();
    await s.page.click('[data-seconds="30"]');
    await s.page.waitForFunction(() => document.querySelector('[data-seconds="30"]').getAttribute('aria-pressed') === 'true');
    assert.equal((await configures(s))[0].seconds, 30);
    refuse = true;
    await s.page.click('[data-seconds="300"]');
    await s.page.waitForTimeout(100);
    const pressed = await s.page.$$eval('[data-seconds]', (bs) => bs.map((b) => b.getAttribute('aria-pressed')));
    assert.deepEqual(pressed, ['true', 'false', 'false']);
  });
});

describe('tooltip', () => {
  test('inspecting while offline tells the core at once; the tooltip waits for a sample', async () => {
    const s = await open();
    await s.waitForListen();
    await s.page.hover('#cpu');
    await s.page.waitForFunction(() => window.__orvelMock.calls.some((c) => c.message.cmd === 'inspect_sensor'));
    assert.deepEqual(await sensorsSent(s), [1]);
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'true');
    await s.pushSample(makeSample());
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'false');
    assert.equal(await text(s, '#tip h2'), 'Test Processor 8C');
    const tipColor = await s.page.$eval('#tip', (t) => getComputedStyle(t.querySelector('h2')).color);
    assert.equal(tipColor, 'rgb(167, 139, 250)');
    await s.page.hover('#gpu');
    await s.page.hover('#rx'); // no tooltip for the rates
    await s.page.waitForTimeout(50);
    assert.deepEqual(await sensorsSent(s), [1, 0, 2, 0]);
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'true');
  });

  test('outside text reaches the tooltip only as text', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample({ hardware: { cpuName: '<img src=x onerror=alert(1)>' } }));
    await s.page.hover('#cpu');
    assert.equal(await text(s, '#tip h2'), '<img src=x onerror=alert(1)>');
    assert.equal(await s.page.$$eval('#tip img', (i) => i.length), 0);
  });

  test('opening the endpoint dialog or pressing Escape closes the tooltip', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample());
    await s.page.hover('#ping');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'false');
    assert.equal(await text(s, '#tip h2'), 'Internet latency · 1.1.1.1');
    await s.page.click('#ping');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'true');
    await s.page.click('#cancel');
    await s.page.hover('#ram');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'false');
    await s.page.keyboard.press('Escape');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'true');
    await s.page.waitForTimeout(50);
    const sent = await sensorsSent(s);
    assert.ok(sent.length >= 3 && sent.every((v) => v === 0), String(sent));
  });

  test('keyboard focus opens the tooltip, a pointer focus does not', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample());
    await s.page.focus('body');
    await s.page.keyboard.press('Tab'); // compact
    for (let i = 0; i < 4; i++) await s.page.keyboard.press('Tab'); // pin, minimize, close, cpu
    assert.equal(await s.page.evaluate(() => document.activeElement.id), 'cpu');
    assert.equal(await s.page.getAttribute('#tip', 'aria-hidden'), 'false');
    await s.page.keyboard.press('Tab');
    assert.equal(await text(s, '#tip h2'), 'Test Graphics 4G');
  });

  const placements = [
    // viewport height, row, where the tooltip goes
    [572, 'ping', 'below'],
    [420, 'ping', 'above'],
    [200, 'cpu', 'top'],
  ];
  for (const [height, row, where] of placements) {
    test(`tooltip of ${row} in a ${height} px window goes ${where}`, async () => {
      const s = await open({ viewport: { width: 424, height } });
      await s.waitForListen();
      await s.pushSample(makeSample());
      await s.page.hover(`#${row}`, { force: true });
      const box = await s.page.evaluate((id) => {
        const r = document.getElementById(id);
        const t = document.getElementById('tip');
        return { rowTop: r.offsetTop, rowBottom: r.offsetTop + r.offsetHeight, top: t.offsetTop, height: t.offsetHeight };
      }, row);
      if (where === 'below') assert.equal(box.top, box.rowBottom + 4);
      if (where === 'above') assert.equal(box.top, box.rowTop - box.height - 4);
      if (where === 'top') assert.equal(box.top, 8);
    });
  }
});

describe('other views', () => {
  const cpuText = (s) => text(s, '#cpu strong');

  test('compact mode fills only the strip; the full monitor shows the held sample again', async () => {
    const s = await open({ reducedMotion: 'reduce', settings: { seconds: 30 } });
    await s.waitForListen();
    await s.pushSample(makeSample({ cpu: 10 }));
    await s.page.click('#compact');
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    await s.pushSample(makeSample({ cpu: 77, gpu: null, ramBytes: 12_340_000_000, ping: { ms: null } }));
    assert.deepEqual(await s.page.$$eval('#mini b', (bs) => bs.map((b) => b.textContent)), ['77%', '—', '12.3 GB', '—']);
    assert.equal(await cpuText(s), '10', 'the hidden monitor is not written');
    await s.page.click('#compact');
    await s.page.waitForFunction(() => !document.body.classList.contains('compact'));
    assert.equal(await cpuText(s), '77');
    assert.ok((await columnInk(s, 'cpu', 174 - 170 / 29)) > 0, 'histories kept filling');
  });

  test('offline in compact mode empties the strip rather than keeping old figures', async () => {
    const s = await open({ clock: true });
    await s.waitForListen();
    await s.page.click('#compact');
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    await s.pushSample(makeSample());
    assert.equal(await text(s, '#mini b'), '23%');
    await s.page.clock.runFor(3600);
    assert.deepEqual(await s.page.$$eval('#mini b', (bs) => bs.map((b) => b.textContent)), ['—', '—', '—', '—']);
  });

  test('while paused samples fill the histories but no reading or chart is drawn', async () => {
    const s = await open({ reducedMotion: 'reduce', settings: { seconds: 30 } });
    await s.waitForListen();
    await s.pushSample(makeSample({ cpu: 10 }));
    await s.page.click('#pause');
    for (let i = 0; i < 3; i++) await s.pushSample(makeSample({ cpu: 90 }));
    assert.equal(await cpuText(s), '10');
    assert.equal(await columnInk(s, 'cpu', 174 - (2.5 * 170) / 29), 0, 'nothing drawn while paused');
    await s.page.click('#pause');
    await s.page.waitForFunction(() => !document.body.classList.contains('paused'));
    assert.equal(await cpuText(s), '90');
    assert.ok((await columnInk(s, 'cpu', 174 - (2.5 * 170) / 29)) > 0, 'the paused seconds are in the chart');
  });

  test('the Wi-Fi station shows the traffic line of each sample', async () => {
    const s = await open({ commands: { radio_info: { state: 'on', name: 'Wi-Fi' }, wifi_list: [] } });
    await s.waitForListen();
    await s.page.click('.tab:nth-child(4)');
    await s.page.waitForFunction(() => !document.getElementById('wifi').hidden);
    await s.pushSample(makeSample({ wifi: { rx: 1500, tx: 2_500_000 } }));
    assert.equal(await text(s, '#station-traffic'), '↓ 1.5 KB/s   ↑ 2.5 MB/s');
    await s.pushSample(makeSample({ wifi: null }));
    assert.equal(await text(s, '#station-traffic'), 'No active Wi-Fi link');
    assert.equal(await cpuText(s), '—', 'the monitor is not written meanwhile');
  });
});
