// Tab and Shift+Tab go round the page, or round the open modal dialog, without leaving it. Past
// the last control the web view would hand the focus to the window around it (a stop where
// nothing shows focus), and coming back it would stop on the dialog itself.
const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]';

function tabStops(scope) {
  return [...scope.querySelectorAll(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0,
  );
}

// WebKitGTK names Shift+Tab (the desktop's "left tab") "Unidentified"; its code is still Tab.
const isTab = (event) => event.key === 'Tab' || event.code === 'Tab';

function onTab(event) {
  if (!isTab(event) || event.ctrlKey || event.altKey || event.metaKey || event.defaultPrevented) return;
  const stops = tabStops(document.querySelector('dialog[open]') ?? document.body);
  if (stops.length === 0) return;
  const at = stops.indexOf(document.activeElement);
  const last = event.shiftKey ? 0 : stops.length - 1;
  if (at !== -1 && at !== last) return; // between two stops the engine moves the focus itself
  event.preventDefault();
  stops[event.shiftKey ? stops.length - 1 : 0].focus();
}

export function keepTabInPage() {
  document.addEventListener('keydown', onTab);
}
