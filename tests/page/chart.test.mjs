import { test } from 'node:test';
import assert from 'node:assert/strict';
import { History, HistoryChart, SLOTS } from '../../web/src/chart.js';

const W = 178;
const H = 35;

// A 2-D context that records the path and paint calls the chart makes.
function recordingContext() {
  const calls = [];
  const record = (name) => (...args) => calls.push([name, ...args]);
  return {
    calls,
    globalAlpha: 1,
    clearRect: record('clearRect'),
    beginPath: record('beginPath'),
    moveTo: record('moveTo'),
    lineTo: record('lineTo'),
    bezierCurveTo: record('bezierCurveTo'),
    closePath: record('closePath'),
    arc: record('arc'),
    stroke() {
      calls.push(['stroke', this.globalAlpha]);
    },
    fill() {
      calls.push(['fill', this.globalAlpha]);
    },
    setTransform: record('setTransform'),
    createLinearGradient: () => ({ addColorStop() {} }),
  };
}

function chartWith(values) {
  globalThis.getComputedStyle = () => ({ color: 'rgb(167, 139, 250)' });
  const ctx = recordingContext();
  const canvas = { width: 0, height: 0, getContext: () => ctx, getBoundingClientRect: () => ({ width: W, height: H }) };
  const chart = new HistoryChart(canvas);
  for (const v of values) chart.push(v, 0);
  ctx.calls.length = 0;
  return { chart, ctx };
}

const named = (ctx, name) => ctx.calls.filter((c) => c[0] === name);
const close = (a, b) => Math.abs(a - b) < 1e-9;
const entries = (h) => Array.from({ length: h.length }, (_, age) => h.at(age));

test('push appends the missed seconds as nulls, at most 300', () => {
  const cases = [
    [0, [7, 1]],
    [5, [7, null, null, null, null, null, 1]],
  ];
  for (const [gap, newestFirst] of cases) {
    const h = new History();
    h.push(1, 0);
    h.push(7, gap);
    assert.deepEqual(entries(h), newestFirst, `gap ${gap}`);
  }
  const h = new History();
  h.push(1, 0);
  h.push(7, 1000);
  assert.equal(h.length, SLOTS);
  assert.equal(h.at(0), 7);
  for (let age = 1; age <= 300; age++) assert.equal(h.at(age), null);
});

test('a full ring overwrites its oldest slot', () => {
  const h = new History();
  for (let i = 0; i < 301; i++) h.push(i, 0);
  assert.equal(h.length, 301);
  assert.equal(h.at(300), 0);
  h.push(301, 0);
  assert.equal(h.length, 301);
  assert.equal(h.at(0), 301);
  assert.equal(h.at(300), 1);
  assert.equal(h.samples.length, SLOTS);
});

test('at gives null at and beyond the held length', () => {
  const h = new History();
  h.push(3, 0);
  h.push(4, 0);
  assert.deepEqual([h.at(0), h.at(1), h.at(2), h.at(500)], [4, 3, null, null]);
});

test('reset empties the ring but keeps the ceilings', () => {
  const h = new History();
  for (const v of [10, 50, 20]) h.push(v, 0);
  h.scale(60);
  h.reset();
  assert.deepEqual([h.length, h.next, h.at(0)], [0, 0, null]);
  assert.ok(h.samples.every((v) => v === null));
  assert.ok(close(h.ceiling, 56));
});

test('non-numbers are held as nulls', () => {
  const h = new History();
  for (const v of [undefined, NaN, Infinity, '5']) h.push(v, 0);
  assert.deepEqual(entries(h), [null, null, null, null]);
});

test('automatic ceiling: 12 % above the largest of the newest n', () => {
  const cases = [
    [[10, 50, 20], 60, 56],
    [[0, 0, null], 60, 1],
    [[null], 60, 1],
    [[], 60, 1],
    [[0.5], 60, 1], // never below 1
    [[500, ...Array(30).fill(10)], 30, 11.2], // the 31st newest is outside a 30-second view
  ];
  for (const [values, n, ceiling] of cases) {
    const h = new History();
    for (const v of values) h.push(v, 0);
    h.scale(n);
    assert.ok(close(h.ceiling, ceiling), `${values.length} values: ${h.ceiling}`);
  }
});

test('the ceiling eases from its previous value except for a history under two entries', () => {
  const h = new History();
  h.push(100, 0);
  h.scale(60);
  assert.ok(close(h.previousCeiling, 112) && close(h.ceiling, 112));
  h.push(200, 0);
  h.scale(60);
  assert.ok(close(h.previousCeiling, 112) && close(h.ceiling, 224));
  h.scale(60, 100);
  assert.deepEqual([h.ceiling, h.length], [100, 2]);
  h.reset();
  h.push(5, 0);
  h.scale(60);
  assert.equal(h.previousCeiling, h.ceiling);
});

test('an empty history draws only the baseline', () => {
  const { chart, ctx } = chartWith([]);
  chart.draw(60, 1);
  assert.deepEqual(named(ctx, 'moveTo'), [['moveTo', 0, H - 4]]);
  assert.deepEqual(named(ctx, 'stroke'), [['stroke', 0.15]]);
  assert.equal(named(ctx, 'fill').length + named(ctx, 'arc').length, 0);
});

test('a single value draws its dot and halo but no line', () => {
  const { chart, ctx } = chartWith([42]);
  chart.scale(60);
  chart.draw(60, 0.5);
  assert.equal(named(ctx, 'bezierCurveTo').length, 0);
  const arcs = named(ctx, 'arc');
  assert.deepEqual(arcs.map((a) => [a[1], a[3]]), [
    [W - 4, 3.5],
    [W - 4, 2.7],
  ]);
  // the run's fill closes on its own vertical edge: no area
  const lines = named(ctx, 'lineTo').slice(1);
  assert.ok(lines.every(([, x]) => x === W - 4));
});

test('a null in the shown range splits the curve into separately filled runs', () => {
  const { chart, ctx } = chartWith([1, 2, null, 3, 4]);
  chart.scale(60);
  chart.draw(60, 1);
  assert.equal(named(ctx, 'moveTo').length, 3); // baseline and two runs
  assert.equal(named(ctx, 'bezierCurveTo').length, 2);
  assert.deepEqual(named(ctx, 'fill').map((c) => c[1]), [0.28, 0.28, 0, 1]);
});

test('a newest null draws no dot and the curve ends at age 1', () => {
  const { chart, ctx } = chartWith([1, 2, null]);
  chart.scale(60);
  chart.draw(60, 1);
  assert.equal(named(ctx, 'arc').length, 0);
  const step = (W - 8) / 59;
  const last = named(ctx, 'bezierCurveTo').at(-1);
  assert.ok(close(last[5], W - 4 - step));
});

test('settled geometry: newest at the right margin, age n-1 at the left, step by history length', () => {
  for (const n of [30, 60, 300]) {
    const values = Array.from({ length: n + 5 }, (_, i) => i % 7);
    const { chart, ctx } = chartWith(values);
    chart.scale(n);
    chart.draw(n, 1);
    const xs = [named(ctx, 'moveTo')[1][1], ...named(ctx, 'bezierCurveTo').map((c) => c[5])];
    const step = (W - 8) / (n - 1);
    assert.equal(xs.length, n + 1, 'n + 1 entries drawn');
    assert.ok(close(xs.at(-1), W - 4), 'newest');
    assert.ok(close(xs.at(-n), 4), 'age n - 1');
    assert.ok(close(xs.at(-2) - xs.at(-3), step), `step for ${n}`);
  }
});

test('values map from the baseline to 4 px below the top, clamped at the ceiling', () => {
  const { chart, ctx } = chartWith([0, 50, 250]);
  chart.scale(60, 100);
  chart.draw(60, 1);
  const ys = [named(ctx, 'moveTo')[1][2], ...named(ctx, 'bezierCurveTo').map((c) => c[6])];
  assert.deepEqual(ys, [H - 4, (H - 4 + 4) / 2, 4]);
  // control points sit at the middle x, at the previous and the new y
  const [, c1x, c1y, c2x, c2y, x] = named(ctx, 'bezierCurveTo')[0];
  assert.equal(c1x, c2x);
  assert.ok(close(c1x, (named(ctx, 'moveTo')[1][1] + x) / 2));
  assert.deepEqual([c1y, c2y], [H - 4, ys[1]]);
});

test('at the start of a slide the curve is the previous settled one', () => {
  const { chart, ctx } = chartWith([10, 20, 80]);
  chart.scale(60, 100);
  chart.draw(60, 0);
  const points = [named(ctx, 'moveTo')[1].slice(1), ...named(ctx, 'bezierCurveTo').map((c) => c.slice(5))];
  const [age1, age0] = points.slice(-2);
  assert.deepEqual(age0, age1, 'newest point starts on top of the previous one');
  assert.ok(close(age1[0], W - 4));
  const halo = named(ctx, 'arc')[0];
  assert.equal(halo[3], 4);
});

test('a picture the canvas already holds is not drawn again', () => {
  const clears = (ctx) => named(ctx, 'clearRect').length;
  const cases = [
    // [values, steps after a first draw(60, 1), whether the last step draws]
    [[], (c) => c.draw(30, 0.2), false], // blank: the baseline whatever n and p
    [[null, null], (c) => c.draw(60, 0.58), false],
    [[5, 6], (c) => c.draw(60, 1), false],
    [[5, 6], (c) => c.draw(60, 0.58), true],
    [[5, 6], (c) => c.draw(30, 1), true],
    [[5, 6], (c) => c.push(6, 0) || c.draw(60, 1), true],
    [[], (c) => c.push(1, 0) || c.draw(60, 1), true],
    [[5, 6], (c) => c.scale(60, 50) || c.draw(60, 1), true], // another ceiling in force
    [[], (c) => c.resize() || c.draw(60, 1), true], // resizing cleared the canvas
    [[5], (c) => c.reset() || c.draw(60, 1), true], // from a dot to the baseline
  ];
  for (const [values, step, draws] of cases) {
    const { chart, ctx } = chartWith(values);
    chart.scale(60);
    chart.draw(60, 1);
    const before = clears(ctx);
    step(chart);
    assert.equal(clears(ctx) - before, draws ? 1 : 0, `${JSON.stringify(values)}: ${step}`);
  }
});
