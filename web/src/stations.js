// The Tasks and Tools stations, and the 4 s timer the stations share.
import { actionButton, confirmAction, listItem, makeElement, setText, showToast, sleep } from './dom.js';
import { invoke } from './shell.js';
import {
  batteryText, clockText, countLine, emptyTasksText, matchWindows, memoryText, powerSourceText,
  sortWindows, taskSubline, uptimeText, windowLabel,
} from './tasks.js';
import { currentView, isCompact } from './page.js';
import { refreshStation, registerStation } from './refresh.js';

const STATION_TICK_MS = 4000;
// The list is not reloaded under a pointer that was moving over it this recently.
const POINTER_QUIET_MS = 1600;
const AFTER_TASK_ACTION_MS = 450;

let windows = [];
let lastTaskPointer = 0;

const byId = (id) => document.getElementById(id);
const dialogOpen = (id) => byId(id).open;

async function refreshTasks() {
  const list = await invoke('task_list');
  windows = Array.isArray(list) ? list : [];
  // While a close is being confirmed the rows must not move under the dialog.
  if (currentView() === 'tasks' && !dialogOpen('confirm')) renderTasks();
}

const hideTitles = () => byId('private').checked;

export function renderTasks() {
  const query = byId('task-search').value;
  const hide = hideTitles();
  const shown = sortWindows(matchWindows(windows, query, hide), byId('sort').value);
  setText(byId('task-count'), countLine(shown.length));
  const list = byId('task-list');
  const scroll = list.scrollTop;
  if (shown.length) list.replaceChildren(...shown.map((win) => taskRow(win, hide)));
  else list.replaceChildren(makeElement('p', 'empty-list', emptyTasksText(query)));
  list.scrollTop = scroll;
}

function taskRow(win, hide) {
  const row = listItem(win.app, taskSubline(win, hide), 'tasks');
  const usage = makeElement('span', 'usage', memoryText(win.memory));
  usage.setAttribute('title', `Working set of process ${win.pid}. Shared by its windows.`);
  row.append(usage, actionButton(`Switch to ${win.app}`, () => taskAction(win, 'focus', hide), 'focus'));
  if (!win.minimized) {
    row.append(actionButton(`Minimise ${win.app}`, () => taskAction(win, 'minimize', hide), 'minimize'));
  }
  row.append(actionButton(`Close ${win.app}`, () => taskAction(win, 'close', hide), 'close', 'danger'));
  return row;
}

async function taskAction(win, action, hide) {
  if (action === 'close') {
    const note = `${windowLabel(win, hide)} · This sends a normal close request. Check for a save prompt.`;
    if (!(await confirmAction(`Close ${win.app}?`, note, 'Close window'))) return;
  }
  await invoke('task_action', { key: win.key, action });
  if (action === 'close') showToast('Close requested. Check for a save prompt.');
  await sleep(AFTER_TASK_ACTION_MS);
  if (currentView() === 'tasks') await refreshStation('tasks');
}

async function refreshTools() {
  setText(byId('clock'), clockText(new Date()));
  const power = await invoke('power_status');
  setText(byId('battery'), batteryText(power.battery));
  setText(byId('power-source'), powerSourceText(power));
  setText(byId('uptime'), uptimeText(power.uptime));
}

registerStation('tasks', refreshTasks);
registerStation('tools', refreshTools);

// Keyboard focus on a row's button holds the list still; the focus that a mouse click leaves on
// the button it pressed does not, or one click would stop the reloads until the focus moved.
function keyboardFocusIn(list) {
  const focused = document.activeElement;
  return focused !== null && list.contains(focused) && focused.matches(':focus-visible');
}

function stationTick() {
  if (isCompact() || document.hidden || dialogOpen('confirm') || dialogOpen('settings')) return;
  const view = currentView();
  if (view === 'tasks') {
    const quiet = performance.now() - lastTaskPointer > POINTER_QUIET_MS;
    if (quiet && !keyboardFocusIn(byId('task-list'))) refreshStation('tasks');
  } else if (view === 'tools') {
    refreshStation('tools');
  }
}

export function startStationTimer() {
  setInterval(stationTick, STATION_TICK_MS);
}

export function wireStationControls() {
  byId('task-search').addEventListener('input', renderTasks);
  byId('sort').addEventListener('change', renderTasks);
  byId('tasks').addEventListener('pointermove', () => {
    lastTaskPointer = performance.now();
  });
}
