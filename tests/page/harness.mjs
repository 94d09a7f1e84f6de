// Browser harness for the page tests: the built page in Debian's Chromium, under its real policy,
// with the shell's internal channel replaced by a scripted mock.
//
//   import { openPage, makeSample, closeBrowser } from './harness.mjs';
//   const s = await openPage({ commands: { task_list: [] }, viewport: { width: 424, height: 572 } });
//   await s.waitForListen();               // the page subscribed to 'orvel-sample'
//   await s.pushSample(makeSample({ cpu: 42 }));
//   (await s.calls()).map((c) => c.message.cmd ?? c.message.op);
//   s.errors();  s.violations();           // console errors and policy violations so far
//   await s.close();                       // after the last test: await closeBrowser()
//
// What it does:
// - Builds the page once per process into a private temporary folder (node web/build.mjs --out),
//   so concurrent runs never share dist/. ORVEL_DIST=<folder> uses an existing build instead.
// - Serves that folder on 127.0.0.1 (a random port) by exact path. Only /index.html carries the
//   Content-Security-Policy header: the shell's policy with script-src 'self' and the hash source of
//   the script module (SHA-256 of its bytes, standard Base64), as the shell serves it.
// - Starts /usr/bin/chromium headless through playwright-core (one browser per process, a fresh
//   temporary profile made by playwright; --no-sandbox only as root). Each openPage is a new
//   browser context, so local storage starts empty unless `storage` is given.
// - Installs window.__ORVEL_IPC__ at document start (unless inShell is false): post(message)
//   records the message with the page's performance.now() and Date.now(), then answers it from
//   `commands` (keyed by command name for {cmd}, by operation name for {op}). An answer is a value
//   (resolved), a function (args, message) => value or Promise (a throw or rejection rejects with
//   the error's message, or the thrown string), or rejectWith('text'). Defaults: `preferences`
//   answers the default settings, `configure` checks the endpoint and history length like the
//   core, `inspect_sensor` null, `listen` a new id, `set_size` resizes the viewport, the other
//   window operations null; toggle_maximize, other windows than "main" and unknown commands are
//   rejected with the shell's kind of text.
// - `clock: true` installs playwright's fake clock, paused, before the page loads (Date, timers,
//   performance.now and animation frames); only s.page.clock.runFor(ms) and the like move it.
// - `reducedMotion: 'reduce'` emulates the system's reduced-motion preference.
import { after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export const DEFAULT_ENDPOINT = '1.1.1.1';
const CLOCK_START = Date.parse('2026-03-01T12:00:00Z');
export const DEFAULT_SETTINGS = Object.freeze({ endpoint: DEFAULT_ENDPOINT, position: null, pinned: true, seconds: 60 });

// The shell's policy without its script-src, which is added per build. Taken from the shell's
// source when it carries one, so the tests run under exactly what the app serves.
const FALLBACK_POLICY =
  "default-src 'self'; connect-src 'none'; style-src 'self'; font-src 'self' data:; img-src 'self' data:";

export function shellPolicy() {
  const dir = join(repo, 'core', 'src', 'shell');
  if (existsSync(dir)) {
    for (const name of readdirSync(dir)) {
      if (!/\.(cpp|hpp)$/.test(name)) continue;
      // The policy may be written as adjacent string literals; join them.
      const match = readFileSync(join(dir, name), 'utf8').match(/"default-src 'self';[^"]*"(?:\s*"[^"]*")*/);
      if (match) return [...match[0].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join('');
    }
  }
  return FALLBACK_POLICY;
}

export const scriptHashSource = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

let built = null;
export function distFolder() {
  if (process.env.ORVEL_DIST) return process.env.ORVEL_DIST;
  if (!built) {
    built = mkdtempSync(join(tmpdir(), 'orvel-dist-'));
    execFileSync(process.execPath, [join(repo, 'web', 'build.mjs'), '--out', built], { stdio: 'inherit' });
    process.once('exit', () => rmSync(built, { recursive: true, force: true }));
  }
  return built;
}

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.txt': 'text/plain; charset=utf-8',
};

// The page entry's policy header: the shell's five directives, then script-src with the hash of
// the module that the entry names.
export function pagePolicy(dist) {
  const entry = readFileSync(join(dist, 'index.html'), 'utf8');
  const src = entry.match(/<script[^>]*src="([^"]+)"/)[1];
  const module = readFileSync(join(dist, normalize(src)));
  return `${shellPolicy()}; script-src 'self' ${scriptHashSource(module)}`;
}

let server = null;
async function serve() {
  if (server) return server;
  const dist = distFolder();
  const policy = pagePolicy(dist);
  const http = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname === '/' ? '/index.html' : new URL(req.url, 'http://x').pathname;
    // Chromium asks for a site icon on its own; the shell is never asked for one.
    if (path === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = join(dist, normalize(path));
    if (!file.startsWith(dist) || !existsSync(file) || !MIME[extname(file)]) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': MIME[extname(file)], 'cache-control': 'no-store' };
    if (path === '/index.html') headers['content-security-policy'] = policy;
    res.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise((ok) => http.listen(0, '127.0.0.1', ok));
  http.unref();
  server = { http, origin: `http://127.0.0.1:${http.address().port}`, policy };
  return server;
}

export const HEADLESS_FLAGS = [
  '--headless',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let browserPromise = null;
export function browser() {
  browserPromise ??= chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    // Chromium's sandbox cannot run as root; elsewhere it stays on.
    chromiumSandbox: process.getuid?.() !== 0,
    args: HEADLESS_FLAGS,
  });
  return browserPromise;
}

export async function closeBrowser() {
  if (browserPromise) await (await browserPromise).close();
  browserPromise = null;
  if (server) server.http.close();
  server = null;
}

// A rejection answer: the page's promise rejects with exactly this text.
// Station commands answering empty records, so that entering a station costs nothing.
export const QUIET_STATIONS = Object.freeze({
  task_list: [],
  power_status: { battery: null, plugged: null, uptime: 0, saver: false },
  radio_info: { name: 'Radio', state: 'on' },
  bluetooth_list: [],
  wifi_list: [],
});

// One page per test: `open(options)` opens it; after each test it is closed and must have caused
// no policy violation and no console error (but `expectErrors` of them, where a test sets that on
// the page). `drop()` closes the page of the moment unchecked. Closes the browser at the end.
export function checkedPages() {
  let session = null;
  afterEach(async () => {
    if (!session) return;
    const s = session;
    session = null;
    const violations = await s.violations();
    const errors = s.errors();
    await s.close();
    assert.deepEqual(violations, [], 'no policy violation');
    assert.equal(errors.length, s.expectErrors ?? 0, `console errors: ${errors.join(' | ')}`);
  });
  after(closeBrowser);
  return {
    open: async (options) => (session = await openPage(options)),
    async drop() {
      await session?.close();
      session = null;
    },
  };
}

export const rejectWith = (text) => ({ __reject: String(text) });

// The core's endpoint check, enough for the page's dialog tests.
export function checkEndpoint(text) {
  const trimmed = String(text).replace(/^[\s\u0085\u180e\u200b]+|[\s\u0085\u180e\u200b]+$/gu, '');
  const octet = '(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)';
  if (trimmed.length > 15 || !new RegExp(`^${octet}\\.${octet}\\.${octet}\\.${octet}$`).test(trimmed)) {
    throw 'Enter an IPv4 address.';
  }
  const parts = trimmed.split('.').map(Number);
  if (trimmed === '0.0.0.0' || trimmed === '255.255.255.255' || parts[0] === 127 || (parts[0] >= 224 && parts[0] <= 239)) {
    throw 'Use a single remote IPv4 address.';
  }
  return trimmed;
}

function defaultCommands(state) {
  return {
    preferences: () => ({ ...state.settings }),
    configure: (args) => {
      const endpoint = checkEndpoint(args.endpoint);
      if (![30, 60, 300].includes(args.seconds)) throw 'Invalid history length';
      state.settings = { ...state.settings, endpoint, pinned: args.pinned, seconds: args.seconds };
      return null;
    },
    inspect_sensor: () => null,
    listen: () => ++state.listenId,
    unlisten: () => null,
    close: () => null,
    minimize: () => null,
    set_always_on_top: () => null,
    // The window follows, as the real one does.
    set_size: async (args) => {
      await state.page?.setViewportSize({ width: args.width, height: args.height });
      return null;
    },
    set_skip_taskbar: () => null,
    start_dragging: () => null,
  };
}

async function answer(table, message) {
  const name = message.cmd ?? message.op;
  if (message.op && message.window !== 'main') return { error: `window not found: ${message.window}` };
  if (!Object.hasOwn(table, name)) {
    return { error: message.op ? `${message.op} not allowed on window main` : `command ${name} not found` };
  }
  try {
    let value = table[name];
    if (typeof value === 'function') value = await value(message.args ?? {}, message);
    if (value && typeof value === 'object' && '__reject' in value) return { error: value.__reject };
    return { value: value === undefined ? null : value };
  } catch (err) {
    return { error: typeof err === 'string' ? err : String(err?.message ?? err) };
  }
}

// Runs in the page before its script: the mock channel and the policy-violation recorder.
function installMock({ inShell }) {
  const mock = { calls: [], violations: [], listeners: new Map() };
  Object.defineProperty(window, '__orvelMock', { value: mock });
  document.addEventListener('securitypolicyviolation', (e) => {
    mock.violations.push({ directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile });
  });
  if (!inShell) return;
  window.__ORVEL_IPC__ = {
    post(message) {
      mock.calls.push({ message: JSON.parse(JSON.stringify(message)), at: performance.now(), wall: Date.now() });
      return window.__orvelAnswer(message).then((r) => ('error' in r ? Promise.reject(r.error) : r.value));
    },
    on(event, fn) {
      if (!mock.listeners.has(event)) mock.listeners.set(event, new Set());
      mock.listeners.get(event).add(fn);
    },
    off(event, fn) {
      mock.listeners.get(event)?.delete(fn);
    },
    deliver(event, payload) {
      for (const fn of [...(mock.listeners.get(event) ?? [])]) fn(payload);
    },
  };
}

export async function openPage({
  commands = {},
  viewport = { width: 424, height: 572 },
  inShell = true,
  clock = false,
  reducedMotion = 'no-preference',
  storage = {},
  settings = {},
  deviceScaleFactor = 1,
} = {}) {
  const { origin } = await serve();
  const context = await (await browser()).newContext({ viewport, reducedMotion, deviceScaleFactor });
  const page = await context.newPage();
  const state = { settings: { ...DEFAULT_SETTINGS, ...settings }, listenId: 0, page };
  const table = { ...defaultCommands(state), ...commands };
  const errors = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(msg.text());
  });
  page.on('pageerror', (err) => errors.push(String(err?.message ?? err)));
  await page.exposeFunction('__orvelAnswer', (message) => answer(table, message));
  if (Object.keys(storage).length) {
    await page.addInitScript((entries) => {
      if (!sessionStorage.getItem('__orvelSeeded')) {
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
        sessionStorage.setItem('__orvelSeeded', '1');
      }
    }, storage);
  }
  await page.addInitScript(installMock, { inShell });
  if (clock) {
    // Paused: time moves only through runFor, fastForward and the like.
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(CLOCK_START + 1000);
  }
  await page.goto(`${origin}/index.html`, { waitUntil: 'load' });

  const session = {
    page,
    context,
    origin,
    state,
    commands: table,
    errors: () => [...errors],
    violations: () => page.evaluate(() => window.__orvelMock.violations),
    calls: () => page.evaluate(() => window.__orvelMock.calls),
    // The names of the posts so far: the command name or the operation name.
    callNames: async () => (await session.calls()).map((c) => c.message.cmd ?? c.message.op),
    deliver: (event, payload) => page.evaluate(([e, p]) => window.__ORVEL_IPC__.deliver(e, p), [event, payload]),
    pushSample: (sample = makeSample()) => session.deliver('orvel-sample', sample),
    listening: (event = 'orvel-sample') => page.evaluate((e) => (window.__orvelMock.listeners.get(e)?.size ?? 0) > 0, event),
    async waitForListen(event = 'orvel-sample') {
      await page.waitForFunction((e) => (window.__orvelMock.listeners.get(e)?.size ?? 0) > 0, event);
    },
    close: () => context.close(),
  };
  return session;
}

// A whole sample with plausible figures; `over` replaces top-level keys and merges one level into
// hardware, fps and ping (give wifi: null for no link).
export function makeSample(over = {}) {
  const base = {
    cpu: 23.4,
    gpu: 41,
    ramBytes: 9_100_000_000,
    totalBytes: 17_000_000_000,
    availableBytes: 7_900_000_000,
    hardware: {
      cpuName: 'Test Processor 8C',
      cores: 8,
      threads: 16,
      cpuMhz: null,
      cpuTemp: null,
      gpuName: 'Test Graphics 4G',
      vram: 4_294_967_296,
      vramUsed: null,
      gpuMhz: null,
      gpuTemp: null,
      installed: 17_179_869_184,
      memoryType: 'DDR5',
      speed: 5600,
      slots: 2,
    },
    wifi: { rx: 12_345, tx: 999 },
    fps: { current: 60, average: 59.5, low: 48.2, reason: 'Foreground presentation rate' },
    ping: { endpoint: DEFAULT_ENDPOINT, ms: 18, average: 19.25, jitter: 1.5, loss: 0, sent: 12 },
  };
  const out = { ...base, ...over };
  for (const key of ['hardware', 'fps', 'ping']) {
    if (over[key] && typeof over[key] === 'object') out[key] = { ...base[key], ...over[key] };
  }
  return out;
}

// Decodes a PNG screenshot (8-bit grey, RGB or RGBA, not interlaced) into { width, height, at(x, y) }
// where at gives [r, g, b, a].
export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let off = 8;
  let width = 0, height = 0, type = 0;
  const idat = [];
  while (off < buf.length) {
    const len = buf.readUInt32BE(off);
    const kind = buf.toString('latin1', off + 4, off + 8);
    const data = buf.subarray(off + 8, off + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unsupported PNG');
      type = data[9];
    } else if (kind === 'IDAT') idat.push(data);
    off += 12 + len;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[type];
  if (!channels) throw new Error('unsupported PNG colour type');
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 255;
    }
  }
  const at = (x, y) => {
    const i = (y * width + x) * channels;
    if (channels === 4) return [out[i], out[i + 1], out[i + 2], out[i + 3]];
    if (channels === 3) return [out[i], out[i + 1], out[i + 2], 255];
    if (channels === 2) return [out[i], out[i], out[i], out[i + 1]];
    return [out[i], out[i], out[i], 255];
  };
  return { width, height, at };
}

// True when two colours differ by at most `tolerance` in each of r, g, b.
export const near = (rgb, want, tolerance = 12) => want.every((v, i) => Math.abs(rgb[i] - v) <= tolerance);
export const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
