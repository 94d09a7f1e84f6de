// One refresh at a time per station, the busy marker and the failure notice. Each station
// registers how it loads; the refresh itself knows none of them.
import { failureText, makeElement, showToast } from './dom.js';
import { currentView, isCompact } from './page.js';

const loaders = new Map();
const running = new Set();

// `load(scan)` fetches and draws the station's list.
export function registerStation(station, load) {
  loaders.set(station, load);
}

export async function refreshStation(station, scan = false) {
  const load = loaders.get(station);
  if (!load || running.has(station) || isCompact() || currentView() !== station) return;
  const section = document.getElementById(station);
  section.setAttribute('aria-busy', 'true');
  running.add(station);
  try {
    await load(scan);
  } catch (err) {
    const text = failureText(err);
    if (station === 'tools') showToast(text);
    else section.querySelector('.items').replaceChildren(makeElement('p', 'notice', text));
  } finally {
    section.removeAttribute('aria-busy');
    running.delete(station);
  }
}

export const isRefreshing = (station) => running.has(station);
