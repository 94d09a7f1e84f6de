// The document and its look in Chromium: layout sizes, inks, states, motion, and screenshots of
// the full and the compact window checked pixel by pixel.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { checkedPages, decodePng, distFolder, hex, makeSample, near } from './harness.mjs';

const pages = checkedPages();
const open = pages.open;

const style = (s, selector, property, pseudo = null) =>
  s.page.$eval(selector, (e, [p, pseudo]) => getComputedStyle(e, pseudo).getPropertyValue(p), [property, pseudo]);
const rgb = (text) => `rgb(${hex(text).join(', ')})`;

// Pushes a second's worth of varied samples; the charts settle at once under reduced motion.
async function fillCharts(s, count = 40) {
  await s.waitForListen();
  for (let i = 0; i < count; i++) {
    await s.pushSample(
      makeSample({
        cpu: 40 + 30 * Math.sin(i / 3),
        gpu: 50 + 20 * Math.cos(i / 4),
        fps: { current: 50 + (i % 9) },
        ramBytes: 8e9 + 1e8 * (i % 5),
        ping: { ms: 20 + (i % 6) },
        wifi: { rx: 5000 + 900 * (i % 7), tx: 800 + 100 * (i % 4) },
      }),
    );
  }
}

// Whether any pixel inside an element's box is within tolerance of the colour.
async function inkIn(s, png, selector, colour, tolerance = 24) {
  const box = await s.page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)];
  });
  const want = hex(colour);
  for (let y = box[1]; y < box[3]; y++) {
    for (let x = box[0]; x < box[2]; x++) if (near(png.at(x, y), want, tolerance)) return true;
  }
  return false;
}

// Outside the rounded border only the panel's faint outer shadow shows.
const transparent = (pixel) => pixel[3] <= 24;
// The panel's dark, blue-leaning, nearly opaque surface.
const panelSurface = (pixel) => pixel[3] > 220 && pixel.slice(0, 3).every((v) => v < 72) && pixel[2] > pixel[0];

describe('document', () => {
  test('the built entry carries no inline script or style', () => {
    const entry = readFileSync(join(distFolder(), 'index.html'), 'utf8');
    assert.doesNotMatch(entry, /style=/i);
    assert.doesNotMatch(entry, /<style/i);
    assert.equal((entry.match(/<script/g) ?? []).length, 1);
    assert.match(entry, /<script type="module" crossorigin src="\/assets\/index-[^"]+\.js"><\/script>/);
  });

  test('drag regions: presses on the title, signature and strip cells land on the marked element', async () => {
    const s = await open();
    const marks = await s.page.$$eval('[data-drag-region]', (es) => es.map((e) => [e.id || e.localName, e.getAttribute('data-drag-region')]));
    assert.deepEqual(marks, [['header', ''], ['mini', '']]);
    const landing = await s.page.evaluate(() => {
      const at = (e) => {
        const r = e.getBoundingClientRect();
        return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      };
      const header = document.querySelector('header');
      return {
        title: at(document.querySelector('h1')) === header,
        signature: at(document.querySelector('.signature')) === header,
        button: at(document.getElementById('pin')).closest('button')?.id,
        cells: [...document.querySelectorAll('#mini > div, #mini svg, header svg')].every(
          (e) => getComputedStyle(e).pointerEvents === 'none',
        ),
      };
    });
    assert.deepEqual(landing, { title: true, signature: true, button: 'pin', cells: true });
  });

  test('fonts load from the page origin and apply', async () => {
    const s = await open();
    const loaded = await s.page.evaluate(async () => {
      await document.fonts.ready;
      await Promise.all([document.fonts.load('690 18px "Space Grotesk"'), document.fonts.load('550 23px "JetBrains Mono"')]);
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/"/g, ''));
    });
    assert.deepEqual(loaded.sort(), ['JetBrains Mono', 'Space Grotesk']);
    assert.match(await style(s, 'body', 'font-family'), /^"Space Grotesk"/);
    assert.match(await style(s, '#cpu strong', 'font-family'), /^"JetBrains Mono"/);
  });
});

describe('layout', () => {
  test('the full window: five rows, metric rows, charts and dock at their sizes', async () => {
    const s = await open();
    const sizes = await s.page.evaluate(() => {
      const h = (q) => document.querySelector(q).getBoundingClientRect().height;
      const box = (q) => {
        const r = document.querySelector(q).getBoundingClientRect();
        return [r.width, r.height];
      };
      return {
        rows: [h('header'), h('.system'), h('.network'), h('footer'), h('#dock')],
        metric: h('#cpu'),
        metricCanvas: box('#cpu canvas'),
        rateCanvas: box('#rx canvas')[1],
        tab: h('.tab') || 50,
        panel: box('.panel'),
      };
    });
    assert.deepEqual(sizes.rows, [56, 275, 129, 48, 62]);
    assert.ok(Math.abs(sizes.metric - 54.8) < 0.01);
    assert.deepEqual(sizes.metricCanvas, [178, 35]);
    assert.equal(sizes.rateCanvas, 29);
    assert.deepEqual(sizes.panel, [424, 572]);
    assert.equal(await style(s, '#cpu canvas', 'contain'), 'strict');
  });

  test('the hidden attribute always wins', async () => {
    const s = await open();
    for (const id of ['mini', 'toast', 'tasks', 'bluetooth', 'wifi', 'tools']) {
      assert.equal(await style(s, `#${id}`, 'display'), 'none', id);
    }
  });
});

describe('inks and states', () => {
  const levels = [
    [12, 'great', '#4ade80'],
    [45, 'good', '#22d3ee'],
    [100, 'fair', '#facc15'],
    [150, 'slow', '#fb923c'],
    [151, 'poor', '#fb626e'],
  ];
  test('ping levels colour the PING value, badge and chart; unknown keeps the text colour', async () => {
    const s = await open();
    await s.waitForListen();
    for (const [ms, level, ink] of levels) {
      await s.pushSample(makeSample({ ping: { ms } }));
      assert.equal(await s.page.getAttribute('#ping', 'data-level'), level);
      for (const part of ['#ping strong', '#ping canvas', '#ping .badge']) assert.equal(await style(s, part, 'color'), rgb(ink), `${level} ${part}`);
    }
    await s.pushSample(makeSample({ ping: { ms: null } }));
    assert.equal(await style(s, '#ping canvas', 'color'), rgb('#60a5fa'));
    assert.equal(await style(s, '#ping .badge', 'color'), rgb('#60a5fa'));
    assert.equal(await style(s, '#ping strong', 'color'), rgb('#94a3b8'), 'empty value muted');
  });

  test('each metric draws in its own ink', async () => {
    const s = await open();
    const inks = { cpu: '#a78bfa', gpu: '#5eead4', fps: '#a3e635', ram: '#fdba74', ping: '#60a5fa', rx: '#38bdf8', tx: '#f472b6' };
    for (const [id, ink] of Object.entries(inks)) assert.equal(await style(s, `#${id} canvas`, 'color'), rgb(ink), id);
  });

  test('an empty reading is muted, 16 px in metric rows, without its unit', async () => {
    const s = await open();
    await s.waitForListen();
    await s.pushSample(makeSample({ cpu: null, wifi: null }));
    assert.equal(await style(s, '#cpu strong', 'font-size'), '16px');
    assert.equal(await style(s, '#cpu strong', 'color'), rgb('#94a3b8'));
    assert.equal(await style(s, '#cpu small', 'display'), 'none');
    assert.equal(await style(s, '#rx strong', 'font-size'), '20px', 'rate rows keep their size');
    assert.equal(await style(s, '#rx small', 'display'), 'none');
    assert.equal(await style(s, '#gpu strong', 'font-size'), '23px');
  });

  test('paused: "Paused" in the status line, the dot amber and opaque whatever the script sets', async () => {
    const s = await open();
    await fillCharts(s, 2);
    await s.page.evaluate(() => {
      document.body.classList.add('paused');
      document.querySelector('.status i').style.opacity = '0.6';
    });
    assert.equal(await style(s, '#status', 'display'), 'none');
    assert.equal(await style(s, '.status', 'content', '::after'), '"Paused"');
    assert.equal(await style(s, '.status i', 'background-color'), rgb('#ffc888'));
    assert.equal(await style(s, '.status i', 'opacity'), '1');
    assert.equal(await style(s, '.status i', 'box-shadow'), 'none');
  });

  test('a theme recolours the brand mark, signature glow, hairline and pressed controls at once', async () => {
    const s = await open();
    // Without the buttons' colour fades, so each computed colour is the final one.
    await s.page.evaluate(() => document.body.classList.add('still'));
    const themes = [
      [null, '#82dcff'],
      ['violet', '#ba9cff'],
      ['mint', '#63edd1'],
      ['amber', '#ffc888'],
      ['nonsense', '#82dcff'],
    ];
    for (const [theme, accent] of themes) {
      await s.page.evaluate((t) => (t ? document.body.setAttribute('data-theme', t) : document.body.removeAttribute('data-theme')), theme);
      assert.equal(await style(s, '.brand .outer', 'fill'), rgb(accent), `${theme} brand`);
      assert.equal(await style(s, '#pin', 'color'), rgb(accent), `${theme} pin`);
      assert.equal(await style(s, '[data-seconds="60"]', 'color'), rgb(accent), `${theme} range`);
      const glow = (await style(s, '.signature strong', 'filter')).match(/color\(srgb ([\d.]+) ([\d.]+) ([\d.]+) \/ ([\d.]+)\)/);
      assert.ok(glow && near(glow.slice(1, 4).map((v) => Math.round(v * 255)), hex(accent), 1) && glow[4] === '0.42', `${theme} glow`);
      assert.ok((await style(s, '.panel', 'background-image', '::before')).includes(rgb(accent)), `${theme} hairline`);
    }
  });

  test('text is selectable only in the endpoint and search fields', async () => {
    const s = await open();
    const selectable = await s.page.evaluate(() =>
      ['body', 'h1', '#cpu strong', '#tip', '#address', '#task-search'].map((q) => getComputedStyle(document.querySelector(q)).userSelect),
    );
    assert.deepEqual(selectable, ['none', 'none', 'none', 'none', 'text', 'text']);
  });
});

describe('motion', () => {
  const transition = (s, q) => style(s, q, 'transition-duration');
  test('the system preference stops the tooltip and station motion but keeps button fades', async () => {
    const s = await open({ reducedMotion: 'reduce' });
    assert.equal(await transition(s, '#close'), '0.14s, 0.14s');
    assert.equal(await transition(s, '.metric'), '0.14s');
    assert.equal(await transition(s, '#tip'), '0s');
    assert.equal(await style(s, '.station', 'animation-name'), 'none');
    assert.equal(await transition(s, '#bt-scan'), '0s');
    assert.equal(await style(s, '[data-radio="wifi"]', 'transition-duration', '::before'), '0s');
  });

  test('without it the station views and tooltip move', async () => {
    const s = await open();
    assert.equal(await transition(s, '#tip'), '0.13s, 0.13s, 0.13s');
    assert.equal(await style(s, '.station', 'animation-name'), 'station-in');
    assert.equal(await style(s, '[data-radio="wifi"]', 'transition-duration', '::before'), '0.17s');
  });

  test('"still" stops every transition and animation', async () => {
    const s = await open();
    await s.page.evaluate(() => document.body.classList.add('still'));
    for (const q of ['#close', '.metric', '#tip', '#bt-scan']) assert.equal((await transition(s, q)).replace(/, 0s/g, ''), '0s', q);
    assert.equal(await style(s, '.station', 'animation-name'), 'none');
    assert.equal(await style(s, '[data-radio="wifi"]', 'transition-duration', '::before'), '0s');
  });
});

describe('screenshots', () => {
  test('424 × 572: the panel on a transparent window, with every chart in its ink', async () => {
    const s = await open({ reducedMotion: 'reduce' });
    await fillCharts(s);
    const png = decodePng(await s.page.screenshot({ omitBackground: true }));
    assert.deepEqual([png.width, png.height], [424, 572]);
    for (const [x, y] of [[0, 0], [423, 0], [0, 571], [423, 571]]) assert.ok(transparent(png.at(x, y)), `corner ${x},${y}`);
    // An empty stretch of the footer between the pause button and the range group.
    const middle = png.at(200, 485);
    assert.ok(panelSurface(middle), `panel surface ${middle}`);
    const inks = { cpu: '#a78bfa', gpu: '#5eead4', fps: '#a3e635', ram: '#fdba74', ping: '#4ade80', rx: '#38bdf8', tx: '#f472b6' };
    for (const [id, ink] of Object.entries(inks)) assert.ok(await inkIn(s, png, `#${id} canvas`, ink), `${id} chart in ${ink}`);
    assert.ok(await inkIn(s, png, '.status i', '#60e4b6', 16), 'live dot');
    assert.ok(!(await inkIn(s, png, '#cpu canvas', '#f472b6', 10)), 'no foreign ink');
  });

  test('424 × 134: compact, only the header and the strip inside the closed border', async () => {
    const s = await open({ reducedMotion: 'reduce' });
    await fillCharts(s, 3);
    await s.page.click('#compact');
    await s.page.waitForFunction(() => document.body.classList.contains('compact'));
    await s.pushSample(makeSample());
    const png = decodePng(await s.page.screenshot({ omitBackground: true }));
    assert.deepEqual([png.width, png.height], [424, 134]);
    for (const [x, y] of [[0, 0], [423, 0], [0, 133], [423, 133]]) assert.ok(transparent(png.at(x, y)), `corner ${x},${y}`);
    assert.ok(panelSurface(png.at(212, 128)), `panel bottom ${png.at(212, 128)}`);
    const layout = await s.page.evaluate(() => ({
      strip: document.getElementById('mini').getBoundingClientRect().height,
      shown: ['monitor', 'dock', 'tip', 'toast'].map((id) => getComputedStyle(document.getElementById(id)).display),
      cells: [...document.querySelectorAll('#mini b')].map((b) => b.textContent),
    }));
    assert.equal(layout.strip, 77);
    assert.deepEqual(layout.shown, ['none', 'none', 'none', 'none']);
    assert.deepEqual(layout.cells, ['23%', '41%', '9.1 GB', '18 ms']);
    for (const [i, ink] of ['#b69bff', '#5eead4', '#fdba74', '#82dcff'].entries()) {
      assert.ok(await inkIn(s, png, `#mini div:nth-child(${i + 1}) span`, ink, 30), `strip label ${i + 1}`);
    }
  });
});
