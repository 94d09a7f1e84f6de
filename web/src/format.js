// Pure reading logic of the monitor: number formats, rate units, ping levels, sample gaps and the
// tooltip's content. No DOM here, so Node tests import it directly.

export const UNAVAILABLE = 'Unavailable';
const GIB = 1_073_741_824;
const MIB = 1_048_576;
const RATE_UNITS = ['B/s', 'KB/s', 'MB/s', 'GB/s'];

// A finite number, or null for anything else (null, missing, NaN, text).
export const finite = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

// Whole seconds missed between two samples: 1.4 s apart is none, 1.5 s one, 3.2 s two.
// Math.round rounds halves up, as the gap count needs.
export function sampleGap(now, last) {
  return Math.max(0, Math.round((now - last) / 1000) - 1);
}

// The reading of a transfer rate: the number scaled to the largest unit that keeps it below
// 1,000, with its decimals; value is null when the rate is.
export function rateReading(rate) {
  let number = finite(rate) ?? 0;
  let unit = 0;
  while (number >= 1000 && unit < RATE_UNITS.length - 1) {
    number /= 1000;
    unit += 1;
  }
  const decimals = unit === 0 || number >= 100 ? 0 : number < 10 ? 2 : 1;
  return { value: finite(rate) === null ? null : number, unit: RATE_UNITS[unit], decimals };
}

// The ping level that colours the PING row; each upper bound belongs to its level.
export function pingLevel(ms) {
  const value = finite(ms);
  if (value === null) return 'unknown';
  if (value < 30) return 'great';
  if (value <= 60) return 'good';
  if (value <= 100) return 'fair';
  if (value <= 150) return 'slow';
  return 'poor';
}

// One rate of the Wi-Fi station's traffic line.
export function trafficRate(rate) {
  const value = finite(rate);
  if (value === null) return '—';
  if (value < 1000) return `${value.toFixed(0)} B/s`;
  if (value < 1_000_000) return `${(value / 1000).toFixed(1)} KB/s`;
  return `${(value / 1_000_000).toFixed(1)} MB/s`;
}

export function trafficLine(sample) {
  const wifi = sample?.wifi;
  if (!wifi) return 'No active Wi-Fi link';
  return `↓ ${trafficRate(wifi.rx)}   ↑ ${trafficRate(wifi.tx)}`;
}

// The four values of the compact strip: processor, graphics, memory, ping.
export function stripCells(sample) {
  if (!sample) return ['—', '—', '—', '—'];
  const cpu = finite(sample.cpu);
  const gpu = finite(sample.gpu);
  const ram = finite(sample.ramBytes);
  const ping = finite(sample.ping?.ms);
  return [
    cpu === null ? '—' : `${cpu.toFixed(0)}%`,
    gpu === null ? '—' : `${gpu.toFixed(0)}%`,
    ram === null ? '—' : `${(ram / 1e9).toFixed(1)} GB`,
    ping === null ? '—' : `${ping.toFixed(0)} ms`,
  ];
}

export function formatValue(value, unit, decimals = 0) {
  const number = finite(value);
  return number === null ? UNAVAILABLE : `${number.toFixed(decimals)}${unit}`;
}

export function formatBytes(bytes) {
  const number = finite(bytes);
  if (number === null) return UNAVAILABLE;
  if (number >= GIB) return `${(number / GIB).toFixed(1)} GiB`;
  return `${Math.round(number / MIB)} MiB`;
}

// A value shown as it came, without rounding or unit.
export const plainValue = (value) => (value === null || value === undefined ? UNAVAILABLE : String(value));

// The ping snapshot that stands in for one taken for another endpoint than the page's.
export const emptyPing = (endpoint) => ({ endpoint, ms: null, average: null, jitter: null, loss: null, sent: 0 });

// Title, rows ([label, text]) and note of the detail tooltip of one metric.
export function tipContent(metric, sample, endpoint) {
  const hw = sample.hardware ?? {};
  const fps = sample.fps ?? {};
  const ping = sample.ping ?? {};
  switch (metric) {
    case 'cpu':
      return {
        title: plainValue(hw.cpuName),
        rows: [
          ['Physical cores', plainValue(hw.cores)],
          ['Logical threads', plainValue(hw.threads)],
          ['Current clock · mean', formatValue(hw.cpuMhz, ' MHz')],
          ['Package temperature', formatValue(hw.cpuTemp, ' °C', 1)],
          ['Utilisation', formatValue(sample.cpu, '%', 1)],
        ],
        note: '',
      };
    case 'gpu':
      return {
        title: plainValue(hw.gpuName),
        rows: [
          ['Dedicated VRAM', formatBytes(hw.vram)],
          ['VRAM in use', formatBytes(hw.vramUsed)],
          ['Temperature', formatValue(hw.gpuTemp, ' °C', 1)],
          ['Engine clock', formatValue(hw.gpuMhz, ' MHz')],
          ['Busiest engine', formatValue(sample.gpu, '%', 1)],
        ],
        note: '',
      };
    case 'fps':
      return {
        title: 'Foreground FPS',
        rows: [
          ['Current', formatValue(fps.current, ' fps', 1)],
          ['Average', formatValue(fps.average, ' fps', 1)],
          ['1% low', formatValue(fps.low, ' fps', 1)],
        ],
        note:
          finite(fps.current) === null
            ? fps.reason || 'Waiting for foreground frames'
            : 'Last 10 seconds of frame events. A 1% low needs at least 100 frames.',
      };
    case 'ram':
      return {
        title: 'Physical memory',
        rows: [
          ['Installed', formatBytes(hw.installed)],
          ['In use', formatBytes(sample.ramBytes)],
          ['Available', formatBytes(sample.availableBytes)],
          ['Generation', plainValue(hw.memoryType)],
          ['Configured speed', formatValue(hw.speed, ' MT/s')],
          ['Occupied slots', plainValue(hw.slots)],
        ],
        note: '',
      };
    case 'ping':
      return {
        title: `Internet latency · ${endpoint}`,
        rows: [
          ['Average', formatValue(ping.average, ' ms', 1)],
          ['Jitter', formatValue(ping.jitter, ' ms', 1)],
          ['Packet loss', formatValue(ping.loss, '%', 1)],
          ['Probes', plainValue(ping.sent)],
        ],
        note: 'ICMP to this address, independent of game latency. Click PING to change the endpoint.',
      };
    default:
      return null;
  }
}
