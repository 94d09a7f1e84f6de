// The radio line and switch, and the Bluetooth and Wi-Fi groups and sub-lines.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bluetoothGroups, bluetoothSubline, networkSubline, radioIsOff, radioLine, switchState, wifiBlocks,
} from '../../web/src/groups.js';

test('radio line, switch and off state for each radio state', () => {
  const cases = [
    { info: { state: 'on', name: 'Radio A' }, line: 'On · Radio A', enabled: true, checked: true, off: false },
    { info: { state: 'off', name: 'Radio A' }, line: 'Off · Radio A', enabled: true, checked: false, off: true },
    { info: { state: 'disabled', name: 'Radio A' }, line: 'Managed by Windows · Radio A', enabled: false, checked: false, off: true },
    { info: { state: 'unknown', name: 'Radio A' }, line: 'Managed by Windows · Radio A', enabled: false, checked: false, off: false },
    { info: { state: 'On', name: '' }, line: 'Managed by Windows · ', enabled: false, checked: false, off: false },
    { info: null, line: 'Radio controls unavailable', enabled: false, checked: false, off: false },
  ];
  for (const { info, line, enabled, checked, off } of cases) {
    const what = JSON.stringify(info);
    assert.equal(radioLine(info), line, what);
    assert.deepEqual(switchState(info), { enabled, checked }, what);
    assert.equal(radioIsOff(info), off, what);
  }
});

const device = (name, over = {}) => ({ key: `dev-${name}`, name, paired: false, connected: false, le: false, ...over });

test('Bluetooth sub-lines: state then transport', () => {
  const cases = [
    [{ connected: true, paired: true }, 'Connected · Bluetooth'],
    [{ connected: true, paired: true, le: true }, 'Connected · Bluetooth LE'],
    [{ connected: false, paired: true }, 'Paired · Bluetooth'],
    [{ connected: null, paired: true }, 'Paired · Bluetooth'],
    [{ connected: null, paired: true, le: true }, 'Paired · Bluetooth LE'],
    [{ connected: false, paired: false, le: true }, 'Available · Bluetooth LE'],
    [{ connected: null, paired: false }, 'Available · Bluetooth'],
  ];
  for (const [over, want] of cases) assert.equal(bluetoothSubline(device('x', over)), want, JSON.stringify(over));
});

test('Bluetooth groups: paired always, nearby after a discovery or when not empty', () => {
  const summary = (groups) => groups.map((g) => [g.title, g.devices.map((d) => d.name), g.empty]);
  const paired = device('Mouse', { paired: true });
  const nearby = device('Speaker');
  const cases = [
    { devices: [], discovering: false, want: [['Paired devices · 0', [], 'No paired devices.']] },
    {
      devices: [],
      discovering: true,
      want: [
        ['Paired devices · 0', [], 'No paired devices.'],
        ['Nearby devices · 0', [], 'Make your device discoverable and scan again.'],
      ],
    },
    {
      devices: [nearby, paired],
      discovering: false,
      want: [
        ['Paired devices · 1', ['Mouse'], 'No paired devices.'],
        ['Nearby devices · 1', ['Speaker'], 'Make your device discoverable and scan again.'],
      ],
    },
    { devices: [paired], discovering: false, want: [['Paired devices · 1', ['Mouse'], 'No paired devices.']] },
  ];
  for (const { devices, discovering, want } of cases) {
    assert.deepEqual(summary(bluetoothGroups(devices, discovering)), want, `${devices.length} devices, discovering ${discovering}`);
  }
});

const network = (label, over = {}) => ({ label, profile: null, strength: 50, connected: false, secure: true, connectable: true, ...over });

test('network sub-lines leave out the empty parts', () => {
  const cases = [
    [network('Home', { strength: 72, secure: true, profile: 'Home' }), true, '72% · Secured · Saved'],
    [network('Cafe', { strength: 40, secure: false }), true, '40% · Open'],
    [network('Old', { strength: null, secure: null, profile: 'Old' }), false, 'Signal unknown'],
    [network('Odd', { strength: 0, secure: null }), true, '0%'],
    [network('Empty profile', { strength: 10, profile: '' }), true, '10% · Secured'],
  ];
  for (const [net, nearby, want] of cases) assert.equal(networkSubline(net, nearby), want, net.label);
});

const adapter = (name, over = {}) => ({ key: `a-${name}`, name, connected: false, link: null, networks: [], notice: null, ...over });

test('an adapter: link card, notice, Nearby and Saved profiles groups, actions', () => {
  const [block] = wifiBlocks([
    adapter('Intel AX', {
      connected: true,
      link: { label: 'Home', profile: 'Home', strength: 88, rx: 866, tx: 433 },
      notice: 'The scan request failed.',
      networks: [
        network('Home', { connected: true, strength: 88, profile: 'Home' }),
        network('Work', { strength: 72, secure: true, profile: 'Work' }),
        network('Cafe', { strength: 40, secure: false }),
        network('Locked', { strength: 30, profile: 'Locked', connectable: false }),
        network('Travel', { strength: null, secure: null, profile: 'Travel' }),
      ],
    }),
  ]);
  assert.equal(block.heading, null, 'one adapter gets no heading');
  assert.deepEqual(block.link, { title: 'Home', subline: '88% · 866 / 433 Mbps link', profile: 'Home' });
  assert.equal(block.notice, 'The scan request failed.');
  assert.equal(block.empty, null);
  assert.deepEqual(block.groups, [
    {
      title: 'Nearby · 3',
      rows: [
        { title: 'Work', subline: '72% · Secured · Saved', action: 'connect', profile: 'Work' },
        { title: 'Cafe', subline: '40% · Open', action: 'join', profile: null },
        { title: 'Locked', subline: '30% · Secured · Saved', action: 'join', profile: null },
      ],
    },
    { title: 'Saved profiles · 1', rows: [{ title: 'Travel', subline: 'Signal unknown', action: 'connect', profile: 'Travel' }] },
  ]);
});

test('adapters without link details, without networks, and two adapters', () => {
  const cases = [
    {
      what: 'connected without link: named after the adapter, disconnect with a null profile',
      adapters: [adapter('Wlan0', { connected: true })],
      want: [{ heading: null, link: { title: 'Connected Wi-Fi', subline: 'Connected · Wlan0', profile: null }, groups: 0, empty: null }],
    },
    {
      what: 'connected with an empty SSID',
      adapters: [adapter('Wlan0', { connected: true, link: { label: '', profile: '', strength: 5, rx: 1, tx: 2 } })],
      want: [{ heading: null, link: { title: 'Connected Wi-Fi', subline: '5% · 1 / 2 Mbps link', profile: '' }, groups: 0, empty: null }],
    },
    {
      what: 'not connected and nothing seen',
      adapters: [adapter('Wlan0')],
      want: [{ heading: null, link: null, groups: 0, empty: 'No networks found. Try scanning nearby.' }],
    },
    {
      what: 'two adapters each get a heading',
      adapters: [adapter('First', { connected: true }), adapter('Second', { networks: [network('N')] })],
      want: [
        { heading: 'First', link: { title: 'Connected Wi-Fi', subline: 'Connected · First', profile: null }, groups: 0, empty: null },
        { heading: 'Second', link: null, groups: 1, empty: null },
      ],
    },
  ];
  for (const { what, adapters, want } of cases) {
    const got = wifiBlocks(adapters).map((b) => ({ heading: b.heading, link: b.link, groups: b.groups.length, empty: b.empty }));
    assert.deepEqual(got, want, what);
  }
  assert.deepEqual(wifiBlocks([]), []);
});

test('an empty notice shows nothing; a disconnected adapter with only a connected-flagged network is empty', () => {
  const [quiet] = wifiBlocks([adapter('A', { notice: '', networks: [network('N')] })]);
  assert.equal(quiet.notice, null);
  const [stale] = wifiBlocks([adapter('A', { networks: [network('N', { connected: true })] })]);
  assert.equal(stale.empty, 'No networks found. Try scanning nearby.');
});
