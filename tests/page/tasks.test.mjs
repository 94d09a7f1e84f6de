// Matching, ordering and texts of the Tasks and Tools stations.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  batteryText, countLine, emptyTasksText, matchWindows, memoryText, powerSourceText, sortWindows,
  taskSubline, uptimeText,
} from '../../web/src/tasks.js';

const win = (app, over = {}) => ({ key: `k-${app}`, app, title: `${app} window`, pid: 100, memory: 0, minimized: false, ...over });
const apps = (list) => list.map((w) => w.app);

test('matching looks at app, title and pid in lower case, and not at titles while they are hidden', () => {
  const windows = [
    win('Editor', { title: 'Quarterly Report.odt', pid: 4812 }),
    win('Terminal', { title: 'bash', pid: 77 }),
    win('İnstaller', { title: 'Setup', pid: 9 }),
  ];
  const cases = [
    { query: '', hide: false, want: ['Editor', 'Terminal', 'İnstaller'] },
    { query: '   ', hide: true, want: ['Editor', 'Terminal', 'İnstaller'] },
    { query: '  EDITOR ', hide: false, want: ['Editor'] },
    { query: 'quarterly', hide: false, want: ['Editor'] },
    { query: 'quarterly', hide: true, want: [] },
    { query: '4812', hide: true, want: ['Editor'] },
    { query: '77', hide: false, want: ['Terminal'] },
    // The app, title and pid are joined by single spaces, so a query can span two of them.
    { query: 'terminal bash 77', hide: false, want: ['Terminal'] },
    // A hidden title still takes its place as an empty text between two spaces.
    { query: 'terminal  77', hide: true, want: ['Terminal'] },
    { query: 'window', hide: false, want: [] },
    // Locale lower-casing: a capital dotted I becomes "i̇", matching its lower-case spelling.
    { query: 'İNSTALLER', hide: false, want: ['İnstaller'] },
    { query: 'i̇nstaller', hide: false, want: ['İnstaller'] },
  ];
  for (const { query, hide, want } of cases) {
    assert.deepEqual(apps(matchWindows(windows, query, hide)), want, `query ${JSON.stringify(query)} hide ${hide}`);
  }
});

test('sorting by memory counts an unknown working set as 0 and orders ties by name', () => {
  const windows = [
    win('zeta', { memory: null }),
    win('Alpha', { memory: 0 }),
    win('big', { memory: 900 }),
    win('beta', { memory: null }),
    win('mid', { memory: 300 }),
  ];
  assert.deepEqual(apps(sortWindows(windows, 'memory')), ['big', 'mid', 'Alpha', 'beta', 'zeta']);
  // An unknown choice falls back to the first one, memory.
  assert.deepEqual(apps(sortWindows(windows, 'bogus')), ['big', 'mid', 'Alpha', 'beta', 'zeta']);
});

test('sorting by name uses the locale collation, not code units', () => {
  const windows = [win('zoom'), win('Écran'), win('apple'), win('Banana'), win('ecran')];
  // Code-unit order would put the capitals first and É after z.
  assert.deepEqual(apps(sortWindows(windows, 'name')), ['apple', 'Banana', 'ecran', 'Écran', 'zoom']);
});

test('sorting by "Active" puts minimised windows last, each part by name, and is stable', () => {
  const windows = [
    win('b', { minimized: true }),
    win('c'),
    win('a', { minimized: true }),
    win('d', { key: 'first' }),
    win('d', { key: 'second' }),
  ];
  const sorted = sortWindows(windows, 'state');
  assert.deepEqual(apps(sorted), ['c', 'd', 'd', 'a', 'b']);
  assert.deepEqual(sorted.filter((w) => w.app === 'd').map((w) => w.key), ['first', 'second']);
  assert.deepEqual(apps(windows), ['b', 'c', 'a', 'd', 'd'], 'the answer itself keeps its order');
});

test('the count line, the empty texts and the sub-lines', () => {
  assert.equal(countLine(0), '0 windows · Process memory');
  assert.equal(countLine(1), '1 window · Process memory');
  assert.equal(countLine(2), '2 windows · Process memory');
  assert.equal(emptyTasksText(''), 'No other open windows.');
  assert.equal(emptyTasksText('  '), 'No other open windows.');
  assert.equal(emptyTasksText('x'), 'No matching windows.');
  const cases = [
    { w: win('a', { title: 'Doc', pid: 5 }), hide: false, want: 'Doc' },
    { w: win('a', { title: 'Doc', pid: 5 }), hide: true, want: 'PID 5' },
    { w: win('a', { title: 'Doc', pid: 5, minimized: true }), hide: false, want: 'Minimised · Doc' },
    { w: win('a', { title: 'Doc', pid: 5, minimized: true }), hide: true, want: 'Minimised · PID 5' },
    { w: win('a', { title: '', pid: 5 }), hide: false, want: '' },
  ];
  for (const { w, hide, want } of cases) assert.equal(taskSubline(w, hide), want);
});

test('memory figures in whole MiB, halves rounded up', () => {
  const cases = [
    [null, '—'],
    [0, '0 MiB'],
    [524_287, '0 MiB'],
    [524_288, '1 MiB'],
    [1_048_576 * 512, '512 MiB'],
    [1_048_576 * 2.5, '3 MiB'],
    [1_048_576 * 20_000, '20000 MiB'],
  ];
  for (const [bytes, want] of cases) assert.equal(memoryText(bytes), want, String(bytes));
});

test('uptime in whole hours and minutes, rounded down', () => {
  const cases = [
    [0, '0h 0m'],
    [59, '0h 0m'],
    [60, '0h 1m'],
    [3599, '0h 59m'],
    [3600, '1h 0m'],
    [90_061, '25h 1m'],
    [8_640_000, '2400h 0m'],
  ];
  for (const [seconds, want] of cases) assert.equal(uptimeText(seconds), want, String(seconds));
});

test('battery and power source', () => {
  assert.equal(batteryText(null), '—');
  assert.equal(batteryText(0), '0%');
  assert.equal(batteryText(100), '100%');
  const cases = [
    [{ plugged: null, saver: true }, '—'],
    [{ plugged: null, saver: false }, '—'],
    [{ plugged: true, saver: true }, 'AC'],
    [{ plugged: true, saver: false }, 'AC'],
    [{ plugged: false, saver: true }, 'Saver'],
    [{ plugged: false, saver: false }, 'Battery'],
  ];
  for (const [power, want] of cases) assert.equal(powerSourceText(power), want, JSON.stringify(power));
});
