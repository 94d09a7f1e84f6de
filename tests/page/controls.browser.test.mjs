// The page's own controls and charts, whatever the engine's or the desktop's look: every form
// control drawn by the style sheet, the primary look of "Scan nearby", and charts that take their
// size and ink from the style sheet even when it applies after the script has run.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { checkedPages, distFolder, hex, makeSample, near, QUIET_STATIONS } from './harness.mjs';

const pages = checkedPages();
const open = pages.open;

const QUIET = QUIET_STATIONS;
const style = (s, selector, property, pseudo = null) =>
  s.page.$eval(selector, (e, [p, pseudo]) => getComputedStyle(e, pseudo).getPropertyValue(p), [property, pseudo]);
const rgb = (text) => `rgb(${hex(text).join(', ')})`;
// A colour mixed with transparent reads as "color(srgb r g b / a)": its channels out of 255 and
// its alpha.
function mixed(text) {
  const m = text.match(/^color\(srgb ([\d.]+) ([\d.]+) ([\d.]+) \/ ([\d.]+)\)$/);
  assert.ok(m, text);
  return [...m.slice(1, 4).map((v) => Math.round(Number(v) * 255)), Number(m[4])];
}

describe('controls', () => {
  test('every form control is drawn by the page, none by the engine or the desktop theme', async () => {
    const s = await open({ commands: QUIET });
    for (const selector of ['#task-search', '#sort', '#motion', '#private', '#address', '#pin', '.swatch']) {
      assert.equal(await style(s, selector, 'appearance'), 'none', selector);
    }
    // The sort box: light text on its dark box, with its own arrow.
    assert.equal(await style(s, '#sort', 'background-color'), rgb('#192132'));
    assert.equal(await style(s, '#sort', 'color'), rgb('#dce8fb'));
    assert.match(await style(s, '#sort', 'background-image'), /^url\("data:image\/svg\+xml/);
    // Check boxes: an accent outline round a dark field; checked, filled with the accent.
    await s.page.evaluate(() => {
      document.getElementById('motion').checked = false;
      document.getElementById('private').checked = true;
    });
    assert.equal(await style(s, '#motion', 'background-color'), 'rgba(9, 15, 25, 0.65)');
    assert.deepEqual(mixed(await style(s, '#motion', 'border-top-color')), [...hex('#82dcff'), 0.62]);
    assert.equal(await style(s, '#private', 'background-color'), rgb('#82dcff'));
    assert.match(await style(s, '#private', 'background-image'), /^url\("data:image\/svg\+xml/);
  });

  test('"Scan nearby" on Bluetooth and Wi-Fi has the primary look, in every accent', async () => {
    const s = await open({ commands: QUIET });
    for (const [theme, accent] of [['ice', '#82dcff'], ['amber', '#ffc888']]) {
      await s.page.evaluate((t) => { document.body.dataset.theme = t; }, theme);
      for (const id of ['#bt-scan', '#wifi-scan']) {
        assert.equal(await style(s, id, 'color'), rgb(accent), `${id} ${theme}`);
        assert.deepEqual(mixed(await style(s, id, 'background-color')), [...hex(accent), 0.11], `${id} wash`);
        assert.deepEqual(mixed(await style(s, id, 'border-top-color')), [...hex(accent), 0.21], `${id} edge`);
      }
    }
    // The other action buttons keep their plain look.
    assert.equal(await style(s, '#bluetooth [data-panel]', 'color'), rgb('#d4e0f2'));
  });
});

describe('charts', () => {
  test('a style sheet that applies after the script ran still gives the charts their size and ink', async () => {
    const s = await open();
    // The entry without its style-sheet link; the link comes back once the document has been
    // parsed, when the module has already run and measured its canvases.
    const entry = readFileSync(join(distFolder(), 'index.html'), 'utf8');
    const link = entry.match(/<link rel="stylesheet"[^>]*>/)[0];
    const href = link.match(/href="([^"]+)"/)[1];
    await s.page.route('**/index.html', async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, body: (await response.text()).replace(link, '') });
    });
    await s.page.addInitScript((url) => {
      document.addEventListener('DOMContentLoaded', () => {
        const sheet = document.createElement('link');
        sheet.rel = 'stylesheet';
        sheet.href = url;
        document.head.append(sheet);
      });
    }, href);
    await s.page.reload({ waitUntil: 'load' });
    await s.waitForListen();
    for (let i = 0; i < 5; i++) await s.pushSample(makeSample({ cpu: 50 }));
    const cpu = await s.page.$eval('#cpu canvas', (canvas) => {
      const box = canvas.getBoundingClientRect();
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const inked = [];
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] === 255) inked.push([data[i], data[i + 1], data[i + 2]]);
      return { width: canvas.width, cssWidth: Math.round(box.width), inked };
    });
    assert.equal(cpu.width, cpu.cssWidth, 'backing store follows the styled width');
    assert.ok(cpu.inked.some((p) => near(p, hex('#a78bfa'), 2)), 'the processor ink is drawn');
    assert.ok(!cpu.inked.some((p) => near(p, [0, 0, 0], 20)), 'nothing drawn in black');
  });
});
