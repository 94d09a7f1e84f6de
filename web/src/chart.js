// The history charts: a 301-slot ring per metric, its ceiling, and the smoothed, filled curve
// drawn on the row's canvas; drawCharts draws all seven, sliding the newest point in.

export const SLOTS = 301; // one more than the longest history of 300 seconds
const MAX_GAP = SLOTS - 1;
const SLIDE_MS = 140;
const IDLE_MS = 1300; // without input for this long, a sample draws in two steps instead of sliding
const TWO_STEP_MS = 86;
const TWO_STEP_AT = 0.58;

// The ring and its ceiling, without any drawing (importable without a DOM).
export class History {
  constructor() {
    this.samples = new Array(SLOTS).fill(null);
    this.next = 0;
    this.length = 0;
    this.ceiling = 1;
    this.previousCeiling = 1;
    this.changes = 0; // counts every change of the entries
  }

  append(value) {
    this.changes += 1;
    this.samples[this.next] = value;
    this.next = (this.next + 1) % SLOTS;
    if (this.length < SLOTS) this.length += 1;
  }

  // One value after `gap` missed seconds, each missed second a null.
  push(value, gap = 0) {
    const nulls = Math.min(gap, MAX_GAP);
    for (let i = 0; i < nulls; i++) this.append(null);
    this.append(typeof value === 'number' && Number.isFinite(value) ? value : null);
  }

  reset() {
    this.changes += 1;
    this.length = 0;
    this.next = 0;
    this.samples.fill(null);
  }

  at(age) {
    return age < this.length ? this.samples[(this.next + MAX_GAP - age) % SLOTS] : null;
  }

  // Whether the newest n + 1 entries (what an n-second view shows) are all null.
  blank(n) {
    for (let age = Math.min(this.length - 1, n); age >= 0; age--) {
      if (this.at(age) !== null) return false;
    }
    return true;
  }

  // The ceiling for an n-second view: the fixed one, else 12 % above the largest shown value.
  scale(n, fixed) {
    this.previousCeiling = this.ceiling;
    if (fixed !== undefined) {
      this.ceiling = fixed;
    } else {
      let largest = 0;
      const count = Math.min(this.length, n);
      for (let age = 0; age < count; age++) {
        const value = this.at(age);
        if (value !== null && value > largest) largest = value;
      }
      this.ceiling = Math.max(1, 1.12 * largest);
    }
    // A history this short has nothing to ease from.
    if (this.length < 2) this.previousCeiling = this.ceiling;
  }
}

export class HistoryChart extends History {
  constructor(canvas) {
    super();
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.ink = '';
    this.width = 0;
    this.height = 0;
    this.fill = null;
    this.shown = null; // what the canvas holds (see pictureOf), null when cleared or stale
    this.resize();
  }

  // Follows the canvas's laid-out size, its ink and the device pixel ratio; clears the canvas.
  // Both size and ink come from the style sheet, so they are read together.
  resize() {
    const box = this.canvas.getBoundingClientRect();
    const ratio = globalThis.devicePixelRatio || 1;
    this.width = box.width;
    this.height = box.height;
    this.canvas.width = Math.round(box.width * ratio);
    this.canvas.height = Math.round(box.height * ratio);
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    this.ink = getComputedStyle(this.canvas).color;
    this.paint();
  }

  recolor() {
    const ink = getComputedStyle(this.canvas).color;
    if (ink !== this.ink) {
      this.ink = ink;
      this.paint();
    }
  }

  paint() {
    const fill = this.ctx.createLinearGradient(0, 0, 0, this.height);
    fill.addColorStop(0, this.ink);
    fill.addColorStop(1, 'transparent');
    this.fill = fill;
    this.shown = null;
  }

  // A key for the picture that draw(n, p) makes with the given ceiling in force: the entries, n,
  // p and that ceiling fix it, and a chart with nothing to show is its baseline whatever they
  // are. Size and ink changes go through paint, which forgets the picture.
  pictureOf(n, p, ceiling) {
    return this.blank(n) ? 'blank' : `${this.changes} ${n} ${p} ${ceiling}`;
  }

  // The newest n + 1 entries at slide progress p (1 = settled). A picture the canvas already
  // holds is not drawn again: every stroke makes the web view repaint the canvas.
  draw(n, p) {
    const ceiling = this.previousCeiling + (this.ceiling - this.previousCeiling) * p;
    const picture = this.pictureOf(n, p, ceiling);
    if (picture === this.shown) return;
    this.shown = picture;
    const { ctx, width: w, height: h } = this;
    ctx.clearRect(0, 0, w, h);
    const step = (w - 8) / (n - 1);
    const y0 = h - 4;
    const span = y0 - 4;

    ctx.strokeStyle = this.ink;
    ctx.lineWidth = 1;
    ctx.globalAlpha = 0.15;
    ctx.beginPath();
    ctx.moveTo(0, y0);
    ctx.lineTo(w, y0);
    ctx.stroke();
    ctx.lineWidth = 1.9;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.fillStyle = this.fill;

    const previous = this.at(1);
    let open = false; // a run of values is being drawn
    let runX = 0; // x of the open run's first point
    let lastX = 0;
    let lastY = 0;
    for (let age = Math.min(this.length - 1, n); age >= 0; age--) {
      const value = this.at(age);
      if (value === null) {
        if (open) this.closeRun(runX, lastX, h);
        open = false;
        continue;
      }
      const x = w - 4 - Math.max(0, age - 1 + p) * step;
      // The newest point grows out of the previous value while it slides in.
      const drawn = age === 0 && previous !== null ? previous + (value - previous) * p : value;
      const y = y0 - Math.min(1, drawn / ceiling) * span;
      if (!open) {
        ctx.beginPath();
        ctx.moveTo(x, y);
        runX = x;
        open = true;
      } else {
        const middle = (lastX + x) / 2;
        ctx.bezierCurveTo(middle, lastY, middle, y, x, y);
      }
      lastX = x;
      lastY = y;
    }
    if (open) this.closeRun(runX, lastX, h);

    ctx.globalAlpha = 1;
    if (this.at(0) !== null) {
      ctx.fillStyle = this.ink;
      ctx.globalAlpha = 0.28 * (1 - p);
      ctx.beginPath();
      ctx.arc(lastX, lastY, 4 - p, 0, Math.PI * 2);
      ctx.fill();
      ctx.globalAlpha = 1;
      ctx.beginPath();
      ctx.arc(lastX, lastY, 2.7, 0, Math.PI * 2);
      ctx.fill();
    }
  }

  // Strokes the open run, then fills the area under it down to the canvas's bottom edge.
  closeRun(firstX, lastX, h) {
    const { ctx } = this;
    ctx.globalAlpha = 1;
    ctx.stroke();
    ctx.lineTo(lastX, h);
    ctx.lineTo(firstX, h);
    ctx.closePath();
    ctx.globalAlpha = 0.28;
    ctx.fill();
  }
}

// ---- drawCharts ----------------------------------------------------------------------------

// What drawCharts needs from the monitor, given once by useScene: the charts by metric, whether
// the monitor is drawable, the history length, the held sample's total memory, the time of the
// last sample (0 for none), whether a sample is held, the page's "Reduce motion" and the dot.
let scene = null;
let frameRequest = 0;
let twoStepTimer = 0;
let lastInput = -Infinity;
let reducedMotion = null;

export function useScene(next) {
  scene = next;
  reducedMotion = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)') ?? null;
}

export function noteInput() {
  lastInput = performance.now();
}

// Stops a slide or two-step draw where it is.
export function cancelDrawing() {
  if (frameRequest) cancelAnimationFrame(frameRequest);
  if (twoStepTimer) clearTimeout(twoStepTimer);
  frameRequest = 0;
  twoStepTimer = 0;
}

const systemReducesMotion = () => reducedMotion?.matches === true;

function drawFrame(n, p) {
  const { charts, dot } = scene;
  const opacity =
    !scene.sampleHeld() || systemReducesMotion()
      ? '1'
      : String(0.8 + 0.2 * Math.cos(((scene.sampleTime() / 1000 + p - 1) * Math.PI) / 3));
  if (dot.style.opacity !== opacity) dot.style.opacity = opacity;
  charts.cpu.draw(n, p);
  charts.gpu.draw(n, p);
  charts.fps.draw(n, p);
  charts.ram.draw(n, p);
  charts.ping.draw(n, p);
  charts.rx.draw(n, p);
  charts.tx.draw(n, p);
}

export function drawCharts(animate = false) {
  cancelDrawing();
  if (!scene || !scene.drawable()) return;
  const n = scene.seconds();
  const { charts } = scene;
  charts.cpu.scale(n, 100);
  charts.gpu.scale(n, 100);
  charts.fps.scale(n);
  charts.ram.scale(n, scene.memoryCeiling());
  charts.ping.scale(n);
  charts.rx.scale(n);
  charts.tx.scale(n);

  if (!animate || systemReducesMotion() || scene.stillOn()) {
    drawFrame(n, 1);
    return;
  }
  if (performance.now() - lastInput > IDLE_MS) {
    drawFrame(n, TWO_STEP_AT);
    twoStepTimer = setTimeout(() => {
      twoStepTimer = 0;
      drawFrame(n, 1);
    }, TWO_STEP_MS);
    return;
  }
  const start = performance.now();
  const slide = (ts) => {
    const t = Math.min(1, Math.max(0, (ts - start) / SLIDE_MS));
    frameRequest = 0;
    drawFrame(n, 1 - (1 - t) ** 3);
    if (t < 1) frameRequest = requestAnimationFrame(slide);
  };
  frameRequest = requestAnimationFrame(slide);
}
