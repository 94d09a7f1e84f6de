// The page shell: which view shows, the dock, compact mode, pause, the header's window controls,
// keyboard shortcuts and the display settings kept in local storage.
import { bindAsyncButton, confirmAction, hideToast, makeElement, makeIcon, showToast, whileDisabled } from './dom.js';
import { keepTabInPage } from './focus.js';
import { invoke, isInShell } from './shell.js';
import { pageState } from './page.js';
import { wireRadioControls } from './radios.js';
import { refreshStation } from './refresh.js';
import { renderTasks, startStationTimer, wireStationControls } from './stations.js';

export const VIEWS = Object.freeze([
  { name: 'monitor', title: 'Monitor' },
  { name: 'tasks', title: 'Tasks' },
  { name: 'bluetooth', title: 'Bluetooth' },
  { name: 'wifi', title: 'Wi-Fi' },
  { name: 'tools', title: 'Tools' },
]);

const ACCENTS = ['ice', 'violet', 'mint', 'amber'];
const FULL_SIZE = [424, 572];
const COMPACT_SIZE = [424, 134];

const page = {
  tabs: new Map(),
  monitor: null,
  window: null,
};

const byId = (id) => document.getElementById(id);

export const reduceMotionOn = () => byId('motion')?.checked === true;

function swapIcon(button, name) {
  button.querySelector('svg')?.remove();
  button.prepend(makeIcon(name));
}

export function showView(view) {
  if (pageState.compact) return;
  pageState.view = view;
  page.monitor?.leave();
  for (const { name } of VIEWS) {
    byId(name).hidden = name !== view;
    page.tabs.get(name)?.setAttribute('aria-pressed', String(name === view));
  }
  hideToast();
  if (view === 'monitor') page.monitor?.refresh();
  else refreshStation(view);
}

export async function toggleCompact() {
  const entering = !pageState.compact;
  if (entering) {
    if (pageState.paused) togglePause();
    showView('monitor');
  }
  const [width, height] = entering ? COMPACT_SIZE : FULL_SIZE;
  // A refused resize leaves the layout as it is; bindAsyncButton shows the text.
  if (page.window) await page.window.setSize(width, height);
  pageState.compact = entering;
  document.body.classList.toggle('compact', entering);
  byId('mini').hidden = !entering;
  const button = byId('compact');
  button.setAttribute('aria-pressed', String(entering));
  swapIcon(button, entering ? 'expand' : 'compact');
  button.setAttribute('title', `${entering ? 'Full monitor' : 'Compact mode'} · Ctrl+M`);
  page.monitor?.leave();
  page.monitor?.refresh();
}

export function togglePause() {
  pageState.paused = !pageState.paused;
  const button = byId('pause');
  const label = pageState.paused ? 'Resume display' : 'Pause display';
  button.setAttribute('aria-pressed', String(pageState.paused));
  swapIcon(button, pageState.paused ? 'play' : 'pause');
  button.setAttribute('title', `${label} · Ctrl+P`);
  button.setAttribute('aria-label', label);
  document.body.classList.toggle('paused', pageState.paused);
  if (pageState.paused) page.monitor?.leave();
  else page.monitor?.refresh();
}

// Pin, minimise and close act on the shell's window; none of them shows a failure.
export function wireWindowControls(win, settings) {
  page.window = win;
  const pin = byId('pin');
  pin.addEventListener('click', async () => {
    if (pin.disabled) return;
    const pinned = !settings.get().pinned;
    try {
      await whileDisabled(pin, async () => {
        await win.setAlwaysOnTop(pinned);
        await settings.apply({ ...settings.get(), pinned });
      });
    } catch {
      // The button keeps showing the stored setting.
    }
  });
  byId('minimize').addEventListener('click', async () => {
    try {
      // Without a taskbar button a minimised window could not be brought back.
      await win.setSkipTaskbar(false);
      await win.minimize();
    } catch {
      // Nothing to show: the window simply stays.
    }
  });
  byId('close').addEventListener('click', () => {
    win.close().catch(() => {});
  });
}

// The dock position (1 to 5) that a key picks, or 0. A key that types a digit picks by that
// digit; any other key on the digit row picks by its place, as on layouts whose digit row types
// other characters without Shift (AZERTY: Ctrl + the key under "2" gives "é").
function viewShortcut(key, code) {
  const digit = /^[0-9]$/.test(key) ? key : /^Digit[0-9]$/.test(code) ? code.slice(5) : '';
  const position = Number(digit);
  return position >= 1 && position <= VIEWS.length ? position : 0;
}

function onShortcut(event) {
  if (event.repeat || !event.ctrlKey || document.querySelector('dialog[open]')) return;
  const key = event.key;
  const position = viewShortcut(key, event.code);
  if (key === 'm' || key === 'M') {
    event.preventDefault();
    byId('compact').click();
  } else if (position) {
    if (pageState.compact) return;
    event.preventDefault();
    showView(VIEWS[position - 1].name);
  } else if (key === 'p' || key === 'P') {
    if (pageState.compact || pageState.view !== 'monitor') return;
    event.preventDefault();
    togglePause();
  }
}

// Local storage can be refused (an opaque origin); the page then runs on the defaults.
function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Kept for this run only.
  }
}

function applyAccent(name) {
  document.body.dataset.theme = name;
  store('accent', name);
  for (const swatch of document.querySelectorAll('[data-accent]')) {
    swatch.setAttribute('aria-pressed', String(swatch.dataset.accent === name));
  }
}

function buildDock() {
  const dock = byId('dock');
  VIEWS.forEach(({ name, title }, index) => {
    const tab = makeElement('button', 'tab');
    tab.type = 'button';
    tab.append(makeIcon(name), makeElement('span', '', title));
    tab.setAttribute('title', `${title} · Ctrl+${index + 1}`);
    tab.setAttribute('aria-pressed', String(name === pageState.view));
    tab.addEventListener('click', () => showView(name));
    page.tabs.set(name, tab);
    dock.append(tab);
  });
}

function wirePanelsAndRefresh() {
  for (const button of document.querySelectorAll('[data-panel]')) {
    const panel = button.dataset.panel;
    if (button.closest('.shortcuts')) button.prepend(makeIcon(panel));
    bindAsyncButton(button, () => invoke('open_panel', { panel }));
  }
  for (const button of document.querySelectorAll('[data-refresh]')) {
    button.append(makeIcon('refresh'));
    button.addEventListener('click', () => refreshStation(button.dataset.refresh));
  }
}

function wireLocalSettings() {
  const motion = byId('motion');
  const hidden = byId('private');
  motion.checked = readStored('reduce') === 'true';
  hidden.checked = readStored('private') !== 'false';
  motion.addEventListener('change', () => {
    store('reduce', String(motion.checked));
    document.body.classList.toggle('still', motion.checked);
  });
  hidden.addEventListener('change', () => {
    store('private', String(hidden.checked));
    renderTasks();
  });
  document.body.classList.toggle('still', motion.checked);

  const themes = byId('themes');
  for (const name of ACCENTS) {
    const swatch = makeElement('button', 'swatch');
    swatch.type = 'button';
    swatch.dataset.accent = name;
    const label = name[0].toUpperCase() + name.slice(1);
    swatch.setAttribute('title', label);
    swatch.setAttribute('aria-label', label);
    swatch.addEventListener('click', () => applyAccent(name));
    themes.append(swatch);
  }
  applyAccent(readStored('accent') ?? 'ice');
}

async function clearHistory() {
  if (!(await confirmAction('Clear graph history?', 'This removes only the samples held in this window.', 'Clear'))) return;
  page.monitor?.reset();
  showToast('Graph history cleared.');
}

export function initViews(monitorControl) {
  page.monitor = monitorControl;
  buildDock();
  wirePanelsAndRefresh();
  wireStationControls();
  wireRadioControls();
  byId('pause').addEventListener('click', togglePause);
  bindAsyncButton(byId('compact'), toggleCompact);
  byId('edit-ping').addEventListener('click', () => page.monitor?.endpoint());
  byId('clear-history').addEventListener('click', clearHistory);
  wireLocalSettings();
  document.addEventListener('keydown', onShortcut);
  keepTabInPage();
  if (isInShell()) startStationTimer();
}
