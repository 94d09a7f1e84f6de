// Pure logic of the Tasks and Tools stations: matching, ordering and the texts of the rows and
// power figures. No document access, so node:test can import it.

const MIB = 1_048_576;

let collator = null;
// The default locale's collation, made once.
export function compareNames(a, b) {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}

// What a row calls the window: its title, or its process id while titles are hidden.
export const windowLabel = (win, hideTitles) => (hideTitles ? `PID ${win.pid}` : win.title);

// Windows whose app, title (not while titles are hidden) and pid contain the query, in the
// locale's lower case.
export function matchWindows(windows, query, hideTitles) {
  const needle = query.trim().toLocaleLowerCase();
  if (needle === '') return windows.slice();
  return windows.filter((win) =>
    [win.app, hideTitles ? '' : win.title, win.pid].join(' ').toLocaleLowerCase().includes(needle),
  );
}

const byName = (a, b) => compareNames(a.app, b.app);
const ORDERS = {
  name: byName,
  state: (a, b) => Number(a.minimized) - Number(b.minimized) || byName(a, b),
  // An unknown working set counts as 0 bytes.
  memory: (a, b) => (b.memory ?? 0) - (a.memory ?? 0) || byName(a, b),
};

// A stable sort by the choice of #sort; anything unknown sorts by memory, the first choice.
export function sortWindows(windows, choice) {
  return windows.slice().sort(ORDERS[choice] ?? ORDERS.memory);
}

export const countLine = (count) => `${count} ${count === 1 ? 'window' : 'windows'} · Process memory`;

export function taskSubline(win, hideTitles) {
  const label = windowLabel(win, hideTitles);
  return win.minimized ? `Minimised · ${label}` : label;
}

export const memoryText = (bytes) => (bytes == null ? '—' : `${Math.round(bytes / MIB)} MiB`);

export const emptyTasksText = (query) =>
  query.trim() === '' ? 'No other open windows.' : 'No matching windows.';

export const batteryText = (battery) => (battery == null ? '—' : `${battery}%`);

export function powerSourceText({ plugged, saver }) {
  if (plugged == null) return '—';
  if (plugged) return 'AC';
  return saver ? 'Saver' : 'Battery';
}

export function uptimeText(seconds) {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return `${hours}h ${minutes}m`;
}

export const clockText = (date) => date.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
