// The drawing's bulk painted on the canvas under the SVG: every entity but
// the picked ones (the SVG's highlight draws those), a colour at a time. A
// change repaints only the region it touched; a pan or zoom moves the
// painted bitmap and repaints the whole view once the gesture rests.
'use strict';

const plotCanvas = document.getElementById('plot');
const plotCtx = plotCanvas.getContext('2d');
const kLineWidth = 1.5;  // CSS pixels, as the SVG strokes
// A view of more entities than this strokes them 1 pixel wide: the canvas
// draws lines of at most a pixel by a path about ten times quicker (on the
// generated 20 MB drawing, 0.14 s in place of 1.2 s), and at that density
// the half pixel does not show.
const kFineLimit = 20000;
const kDotRadius = 2;    // CSS pixels, as --svg draws a point
// CSS pixels around a changed box that its repaint takes in: half the line
// width with its round caps, a dot's radius, and a pixel of antialiasing.
const kRepaintPad = 4;
// Subpaths stroked at once: a path of very many is slower to stroke than several.
const kStrokeBatch = 4000;

const plot = {
  mapping: null,              // world to canvas pixels of the last whole paint, or null
  stale: false,               // the bitmap is moved by CSS (a gesture): repaint it whole
  hidden: new Uint8Array(0),  // by slot: picked, drawn by the SVG instead
  redrawn: 0,                 // entities the last paint drew
  fine: true,                 // lines kLineWidth wide (else 1 pixel), chosen by the whole paint
  timer: 0,
  frame: 0,                   // a paint asked for the next frame
  lastPaintMs: 0,             // how long the last whole paint took
};
// A whole paint quicker than this follows a gesture frame by frame; a slower
// one waits until the view rests, the bitmap moved meanwhile.
const kLivePaintMs = 25;

// World x, y to canvas pixels as the SVG shows the view now: X = a x + e, Y = f - d y.
function currentMapping() {
  const m = drawing.getScreenCTM();
  const r = drawing.getBoundingClientRect();
  const dpr = window.devicePixelRatio || 1;
  return { a: m.a * dpr, e: (m.e - r.left) * dpr, d: m.d * dpr, f: (m.f - r.top) * dpr, dpr };
}

function sizeCanvas() {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(drawing.clientWidth * dpr)), h = Math.max(1, Math.round(drawing.clientHeight * dpr));
  if (plotCanvas.width !== w || plotCanvas.height !== h) { plotCanvas.width = w; plotCanvas.height = h; }
}

function setHidden(slots) {
  if (plot.hidden.length < model.count) plot.hidden = new Uint8Array(Math.max(2 * model.count, 1024));
  else plot.hidden.fill(0);
  for (const s of slots) plot.hidden[s] = 1;
}

// Chords of an arc on the canvas: a quarter of a pixel from the curve at
// most, so a small circle takes a few and a large one many (drawing each arc
// as the canvas's own curve costs twenty times the lines of the drawing).
const kChordError = 0.25;  // canvas pixels

function traceArc(ctx, a, i, T) {
  const cx = a[i], cy = a[i + 1], ux = a[i + 2], uy = a[i + 3], vx = a[i + 4], vy = a[i + 5];
  const t0 = a[i + 6], t1 = a[i + 7];
  const r = Math.max(Math.hypot(ux, uy), Math.hypot(vx, vy)) * Math.max(T.a, T.d);
  const step = r > kChordError ? 2 * Math.sqrt((2 * kChordError) / r) : Math.PI;
  const n = Math.min(4096, Math.max(2, Math.ceil((t1 - t0) / step)));
  const dt = (t1 - t0) / n, c1 = Math.cos(dt), s1 = Math.sin(dt);
  let c = Math.cos(t0), s = Math.sin(t0);
  for (let k = 1; k <= n; ++k) {
    // cos and sin of t0 + k dt by turning the last pair; the end exactly.
    if (k === n) { c = Math.cos(t1); s = Math.sin(t1); } else { const cn = c * c1 - s * s1; s = s * c1 + c * s1; c = cn; }
    ctx.lineTo(T.a * (cx + ux * c + vx * s) + T.e, T.f - T.d * (cy + uy * c + vy * s));
  }
}

function tracePath(ctx, g, p, T) {
  const pts = g.pts;
  let st = g.pathStep[p], arc = g.pathArc[p];
  const end = g.pathStep[p + 1];
  ctx.moveTo(T.a * pts[2 * st] + T.e, T.f - T.d * pts[2 * st + 1]);
  for (++st; st < end; ++st) {
    if (g.stepKind[st]) traceArc(ctx, g.arcs, 8 * arc++, T);
    else ctx.lineTo(T.a * pts[2 * st] + T.e, T.f - T.d * pts[2 * st + 1]);
  }
  if (g.pathClosed[p]) ctx.closePath();
}

function strokeStyle(ctx, c, T) {
  ctx.strokeStyle = model.colours.get(c) || '#000000';
  ctx.lineWidth = (plot.fine ? kLineWidth : 1) * T.dpr;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
}

// Dots and texts of the entities drawn, after their paths.
function paintMarks(ctx, list, T) {
  const r = kDotRadius * T.dpr;
  for (const [g, e] of list) {
    for (let i = g.entDot[e]; i < g.entDot[e + 1]; ++i) {
      const x = T.a * g.dots[2 * i] + T.e, y = T.f - T.d * g.dots[2 * i + 1];
      ctx.fillStyle = model.colours.get(g.dotColour[i]) || '#000000';
      ctx.beginPath();
      ctx.arc(x, y, r, 0, 2 * Math.PI);
      ctx.fill();
    }
    for (let i = g.entText[e]; i < g.entText[e + 1]; ++i) {
      const [x, y, h, angle, c, text] = g.texts[i];
      const px = h * T.a;
      if (!(px >= 0.5)) continue;  // less than half a pixel high: nothing to see
      ctx.setTransform(1, 0, 0, 1, T.a * x + T.e, T.f - T.d * y);
      ctx.rotate(-angle);
      ctx.font = px + 'px sans-serif';
      ctx.fillStyle = model.colours.get(c) || '#000000';
      ctx.fillText(text, 0, 0);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    }
  }
}

// The world box a canvas rectangle shows, widened by `pad` canvas pixels.
function worldOf(T, x0, y0, x1, y1, pad) {
  return [(x0 - pad - T.e) / T.a, (T.f - y1 - pad) / T.d, (x1 + pad - T.e) / T.a, (T.f - y0 + pad) / T.d];
}

// Every entity in view, a colour at a time over every blob.
function paintAll() {
  const started = performance.now();
  clearTimeout(plot.timer);
  cancelAnimationFrame(plot.frame);
  plot.frame = 0;
  sizeCanvas();
  const T = currentMapping();
  plot.mapping = T;
  plot.stale = false;
  plotCanvas.style.transform = '';
  const ctx = plotCtx, W = plotCanvas.width, H = plotCanvas.height;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, W, H);
  const [vx0, vy0, vx1, vy1] = worldOf(T, 0, 0, W, H, kRepaintPad * T.dpr);
  const box = model.box, hidden = plot.hidden;
  const shown = (g, s) => model.blob[s] === g && !hidden[s] && boxesMeet(box, s, vx0, vy0, vx1, vy1);
  let inView = 0;
  for (let s = 0; s < model.count; ++s) if (model.blob[s] && !hidden[s] && boxesMeet(box, s, vx0, vy0, vx1, vy1)) ++inView;
  plot.fine = inView <= kFineLimit;
  const colours = new Set();
  for (const g of model.blobs) for (const c of g.byColour.keys()) colours.add(c);
  // Colours in one order everywhere: where two cross, the later is on top,
  // and a repaint of a region must give the pixels a whole paint gives.
  for (const c of [...colours].sort((x, y) => x - y)) {
    strokeStyle(ctx, c, T);
    ctx.beginPath();
    let k = 0;
    for (const g of model.blobs) {
      const b = g.byColour.get(c);
      if (!b) continue;
      for (let i = 0; i < b.k; ++i) {
        const p = b.list[i];
        if (!shown(g, g.slots[g.pathEnt[p]])) continue;
        tracePath(ctx, g, p, T);
        if (++k % kStrokeBatch === 0) { ctx.stroke(); ctx.beginPath(); }
      }
    }
    ctx.stroke();
  }
  const marks = [];
  let drawn = 0;
  for (const g of model.blobs) {
    for (let e = 0; e < g.n; ++e) {
      if (!shown(g, g.slots[e])) continue;
      ++drawn;
      if (g.entDot[e + 1] > g.entDot[e] || g.entText[e + 1] > g.entText[e]) marks.push([g, e]);
    }
  }
  paintMarks(ctx, marks, T);
  plot.redrawn = drawn;
  plot.lastPaintMs = performance.now() - started;
}

// Repaints only around the world boxes given (each x0 y0 x1 y1): clears each
// on the canvas and paints again every entity whose box meets it.
function paintRegions(boxes) {
  if (!plot.mapping || plot.stale) { paintAll(); return; }
  const T = plot.mapping, ctx = plotCtx, pad = kRepaintPad * T.dpr;
  // Canvas rectangles, whole pixels; overlapping ones merged.
  let rects = [];
  for (const [x0, y0, x1, y1] of boxes) {
    if (!(x0 <= x1 && y0 <= y1)) continue;
    const r = [Math.floor(T.a * x0 + T.e - pad), Math.floor(T.f - T.d * y1 - pad),
               Math.ceil(T.a * x1 + T.e + pad), Math.ceil(T.f - T.d * y0 + pad)];
    r[0] = Math.max(r[0], 0); r[1] = Math.max(r[1], 0);
    r[2] = Math.min(r[2], plotCanvas.width); r[3] = Math.min(r[3], plotCanvas.height);
    if (r[0] < r[2] && r[1] < r[3]) rects.push(r);
  }
  for (let merged = true; merged;) {
    merged = false;
    for (let i = 0; i < rects.length && !merged; ++i) {
      for (let j = i + 1; j < rects.length; ++j) {
        const a = rects[i], b = rects[j];
        if (a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3]) {
          rects[i] = [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])];
          rects.splice(j, 1);
          merged = true;
          break;
        }
      }
    }
  }
  let drawn = 0;
  for (const r of rects) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    ctx.clip();
    ctx.clearRect(r[0], r[1], r[2] - r[0], r[3] - r[1]);
    const slots = slotsIn(...worldOf(T, r[0], r[1], r[2], r[3], pad)).filter((s) => !plot.hidden[s]);
    drawn += slots.length;
    const byColour = new Map();
    for (const s of slots) {
      const g = model.blob[s], e = model.local[s];
      for (let p = g.entPath[e]; p < g.entPath[e + 1]; ++p) {
        const c = g.pathColour[p];
        if (!byColour.has(c)) byColour.set(c, []);
        byColour.get(c).push(g, p);
      }
    }
    for (const c of [...byColour.keys()].sort((x, y) => x - y)) {
      const list = byColour.get(c);
      strokeStyle(ctx, c, T);
      ctx.beginPath();
      for (let i = 0; i < list.length; i += 2) tracePath(ctx, list[i], list[i + 1], T);
      ctx.stroke();
    }
    paintMarks(ctx, slots.map((s) => [model.blob[s], model.local[s]]), T);
    ctx.restore();
  }
  plot.redrawn = drawn;
}

// The view changed (pan, zoom): the painted bitmap follows it at once, and
// the whole view is painted again once the view rests for `delay` ms.
function plotFollowView(delay) {
  if (!plot.mapping) return;
  const T = plot.mapping, N = currentMapping();
  const k = N.a / T.a;
  plotCanvas.style.transform = `matrix(${k}, 0, 0, ${k}, ${(N.e - k * T.e) / N.dpr}, ${(N.f - k * T.f) / N.dpr})`;
  plot.stale = true;
  clearTimeout(plot.timer);
  if (plot.lastPaintMs < kLivePaintMs) {
    if (!plot.frame) plot.frame = requestAnimationFrame(paintAll);
  } else {
    plot.timer = setTimeout(() => { plot.frame = requestAnimationFrame(paintAll); }, delay);
  }
}
