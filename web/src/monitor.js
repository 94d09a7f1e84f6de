// The monitor view: the link to the core, each sample's readings and charts, the offline
// watchdog, the detail tooltip and the two monitor settings (history length, ping endpoint).
import { isInShell, invoke, listen, getCurrentWindow } from './shell.js';
import { setText } from './dom.js';
import { isCompact, isPaused, isWifiStationShown, monitorDrawable } from './page.js';
import { initViews, reduceMotionOn, wireWindowControls } from './views.js';
import { HistoryChart, useScene, drawCharts, noteInput, cancelDrawing } from './chart.js';
import {
  emptyPing,
  finite,
  pingLevel,
  rateReading,
  sampleGap,
  stripCells,
  tipContent,
  trafficLine,
  UNAVAILABLE,
} from './format.js';

const DEFAULT_ENDPOINT = '1.1.1.1';
// How long the page waits for a sample before it shows itself offline.
const FIRST_SAMPLE_MS = 5000;
const SAMPLE_MS = 3500;
const METRICS = ['cpu', 'gpu', 'fps', 'ram', 'ping', 'rx', 'tx'];
const INSPECTABLE = ['cpu', 'gpu', 'fps', 'ram', 'ping'];

let settings = { endpoint: DEFAULT_ENDPOINT, position: null, pinned: true, seconds: 60 };
let held = null; // the last sample taken in, null before the first and while offline
let lastSampleAt = 0; // wall-clock ms of the last sample; kept while offline
let inspected = ''; // the metric whose tooltip is wanted, '' for none
let watchdog = 0;
// From the endpoint dialog's opening until its close event: the focus that the closing dialog
// hands back to the PING row is no request for the row's tooltip.
let dialogOpen = false;
const views = {}; // MetricView by metric id
let el = null; // the document's elements, looked up once at start

class MetricView {
  constructor(id) {
    this.id = id;
    this.root = document.getElementById(id);
    this.chart = new HistoryChart(this.root.querySelector('canvas'));
    this.value = this.root.querySelector('strong');
    this.unit = this.root.querySelector('small');
    this.placeholder = id === 'fps' ? 'N/A' : '—';
  }

  update(value, unit, decimals = 0) {
    const number = finite(value);
    setText(this.value, number === null ? this.placeholder : number.toFixed(decimals));
    setText(this.unit, unit);
    this.root.classList.toggle('empty', number === null);
  }
}

const errorText = (err) => (typeof err === 'string' ? err : String(err?.message ?? err));

// ---- Samples -------------------------------------------------------------------------------

function armWatchdog(ms) {
  clearTimeout(watchdog);
  watchdog = setTimeout(() => goOffline('Waiting for data'), ms);
}

function onSample(sample) {
  const now = Date.now();
  const gap = lastSampleAt === 0 ? 0 : sampleGap(now, lastSampleAt);
  const animate = held !== null && gap === 0;
  lastSampleAt = now;
  armWatchdog(SAMPLE_MS);
  // A snapshot taken for an endpoint the page has left behind is not this endpoint's figure.
  if (sample.ping?.endpoint !== settings.endpoint) sample.ping = emptyPing(settings.endpoint);
  held = sample;
  const wifi = sample.wifi ?? null;
  views.cpu.chart.push(sample.cpu, gap);
  views.gpu.chart.push(sample.gpu, gap);
  views.fps.chart.push(sample.fps?.current, gap);
  views.ram.chart.push(sample.ramBytes, gap);
  views.ping.chart.push(sample.ping.ms, gap);
  views.rx.chart.push(wifi ? wifi.rx : null, gap);
  views.tx.chart.push(wifi ? wifi.tx : null, gap);
  if (monitorDrawable()) {
    showReadings(sample);
    drawCharts(animate);
  } else if (!document.hidden) {
    showSideReadings(sample);
  }
}

function showRate(view, rate) {
  const { value, unit, decimals } = rateReading(rate);
  view.update(value, unit, decimals);
}

function showReadings(sample) {
  const row = el.status.parentElement;
  if (!row.classList.contains('live')) {
    row.classList.add('live');
    setText(el.status, 'Live · 1s');
  }
  const wifi = sample.wifi ?? null;
  const ram = finite(sample.ramBytes);
  views.cpu.update(sample.cpu, '%');
  views.gpu.update(sample.gpu, '%');
  views.fps.update(sample.fps?.current, 'fps');
  views.ram.update(ram === null ? null : ram / 1e9, 'GB', 1);
  views.ping.update(sample.ping.ms, 'ms');
  showRate(views.rx, wifi ? wifi.rx : null);
  showRate(views.tx, wifi ? wifi.tx : null);
  const level = pingLevel(sample.ping.ms);
  if (level !== views.ping.root.getAttribute('data-level')) {
    views.ping.root.setAttribute('data-level', level);
    views.ping.chart.recolor();
  }
  setText(el.connection, wifi ? 'Connected' : 'No active link');
  showTip();
}

// The readings of the views where the monitor itself is not drawn.
function showSideReadings(sample) {
  if (isCompact()) {
    const cells = stripCells(sample);
    for (let i = 0; i < el.strip.length; i++) setText(el.strip[i], cells[i]);
  } else if (isWifiStationShown()) {
    setText(el.traffic, trafficLine(sample));
  }
}

function goOffline(text) {
  el.status.parentElement.classList.remove('live');
  setText(el.status, text);
  setText(el.connection, 'Unavailable');
  for (const id of METRICS) views[id].update(null, '');
  inspectMetric('');
  held = null;
  // The strip and the traffic line would otherwise keep showing the last figures as current.
  if (!monitorDrawable() && !document.hidden) showSideReadings(null);
}

// ---- Tooltip -------------------------------------------------------------------------------

function inspectMetric(id) {
  if (id === inspected) return;
  inspected = id;
  if (isInShell()) {
    invoke('inspect_sensor', { sensor: id === 'cpu' ? 1 : id === 'gpu' ? 2 : 0 }).catch(() => {});
  }
  if (id) showTip();
  else el.tip.setAttribute('aria-hidden', 'true');
}

function fillTip(title, rows, note) {
  const heading = document.createElement('h2');
  heading.textContent = title;
  const list = document.createElement('dl');
  for (const [label, value] of rows) {
    const term = document.createElement('dt');
    term.textContent = label;
    const description = document.createElement('dd');
    description.textContent = value ?? UNAVAILABLE;
    list.append(term, description);
  }
  el.tip.replaceChildren(heading, list);
  if (note) {
    const paragraph = document.createElement('p');
    paragraph.textContent = note;
    el.tip.append(paragraph);
  }
}

function showTip() {
  if (!inspected || !held || el.settings.open || !monitorDrawable()) return;
  const { title, rows, note } = tipContent(inspected, held, settings.endpoint);
  fillTip(title, rows, note);
  const row = views[inspected].root;
  el.tip.style.setProperty('--tip-color', getComputedStyle(row).getPropertyValue('--ink').trim());
  const below = row.offsetTop + row.offsetHeight + 4;
  const height = el.tip.offsetHeight;
  const top = below + height + 9 < window.innerHeight ? below : row.offsetTop - height - 4;
  el.tip.style.top = `${Math.max(8, top)}px`;
  el.tip.setAttribute('aria-hidden', 'false');
}

function attachTooltipTriggers() {
  for (const id of INSPECTABLE) {
    const row = views[id].root;
    row.addEventListener('pointerenter', () => inspectMetric(id));
    row.addEventListener('pointerleave', () => inspected === id && inspectMetric(''));
    row.addEventListener('focus', () => !dialogOpen && row.matches(':focus-visible') && inspectMetric(id));
    row.addEventListener('blur', () => inspected === id && inspectMetric(''));
  }
  window.addEventListener('blur', () => inspectMetric(''));
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') inspectMetric('');
  });
}

// ---- Settings ------------------------------------------------------------------------------

function syncSettingControls() {
  el.pin.setAttribute('aria-pressed', String(settings.pinned));
  el.pin.title = settings.pinned ? 'Unpin window' : 'Keep window on top';
  for (const button of el.ranges) {
    button.setAttribute('aria-pressed', String(Number(button.dataset.seconds) === settings.seconds));
  }
}

// Stores a new settings record (in the core first, when inside the shell); a rejection leaves
// everything as it was and reaches the caller.
export async function applySettings(next) {
  if (isInShell()) await invoke('configure', next);
  if (next.endpoint !== settings.endpoint) {
    const ping = views.ping;
    ping.chart.reset();
    ping.update(null, 'ms');
    ping.root.setAttribute('data-level', 'unknown');
    ping.chart.recolor();
    if (held) held.ping = emptyPing(next.endpoint);
  }
  settings = { ...next };
  syncSettingControls();
  drawCharts(false);
}

function openEndpointDialog() {
  inspectMetric('');
  if (el.settings.open) return;
  el.address.value = settings.endpoint;
  setText(el.error, '');
  dialogOpen = true;
  el.settings.showModal();
  el.address.select();
}

function attachSettingControls() {
  for (const button of el.ranges) {
    button.addEventListener('click', () => {
      applySettings({ ...settings, seconds: Number(button.dataset.seconds) }).catch(() => {});
    });
  }
  const ping = views.ping.root;
  ping.addEventListener('click', openEndpointDialog);
  ping.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    openEndpointDialog();
  });
  el.cancel.addEventListener('click', () => el.settings.close());
  // Queued after the dialog has given the focus back.
  el.settings.addEventListener('close', () => {
    dialogOpen = false;
  });
  el.form.addEventListener('submit', async (event) => {
    event.preventDefault();
    try {
      await applySettings({ ...settings, endpoint: el.address.value.trim() });
      el.settings.close();
    } catch (err) {
      setText(el.error, errorText(err));
    }
  });
}

// ---- View ----------------------------------------------------------------------------------

function refreshMonitor() {
  if (document.hidden || isPaused()) return;
  if (!monitorDrawable()) {
    showSideReadings(held);
    return;
  }
  for (const id of METRICS) views[id].chart.resize();
  if (held) showReadings(held);
  drawCharts(false);
}

export const monitorControl = {
  leave() {
    inspectMetric('');
    cancelDrawing();
  },
  refresh: refreshMonitor,
  endpoint: openEndpointDialog,
  reset() {
    for (const id of METRICS) views[id].chart.reset();
  },
};

async function connectCore() {
  if (!isInShell()) {
    goOffline('Open the desktop app');
    for (const button of document.querySelectorAll('header .controls button')) button.disabled = true;
    return;
  }
  wireWindowControls(getCurrentWindow(), { get: () => settings, apply: applySettings });
  settings = await invoke('preferences');
  syncSettingControls();
  armWatchdog(FIRST_SAMPLE_MS);
  await listen('orvel-sample', onSample);
}

function findElements() {
  el = {
    status: document.getElementById('status'),
    connection: document.getElementById('connection'),
    tip: document.getElementById('tip'),
    settings: document.getElementById('settings'),
    form: document.getElementById('endpoint-form'),
    address: document.getElementById('address'),
    error: document.getElementById('error'),
    cancel: document.getElementById('cancel'),
    pin: document.getElementById('pin'),
    ranges: [...document.querySelectorAll('[data-seconds]')],
    strip: [...document.querySelectorAll('#mini b')],
    traffic: document.getElementById('station-traffic'),
    dot: document.querySelector('.status i'),
  };
}

export function startMonitor() {
  findElements();
  for (const id of METRICS) views[id] = new MetricView(id);
  useScene({
    charts: Object.fromEntries(METRICS.map((id) => [id, views[id].chart])),
    drawable: monitorDrawable,
    seconds: () => settings.seconds,
    memoryCeiling: () => Math.max(1, finite(held?.totalBytes) ?? 1),
    sampleTime: () => lastSampleAt,
    sampleHeld: () => held !== null,
    stillOn: reduceMotionOn,
    dot: el.dot,
  });
  window.addEventListener('pointermove', noteInput, { passive: true });
  window.addEventListener('keydown', noteInput);
  attachTooltipTriggers();
  attachSettingControls();
  window.addEventListener('resize', refreshMonitor);
  // WebKit may run this module before the style sheet applies, and the charts then took the
  // unstyled canvas's size and ink; the load event comes after the style sheet.
  if (document.readyState !== 'complete') window.addEventListener('load', refreshMonitor, { once: true });
  document.addEventListener('visibilitychange', refreshMonitor);
  initViews(monitorControl);
  drawCharts();
  connectCore().catch((err) => {
    clearTimeout(watchdog);
    console.error('Orvel could not connect to its core:', errorText(err));
    goOffline('Connection failed');
  });
}
