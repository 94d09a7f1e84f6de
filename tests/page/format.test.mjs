import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  emptyPing,
  formatBytes,
  formatValue,
  pingLevel,
  rateReading,
  sampleGap,
  stripCells,
  tipContent,
  trafficLine,
  trafficRate,
} from '../../web/src/format.js';
import { makeSample } from './harness.mjs';

const shown = ({ value, unit, decimals }) => `${value === null ? '—' : value.toFixed(decimals)} ${unit}`;

test('sample gaps count whole missed seconds, halves rounding up', () => {
  const cases = [
    [1000, 0],
    [1400, 0],
    [1499, 0],
    [1500, 1],
    [2400, 1],
    [3200, 2],
    [0, 0],
    [-5000, 0], // a clock stepped back never gives a negative gap
    [301_000, 300],
  ];
  for (const [elapsed, gap] of cases) assert.equal(sampleGap(10_000 + elapsed, 10_000), gap, `${elapsed} ms`);
});

test('rates take the largest unit below 1,000 with their decimals', () => {
  const cases = [
    [0, '0 B/s'],
    [999, '999 B/s'],
    [1000, '1.00 KB/s'],
    [9_994, '9.99 KB/s'],
    [12_345, '12.3 KB/s'],
    [99_940, '99.9 KB/s'],
    [123_456, '123 KB/s'],
    [1_234_567, '1.23 MB/s'],
    [12_000_000_000, '12.0 GB/s'],
    [5_000_000_000_000, '5000 GB/s'], // no unit beyond GB/s
  ];
  for (const [rate, text] of cases) assert.equal(shown(rateReading(rate)), text, String(rate));
});

test('a missing rate reads empty in the first unit', () => {
  for (const rate of [null, undefined, NaN]) assert.deepEqual(rateReading(rate), { value: null, unit: 'B/s', decimals: 0 });
});

test('ping levels include their upper bounds', () => {
  const cases = [
    [0, 'great'],
    [29, 'great'],
    [29.9, 'great'],
    [30, 'good'],
    [60, 'good'],
    [61, 'fair'],
    [100, 'fair'],
    [101, 'slow'],
    [150, 'slow'],
    [151, 'poor'],
    [5000, 'poor'],
    [null, 'unknown'],
    [undefined, 'unknown'],
  ];
  for (const [ms, level] of cases) assert.equal(pingLevel(ms), level, String(ms));
});

test('traffic line of the Wi-Fi station', () => {
  const cases = [
    [999, '999 B/s'],
    [1500, '1.5 KB/s'],
    [999_949, '999.9 KB/s'],
    [2_500_000, '2.5 MB/s'],
    [0, '0 B/s'],
    [null, '—'],
  ];
  for (const [rate, text] of cases) assert.equal(trafficRate(rate), text, String(rate));
  assert.equal(trafficLine({ wifi: { rx: 1500, tx: 999 } }), '↓ 1.5 KB/s   ↑ 999 B/s');
  assert.equal(trafficLine({ wifi: null }), 'No active Wi-Fi link');
  assert.equal(trafficLine(null), 'No active Wi-Fi link');
});

test('bytes read in GiB from one GiB on, else in whole MiB', () => {
  const cases = [
    [17_179_869_184, '16.0 GiB'],
    [1_073_741_824, '1.0 GiB'],
    [1_073_741_823, '1024 MiB'],
    [536_870_912, '512 MiB'],
    [524_288, '1 MiB'], // half a MiB rounds up
    [524_287, '0 MiB'],
    [0, '0 MiB'],
    [null, 'Unavailable'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatBytes(bytes), text, String(bytes));
});

test('values carry their unit and decimals, or read Unavailable', () => {
  assert.equal(formatValue(61.25, ' °C', 1), '61.3 °C');
  assert.equal(formatValue(4200, ' MHz'), '4200 MHz');
  assert.equal(formatValue(null, ' MHz'), 'Unavailable');
  assert.equal(formatValue(undefined, '%', 1), 'Unavailable');
});

test('compact strip cells', () => {
  assert.deepEqual(stripCells(makeSample({ cpu: 7.6, gpu: null, ramBytes: 9_150_000_000, ping: { ms: 18 } })), [
    '8%',
    '—',
    '9.2 GB',
    '18 ms',
  ]);
  const [, gpu, , ping] = stripCells(makeSample({ gpu: 99.5, ping: { ms: null } }));
  assert.deepEqual([gpu, ping], ['100%', '—']);
  assert.deepEqual(stripCells(null), ['—', '—', '—', '—']);
});

test('tooltip content of each metric', () => {
  const sample = makeSample({
    cpu: 23.45,
    hardware: { cpuName: null, cores: null, cpuMhz: 3400, cpuTemp: 55.25, vramUsed: 536_870_912 },
  });
  const cpu = tipContent('cpu', sample, '1.1.1.1');
  assert.equal(cpu.title, 'Unavailable');
  assert.deepEqual(cpu.rows, [
    ['Physical cores', 'Unavailable'],
    ['Logical threads', '16'],
    ['Current clock · mean', '3400 MHz'],
    ['Package temperature', '55.3 °C'],
    ['Utilisation', '23.4%'],
  ]);
  assert.equal(cpu.note, '');

  const gpu = tipContent('gpu', sample, '1.1.1.1');
  assert.equal(gpu.title, 'Test Graphics 4G');
  assert.deepEqual(gpu.rows.slice(0, 2), [
    ['Dedicated VRAM', '4.0 GiB'],
    ['VRAM in use', '512 MiB'],
  ]);

  const ram = tipContent('ram', sample, '1.1.1.1');
  assert.deepEqual(ram.rows, [
    ['Installed', '16.0 GiB'],
    ['In use', '8.5 GiB'],
    ['Available', '7.4 GiB'],
    ['Generation', 'DDR5'],
    ['Configured speed', '5600 MT/s'],
    ['Occupied slots', '2'],
  ]);

  const ping = tipContent('ping', makeSample({ ping: { average: 19.25, jitter: null, loss: 0, sent: 12 } }), '9.9.9.9');
  assert.equal(ping.title, 'Internet latency · 9.9.9.9');
  assert.deepEqual(ping.rows, [
    ['Average', '19.3 ms'],
    ['Jitter', 'Unavailable'],
    ['Packet loss', '0.0%'],
    ['Probes', '12'],
  ]);
  assert.match(ping.note, /^ICMP to this address/);
});

test('frame-rate tooltip note follows the frame statistics', () => {
  const cases = [
    [{ current: 60 }, 'Last 10 seconds of frame events. A 1% low needs at least 100 frames.'],
    [{ current: null, average: null, low: null, reason: 'No foreground window' }, 'No foreground window'],
    [{ current: null, average: null, low: null, reason: '' }, 'Waiting for foreground frames'],
  ];
  for (const [fps, note] of cases) assert.equal(tipContent('fps', makeSample({ fps }), '1.1.1.1').note, note);
  const rows = tipContent('fps', makeSample({ fps: { current: 59.94, average: 60, low: null } }), '').rows;
  assert.deepEqual(rows, [
    ['Current', '59.9 fps'],
    ['Average', '60.0 fps'],
    ['1% low', 'Unavailable'],
  ]);
});

test('the stand-in ping snapshot has no figures', () => {
  assert.deepEqual(emptyPing('9.9.9.9'), { endpoint: '9.9.9.9', ms: null, average: null, jitter: null, loss: null, sent: 0 });
});
