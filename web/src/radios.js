// The Bluetooth and Wi-Fi stations: the radio line and power switch they share, and their lists
// with pairing, forgetting, connecting and disconnecting.
import {
  actionButton, confirmAction, failureText, listItem, makeElement, makeIcon, setText, showToast, sleep,
} from './dom.js';
import { invoke } from './shell.js';
import { bluetoothGroups, bluetoothSubline, radioIsOff, radioLine, switchState, wifiBlocks } from './groups.js';
import { currentView } from './page.js';
import { isRefreshing, refreshStation, registerStation } from './refresh.js';

// Enough for the radio to settle before it is read back.
const AFTER_RADIO_SET_MS = 900;
// A Wi-Fi request returns before the connection settles.
const AFTER_WIFI_ACTION_MS = 1900;

const RADIOS = {
  bluetooth: { label: 'bluetooth-label', scan: 'bt-scan', list: 'bt-list', word: 'Bluetooth', offNote: 'your devices.' },
  wifi: { label: 'wifi-label', scan: 'wifi-scan', list: 'wifi-list', word: 'Wi-Fi', offNote: 'nearby networks.' },
};

const TURN_OFF_NOTES = {
  bluetooth: 'Wireless mice, keyboards and audio devices may disconnect.',
  wifi: 'This will interrupt any active Wi-Fi connection.',
};

// Whether the last Bluetooth list asked for discovery: an empty nearby group shows only then.
let discovering = false;

const byId = (id) => document.getElementById(id);
const radioSwitch = (kind) => document.querySelector(`[data-radio="${kind}"]`);

function showRadio(kind, info) {
  const radio = RADIOS[kind];
  const power = radioSwitch(kind);
  const { enabled, checked } = switchState(info);
  power.disabled = !enabled;
  power.setAttribute('aria-checked', String(checked));
  const line = byId(radio.label);
  setText(line, radioLine(info));
  line.setAttribute('title', line.textContent);
  byId(radio.scan).disabled = radioIsOff(info);
}

function radioOffBlock(kind) {
  const radio = RADIOS[kind];
  const block = makeElement('div', 'radio-off');
  block.append(
    makeIcon(kind),
    makeElement('b', '', `${radio.word} is off`),
    makeElement('p', '', `Turn it on to see ${radio.offNote}`),
  );
  return block;
}

async function refreshRadio(kind, scan) {
  // Without radio facts the list is still worth asking for.
  const info = await invoke('radio_info', { kind }).catch(() => null);
  showRadio(kind, info);
  const list = byId(RADIOS[kind].list);
  if (radioIsOff(info)) {
    list.replaceChildren(radioOffBlock(kind));
    return;
  }
  if (scan) list.replaceChildren(makeElement('p', 'empty-list', 'Scanning nearby…'));
  if (kind === 'bluetooth') {
    discovering = scan;
    renderBluetooth(await invoke('bluetooth_list', { discover: scan }));
  } else {
    renderWifi(await invoke('wifi_list', { rescan: scan }));
  }
}

registerStation('bluetooth', (scan) => refreshRadio('bluetooth', scan));
registerStation('wifi', (scan) => refreshRadio('wifi', scan));

async function togglePower(kind) {
  if (isRefreshing(kind)) return;
  const power = radioSwitch(kind);
  const on = power.getAttribute('aria-checked') !== 'true';
  if (!on) {
    const word = RADIOS[kind].word;
    if (!(await confirmAction(`Turn off ${word}?`, TURN_OFF_NOTES[kind], 'Turn off'))) return;
  }
  power.disabled = true;
  try {
    await invoke('radio_set', { kind, on });
    await sleep(AFTER_RADIO_SET_MS);
  } catch (err) {
    showToast(failureText(err));
  }
  power.disabled = false;
  await refreshStation(kind);
}

export function renderBluetooth(devices) {
  const content = [];
  for (const group of bluetoothGroups(Array.isArray(devices) ? devices : [], discovering)) {
    content.push(makeElement('h3', 'group', group.title));
    if (!group.devices.length) content.push(makeElement('p', 'empty-list', group.empty));
    for (const device of group.devices) content.push(deviceRow(device));
  }
  byId('bt-list').replaceChildren(...content);
}

function deviceRow(device) {
  const row = listItem(device.name, bluetoothSubline(device), 'bluetooth');
  if (device.connected === true) row.classList.add('connected');
  row.append(actionButton(device.paired ? 'Forget' : 'Pair', () => pairOrForget(device)));
  return row;
}

async function pairOrForget(device) {
  const forget = device.paired === true;
  const asked = forget
    ? confirmAction(`Forget ${device.name}?`, 'This removes the pairing. You’ll need to pair the device again to use it.', 'Forget')
    : confirmAction(`Pair with ${device.name}?`, 'Windows may ask you to confirm a pairing code.', 'Pair');
  if (!(await asked)) return;
  await invoke('bluetooth_pair', { key: device.key, le: device.le, pair: !forget });
  showToast(forget ? 'Device removed.' : 'Device paired.');
  if (currentView() === 'bluetooth') await refreshStation('bluetooth');
}

export function renderWifi(adapters) {
  const list = byId('wifi-list');
  const blocks = wifiBlocks(Array.isArray(adapters) ? adapters : []);
  const content = [];
  if (!blocks.length) content.push(makeElement('p', 'empty-list', 'No wireless adapter detected.'));
  for (const block of blocks) content.push(...adapterContent(block));
  const scroll = list.scrollTop;
  list.replaceChildren(...content);
  list.scrollTop = scroll;
}

function adapterContent({ adapter, heading, link, notice, groups, empty }) {
  const out = [];
  if (heading !== null) out.push(makeElement('h3', 'group', heading));
  if (link) {
    const card = listItem(link.title, link.subline, 'wifi');
    card.classList.add('connected', 'link-card');
    card.append(actionButton('Disconnect', () => requestWifiAction(adapter, link.profile, true)));
    out.push(card);
  }
  if (notice) out.push(makeElement('p', 'notice', notice));
  for (const group of groups) {
    out.push(makeElement('h3', 'group', group.title));
    for (const network of group.rows) {
      const row = listItem(network.title, network.subline, 'wifi');
      row.append(
        network.action === 'connect'
          ? actionButton('Connect', () => requestWifiAction(adapter, network.profile, false))
          : actionButton('Join…', () => invoke('open_panel', { panel: 'networks' })),
      );
      out.push(row);
    }
  }
  if (empty) out.push(makeElement('p', 'empty-list', empty));
  return out;
}

export async function requestWifiAction(adapter, profile, disconnect) {
  const asked = disconnect
    ? confirmAction('Disconnect Wi-Fi?', 'Network access through this adapter will stop.', 'Disconnect')
    : confirmAction(`Connect to ${profile}?`, 'Windows will use the saved profile. This may replace your current connection.', 'Connect');
  if (!(await asked)) return;
  await invoke('wifi_action', { adapter: adapter.key, profile, disconnect });
  showToast(disconnect ? 'Disconnect requested.' : 'Connection requested.');
  await sleep(AFTER_WIFI_ACTION_MS);
  if (currentView() === 'wifi') await refreshStation('wifi');
}

export function wireRadioControls() {
  for (const kind of Object.keys(RADIOS)) {
    radioSwitch(kind).addEventListener('click', () => togglePower(kind));
    byId(RADIOS[kind].scan).addEventListener('click', () => refreshStation(kind, true));
  }
}
