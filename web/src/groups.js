// Pure logic of the Bluetooth and Wi-Fi stations: the radio line and switch state, and the groups
// and sub-lines of the two lists. radios.js turns these plain descriptions into rows.

const STATE_WORDS = { on: 'On', off: 'Off' };

// The heading's line under the station title; `info` is the RadioInfo, or null when it was refused.
export function radioLine(info) {
  if (!info) return 'Radio controls unavailable';
  return `${STATE_WORDS[info.state] ?? 'Managed by Windows'} · ${info.name}`;
}

// The switch can act only on a radio that is plainly on or off.
export const switchState = (info) => ({
  enabled: info?.state === 'on' || info?.state === 'off',
  checked: info?.state === 'on',
});

export const radioIsOff = (info) => info?.state === 'off' || info?.state === 'disabled';

export function bluetoothSubline(device) {
  const state = device.connected === true ? 'Connected' : device.paired ? 'Paired' : 'Available';
  return `${state} · ${device.le ? 'Bluetooth LE' : 'Bluetooth'}`;
}

// Paired devices always show as a group; nearby ones only after a discovery or when there are some.
export function bluetoothGroups(devices, discovering) {
  const paired = devices.filter((d) => d.paired === true);
  const nearby = devices.filter((d) => d.paired === false);
  const groups = [{ title: `Paired devices · ${paired.length}`, devices: paired, empty: 'No paired devices.' }];
  if (discovering || nearby.length > 0) {
    groups.push({
      title: `Nearby devices · ${nearby.length}`,
      devices: nearby,
      empty: 'Make your device discoverable and scan again.',
    });
  }
  return groups;
}

const hasProfile = (network) => network.profile != null && network.profile !== '';

export function networkSubline(network, nearby) {
  const parts = [network.strength == null ? 'Signal unknown' : `${network.strength}%`];
  if (network.secure === true) parts.push('Secured');
  else if (network.secure === false) parts.push('Open');
  if (nearby && hasProfile(network)) parts.push('Saved');
  return parts.join(' · ');
}

// A saved profile in reach connects directly; anything else goes through the system's own list.
function networkRow(network, nearby) {
  const connect = hasProfile(network) && network.connectable === true;
  return {
    title: network.label,
    subline: networkSubline(network, nearby),
    action: connect ? 'connect' : 'join',
    profile: connect ? network.profile : null,
  };
}

function linkCard(adapter) {
  const link = adapter.link;
  return {
    title: link && link.label ? link.label : 'Connected Wi-Fi',
    subline: link ? `${link.strength}% · ${link.rx} / ${link.tx} Mbps link` : `Connected · ${adapter.name}`,
    profile: link ? link.profile : null,
  };
}

// One block per adapter: optional heading, link card, notice, the Nearby and Saved profiles groups
// and, for an adapter with nothing to offer, the empty text.
export function wifiBlocks(adapters) {
  return adapters.map((adapter) => {
    const others = (adapter.networks ?? []).filter((n) => n.connected !== true);
    const nearby = others.filter((n) => n.strength != null);
    const saved = others.filter((n) => n.strength == null);
    const groups = [];
    if (nearby.length) groups.push({ title: `Nearby · ${nearby.length}`, rows: nearby.map((n) => networkRow(n, true)) });
    if (saved.length) groups.push({ title: `Saved profiles · ${saved.length}`, rows: saved.map((n) => networkRow(n, false)) });
    return {
      adapter,
      heading: adapters.length > 1 ? adapter.name : null,
      link: adapter.connected ? linkCard(adapter) : null,
      notice: adapter.notice ? adapter.notice : null,
      groups,
      empty: !adapter.connected && others.length === 0 ? 'No networks found. Try scanning nearby.' : null,
    };
  });
}
