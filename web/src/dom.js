// Small document builders shared by the page shell and the station lists. Outside text (window
// titles, device and network names, error texts) only ever goes in through textContent and
// setAttribute, never as markup.

const SVG_NS = 'http://www.w3.org/2000/svg';

// One path per icon, drawn in a 24 × 24 box.
export const ICONS = Object.freeze({
  monitor: 'M2 12h5l3-8 4 16 3-8h5',
  tasks: 'M4 5h16v14H4zM4 9h16M8 9v10',
  bluetooth: 'm6 6 12 12-6 4V2l6 4L6 18',
  wifi: 'M2 8a16 16 0 0 1 20 0M5 12a11 11 0 0 1 14 0M8.5 16a5.5 5.5 0 0 1 7 0M12 20h.1',
  tools: 'M3 7h4m5 0h9M3 17h9m5 0h4M7 5h5v4H7zM12 15h5v4h-5z',
  refresh: 'M20 6v5h-5M4 18v-5h5M20 11a8 8 0 0 0-15-3m-1 5a8 8 0 0 0 15 3',
  focus: 'M15 4h5v5m0-5-9 9M10 5H4v15h15v-6',
  close: 'm6 6 12 12M6 18 18 6',
  minimize: 'M5 12h14',
  display: 'M3 4h18v13H3zM12 17v4m-4 0h8',
  sound: 'M3 9h4l5-4v14l-5-4H3zM16 9q3 3 0 6m3-9q6 6 0 12',
  volume: 'M4 10v4m4-9v14m4-12v10m4-14v18m4-12v6',
  power: 'M12 2v10M7 5a9 9 0 1 0 10 0',
  play: 'm7 4 12 8-12 8z',
  pause: 'M8 5v14M16 5v14',
  expand: 'M3 9V3h6m6 0h6v6M3 15v6h6m6 0h6v-6',
  compact: 'M3 9h6V3m6 0v6h6M3 15h6v6m6 0v-6h6',
});

const TOAST_MS = 3500;

// Writing the same text again would still cost a layout; skip it.
export function setText(el, text) {
  const next = String(text);
  if (el.textContent !== next) el.textContent = next;
}

export function makeElement(tag, className, text = '') {
  const el = document.createElement(tag);
  if (className) el.className = className;
  const content = String(text);
  if (content !== '') el.textContent = content;
  return el;
}

export function makeIcon(name) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', ICONS[name] ?? '');
  svg.append(path);
  return svg;
}

// The core rejects with a plain string; anything else is our own fault and shows its message.
export function failureText(err) {
  if (typeof err === 'string') return err;
  return String(err?.message ?? err);
}

let toastTimer = 0;

export function showToast(text) {
  const toast = document.getElementById('toast');
  setText(toast, text);
  toast.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(hideToast, TOAST_MS);
}

export function hideToast() {
  clearTimeout(toastTimer);
  toastTimer = 0;
  document.getElementById('toast').hidden = true;
}

// Answers true only when the dialog closed through its action button ("ok"); Cancel and Escape
// leave the preset "cancel".
export function confirmAction(title, note, action) {
  const dialog = document.getElementById('confirm');
  setText(document.getElementById('confirm-title'), title);
  setText(document.getElementById('confirm-note'), note);
  setText(document.getElementById('confirm-action'), action);
  dialog.returnValue = 'cancel';
  return new Promise((resolve) => {
    dialog.onclose = () => resolve(dialog.returnValue === 'ok');
    dialog.showModal();
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs `action` with the button disabled. Disabling a focused button drops its focus, so the
// button takes it back afterwards, unless the focus went elsewhere meanwhile: a keyboard user
// keeps the ring and can press again.
export async function whileDisabled(button, action) {
  const focused = document.activeElement === button;
  button.disabled = true;
  try {
    return await action();
  } finally {
    button.disabled = false;
    const now = document.activeElement;
    if (focused && (now === null || now === document.body)) button.focus();
  }
}

// One run at a time per button; a failure's text shows as a toast.
export function bindAsyncButton(button, action) {
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    try {
      await whileDisabled(button, action);
    } catch (err) {
      showToast(failureText(err));
    }
  });
  return button;
}

// An icon button when an icon is given, else a small text button; `extraClass` adds e.g. "danger".
export function actionButton(label, action, icon = '', extraClass = '') {
  const button = makeElement('button', icon ? 'icon' : 'inline-action', icon ? '' : label);
  button.type = 'button';
  if (extraClass) button.classList.add(extraClass);
  if (icon) button.append(makeIcon(icon));
  button.setAttribute('title', label);
  button.setAttribute('aria-label', label);
  return bindAsyncButton(button, action);
}

export function listItem(title, subline, icon) {
  const row = makeElement('div', 'item');
  const badge = makeElement('div', 'station-icon');
  badge.append(makeIcon(icon));
  const meta = makeElement('div', 'meta');
  const name = makeElement('b', '', title);
  name.setAttribute('title', name.textContent);
  const line = makeElement('p', '', subline);
  line.setAttribute('title', line.textContent);
  meta.append(name, line);
  row.append(badge, meta);
  return row;
}
