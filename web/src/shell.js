// The page's interface to the desktop shell: commands, events and the page's own window, over
// the channel that the shell injects as window.__ORVEL_IPC__. Outside the shell every call
// rejects with a plain text, and importing this module touches nothing that Node lacks.

const NOT_IN_SHELL = 'Orvel is not running inside its desktop shell.';
const WINDOW = 'main';

function channel() {
  return typeof window === 'undefined' ? undefined : window.__ORVEL_IPC__;
}

function post(message) {
  const ipc = channel();
  if (!ipc) return Promise.reject(NOT_IN_SHELL);
  try {
    return ipc.post(message);
  } catch (e) {
    return Promise.reject(e && typeof e.message === 'string' ? e.message : String(e));
  }
}

function windowOperation(op, args = {}) {
  return post({ op, window: WINDOW, args });
}

export function isInShell() {
  return channel() !== undefined;
}

// Resolves with the command's JSON result; rejects with the core's text, unchanged.
export function invoke(cmd, args = {}) {
  return post({ cmd, args });
}

// Calls `handler` with each event's payload. Resolves with a function that stops listening.
export async function listen(event, handler) {
  const ipc = channel();
  if (!ipc) throw NOT_IN_SHELL;
  // A callback of its own, so that listening twice with one handler gives two subscriptions.
  const deliver = (payload) => handler(payload);
  ipc.on(event, deliver);
  let id;
  try {
    id = await windowOperation('listen', { event });
  } catch (e) {
    ipc.off(event, deliver);
    throw e;
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    ipc.off(event, deliver);
    windowOperation('unlisten', { event, id }).catch(() => {});
  };
}

export function getCurrentWindow() {
  return {
    label: WINDOW,
    setSize: (width, height) => windowOperation('set_size', { width, height }),
    setAlwaysOnTop: (value) => windowOperation('set_always_on_top', { value }),
    setSkipTaskbar: (value) => windowOperation('set_skip_taskbar', { value }),
    minimize: () => windowOperation('minimize'),
    close: () => windowOperation('close'),
    startDragging: () => windowOperation('start_dragging'),
  };
}

// Drag regions: a single primary press on an element marked data-drag-region (the element
// itself, not a control inside it) moves the window; a double press asks to toggle maximise,
// which the shell refuses for this window, so its error is dropped.
function onPress(e) {
  if (e.button !== 0 || !isInShell()) return;
  const target = e.target;
  if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute('data-drag-region')) return;
  if (e.detail === 1) windowOperation('start_dragging').catch(() => {});
  else if (e.detail === 2) windowOperation('toggle_maximize').catch(() => {});
}

if (typeof document !== 'undefined') document.addEventListener('mousedown', onPress, true);
