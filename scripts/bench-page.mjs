#!/usr/bin/env node
// Measures the monitor page's cost per sample in Chromium, with every history ring full and the
// 5-minute history shown: main-thread script time and total task time (script, style, layout,
// paint) per sample, layouts per sample, and the script heap over 10,000 samples.
//
//   node scripts/bench-page.mjs [--samples 120] [--heap 10000]
//
// "all main-thread tasks" is every task of the renderer's main thread in the sample's window,
// the harness's own delivery and (in the slide case) the synthetic pointer movement included.
//
// Figures come from the DevTools protocol's Performance.getMetrics (thread time) and a timeline
// trace (paint); the heap is read after a forced garbage collection. Everything the page does for
// one sample counts: its slide or two-step frames included.
import { closeBrowser, makeSample, openPage } from '../tests/page/harness.mjs';

const option = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SAMPLES = option('samples', 120);
const HEAP_SAMPLES = option('heap', 10_000);

// Sample i of a varied but repeatable series (every reading changes each second).
const seriesSample = (i) =>
  makeSample({
    cpu: 35 + 30 * Math.sin(i / 5),
    gpu: 50 + 25 * Math.cos(i / 7),
    fps: { current: 55 + (i % 11), average: 58, low: 41 },
    ramBytes: 8e9 + 2e8 * Math.sin(i / 13),
    ping: { ms: 15 + (i % 9), average: 19, jitter: 1.2, loss: 0, sent: 60 },
    wifi: { rx: 20_000 + 15_000 * Math.sin(i / 3) ** 2, tx: 3000 + 900 * (i % 5) },
  });

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

// Delivers each sample in the page, waits until its drawing is done (slide or two-step), and
// returns the per-sample means of the metric deltas.
async function measure(s, cdp, label, { from, count, same = false, input = false }) {
  const totals = { script: 0, task: 0, layouts: 0, styles: 0, layout: 0, style: 0 };
  const browser = s.context.browser();
  await browser.startTracing(s.page, { categories: ['devtools.timeline'] });
  for (let i = 0; i < count; i++) {
    if (input) await s.page.mouse.move(200 + (i % 5), 520); // recent input: the 140 ms slide
    const before = await metrics(cdp);
    await s.pushSample(seriesSample(same ? from : from + i));
    await s.page.waitForTimeout(180);
    const after = await metrics(cdp);
    totals.script += after.ScriptDuration - before.ScriptDuration;
    totals.task += after.TaskDuration - before.TaskDuration;
    totals.layouts += after.LayoutCount - before.LayoutCount;
    totals.styles += after.RecalcStyleCount - before.RecalcStyleCount;
    totals.layout += after.LayoutDuration - before.LayoutDuration;
    totals.style += after.RecalcStyleDuration - before.RecalcStyleDuration;
  }
  const paint = paintMs(JSON.parse((await browser.stopTracing()).toString()).traceEvents);
  const row = {
    case: label,
    'script ms': (totals.script / count) * 1000,
    'all main-thread tasks ms': (totals.task / count) * 1000,
    'style ms': (totals.style / count) * 1000,
    'layout ms': (totals.layout / count) * 1000,
    'paint ms': paint / count,
    layouts: totals.layouts / count,
    'style recalcs': totals.styles / count,
  };
  for (const k of Object.keys(row)) if (typeof row[k] === 'number') row[k] = Number(row[k].toFixed(3));
  return row;
}

// Main-thread time of painting: paint, pre-paint, layerising and the commit to the compositor.
function paintMs(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const names = new Set(['Paint', 'PrePaint', 'Layerize', 'Commit']);
  let sum = 0;
  for (const e of events) {
    if (e.ph === 'X' && names.has(e.name) && e.pid === main?.pid && e.tid === main?.tid) sum += e.dur / 1000;
  }
  return sum;
}

async function baseline(s, cdp, count) {
  // An evaluate that does nothing: the harness's own cost per delivered sample.
  let script = 0;
  let task = 0;
  for (let i = 0; i < count; i++) {
    const before = await metrics(cdp);
    await s.page.evaluate(() => 0);
    await s.page.waitForTimeout(20);
    const after = await metrics(cdp);
    script += after.ScriptDuration - before.ScriptDuration;
    task += after.TaskDuration - before.TaskDuration;
  }
  return { script: (script / count) * 1000, task: (task / count) * 1000 };
}

async function heapMb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  return (await metrics(cdp)).JSHeapUsedSize / 1e6;
}

async function main() {
  const s = await openPage({ settings: { seconds: 300 } });
  const cdp = await s.context.newCDPSession(s.page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  await cdp.send('HeapProfiler.enable');
  await s.waitForListen();

  // Fill every ring (301 entries) before measuring.
  await s.page.evaluate(
    (samples) => samples.forEach((x) => window.__ORVEL_IPC__.deliver('orvel-sample', x)),
    Array.from({ length: 301 }, (_, i) => seriesSample(i)),
  );
  await s.page.waitForTimeout(300);

  const rows = [];
  rows.push(await measure(s, cdp, 'idle: two-step draw', { from: 301, count: SAMPLES }));
  rows.push(await measure(s, cdp, 'recent input: 140 ms slide', { from: 301 + SAMPLES, count: SAMPLES, input: true }));
  rows.push(await measure(s, cdp, 'unchanged readings, two-step', { from: 7, count: Math.min(SAMPLES, 40), same: true }));
  const base = await baseline(s, cdp, 40);

  // Heap: many samples delivered in batches, with frames allowed to run between batches.
  const heap = [['samples', 0, await heapMb(cdp)]];
  const batch = 100;
  for (let done = 0; done < HEAP_SAMPLES; done += batch) {
    await s.page.evaluate(
      async (samples) => {
        for (const x of samples) window.__ORVEL_IPC__.deliver('orvel-sample', x);
        await new Promise((ok) => requestAnimationFrame(() => ok()));
      },
      Array.from({ length: batch }, (_, i) => seriesSample(done + i)),
    );
    if ((done + batch) % 2500 === 0) heap.push(['samples', done + batch, await heapMb(cdp)]);
  }

  console.log(`Chromium ${s.context.browser().version()}, 424x572, 5-minute history, rings full`);
  console.log(`harness cost per delivered sample (subtracted below): script ${base.script.toFixed(3)} ms, task ${base.task.toFixed(3)} ms`);
  console.table(
    rows.map((r) => ({
      ...r,
      'script ms': Number(Math.max(0, r['script ms'] - base.script).toFixed(3)),
      'all main-thread tasks ms': Number(Math.max(0, r['all main-thread tasks ms'] - base.task).toFixed(3)),
    })),
  );
  console.log('JS heap after GC:');
  for (const [, n, mb] of heap) console.log(`  after ${String(n).padStart(6)} samples: ${mb.toFixed(3)} MB`);
  await s.close();
  await closeBrowser();
}

main().catch(async (err) => {
  console.error(err);
  await closeBrowser();
  process.exit(1);
});
