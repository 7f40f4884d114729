// The drawing as the server sends it (GET /api/geometry, and each command's
// reply): columns of numbers per blob, entities found by handle through
// slots, a uniform grid over their boxes for painting a region and picking.
'use strict';

// One blob of the server's geometry (see cadhost/serve_geometry.h).
function decodeGeometry(buffer) {
  const head = new Uint32Array(buffer, 0, 16);
  if (head[0] !== 0x31474d4c || head[1] !== 1) throw new Error('not a geometry blob of version 1');
  const [n, paths, steps, arcs, dots, , jsonBytes] = head.subarray(2, 9);
  let at = 64;
  const take = (Type, count) => { const a = new Type(buffer, at, count); at += count * Type.BYTES_PER_ELEMENT; return a; };
  const g = {
    n,
    box: take(Float64Array, 4 * n), pts: take(Float64Array, 2 * steps),
    arcs: take(Float64Array, 8 * arcs), dots: take(Float64Array, 2 * dots),
    entPath: take(Uint32Array, n + 1), entDot: take(Uint32Array, n + 1), entText: take(Uint32Array, n + 1),
    pathStep: take(Uint32Array, paths + 1), pathArc: take(Uint32Array, paths + 1),
    pathColour: take(Uint16Array, paths), dotColour: take(Uint16Array, dots), entKind: take(Uint16Array, n),
    pathClosed: take(Uint8Array, paths), stepKind: take(Uint8Array, steps),
  };
  at = Math.ceil(at / 8) * 8;
  const json = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, at, jsonBytes)));
  g.handles = json.handles ? json.handles.split(' ') : [];
  g.kinds = json.kinds;
  g.texts = json.texts;  // [x, y, height, angle, colour, text]
  g.colours = json.colours;
  // Each path's entity, and the paths by colour: a paint strokes each colour once.
  g.pathEnt = new Uint32Array(paths);
  for (let e = 0; e < n; ++e) for (let p = g.entPath[e]; p < g.entPath[e + 1]; ++p) g.pathEnt[p] = e;
  let top = 0;
  for (let p = 0; p < paths; ++p) top = Math.max(top, g.pathColour[p]);
  const counts = new Uint32Array(top + 1);
  for (let p = 0; p < paths; ++p) ++counts[g.pathColour[p]];
  g.byColour = new Map();
  for (let c = 0; c < counts.length; ++c) if (counts[c]) g.byColour.set(c, { list: new Uint32Array(counts[c]), k: 0 });
  for (let p = 0; p < paths; ++p) { const b = g.byColour.get(g.pathColour[p]); b.list[b.k++] = p; }
  g.slots = new Uint32Array(n);  // filled as the blob is taken in
  return g;
}

function base64Bytes(text) {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
  return bytes.buffer;
}

// Every entity drawn has a slot for the page's life; its geometry is entity
// `local` of blob `blob`, or none once it is gone.
const model = {
  count: 0,
  blob: [], local: [], handle: [],
  box: new Float64Array(4 * 1024),
  bySlotOf: new Map(),   // handle to slot, for the slots below `indexed`
  indexed: 0,
  colours: new Map(),    // colour index to CSS colour
  blobs: [],
};

function growBoxes(count) {
  if (4 * count <= model.box.length) return;
  const bigger = new Float64Array(Math.max(2 * model.box.length, 4 * count));
  bigger.set(model.box);
  model.box = bigger;
}

// The slot of a handle, or undefined. The index by handle is made at the
// first question, after the first paint: 158,500 entries take a while.
function slotOfHandle(handle) {
  for (; model.indexed < model.count; ++model.indexed) model.bySlotOf.set(model.handle[model.indexed], model.indexed);
  return model.bySlotOf.get(handle);
}

function slotFor(handle) {
  let s = slotOfHandle(handle);
  if (s !== undefined) return s;
  s = model.count++;
  model.handle[s] = handle;
  model.blob[s] = null;
  model.local[s] = 0;
  return s;
}

// Takes in a blob: its entities replace what their handles had. Returns
// their slots.
function takeBlob(g) {
  model.blobs.push(g);
  for (const [c, css] of Object.entries(g.colours)) model.colours.set(Number(c), css);
  growBoxes(model.count + g.n);
  const slots = new Array(g.n), box = g.box;
  if (model.count === 0) {
    // The whole drawing: slot e is entity e.
    model.handle = g.handles.slice();
    model.blob = new Array(g.n).fill(g);
    model.local = Array.from({ length: g.n }, (_, e) => e);
    model.count = g.n;
    growBoxes(g.n + (g.n >> 3) + 1024);  // room for what commands add
    model.box.set(box);
    for (let e = 0; e < g.n; ++e) { g.slots[e] = e; slots[e] = e; }
    return slots;
  }
  for (let e = 0; e < g.n; ++e) {
    const s = slotFor(g.handles[e]);
    model.blob[s] = g;
    model.local[s] = e;
    for (let k = 0; k < 4; ++k) model.box[4 * s + k] = box[4 * e + k];
    g.slots[e] = s;
    slots[e] = s;
  }
  return slots;
}

function dropSlot(s) {
  model.blob[s] = null;
}

function slotBox(s) {
  const b = model.box;
  return [b[4 * s], b[4 * s + 1], b[4 * s + 2], b[4 * s + 3]];
}

// --- the grid --------------------------------------------------------------

// Cells of a uniform grid over the boxes when it was built, each listing the
// slots whose box meets it (an entity over more than kWideCells cells is
// listed apart); slots changed since are listed apart too, until a rebuild.
const kWideCells = 64;
const grid = { x0: 0, y0: 0, size: 1, cols: 1, rows: 1, start: new Uint32Array(2), items: new Uint32Array(0),
               apart: [], stamp: new Uint32Array(0), query: 0 };

function cellRange(x0, y0, x1, y1) {
  const c = (v, n) => Math.max(0, Math.min(n - 1, Math.floor(v)));
  return [c((x0 - grid.x0) / grid.size, grid.cols), c((y0 - grid.y0) / grid.size, grid.rows),
          c((x1 - grid.x0) / grid.size, grid.cols), c((y1 - grid.y0) / grid.size, grid.rows)];
}

function buildGrid() {
  const n = model.count, b = model.box;
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let s = 0; s < n; ++s) {
    if (!model.blob[s]) continue;
    x0 = Math.min(x0, b[4 * s]); y0 = Math.min(y0, b[4 * s + 1]);
    x1 = Math.max(x1, b[4 * s + 2]); y1 = Math.max(y1, b[4 * s + 3]);
  }
  if (!(x0 <= x1)) { x0 = y0 = 0; x1 = y1 = 1; }
  // About one cell an entity, at most a million cells.
  const w = Math.max(x1 - x0, 1e-9), h = Math.max(y1 - y0, 1e-9);
  const target = Math.min(1 << 20, Math.max(1, n));
  let size = Math.sqrt((w * h) / target);
  if (!(size > 0) || !Number.isFinite(size)) size = Math.max(w, h);
  size = Math.max(size, w / 4096, h / 4096);
  Object.assign(grid, { x0, y0, size, cols: Math.max(1, Math.ceil(w / size)), rows: Math.max(1, Math.ceil(h / size)) });
  const cols = grid.cols, rows = grid.rows;
  const count = new Uint32Array(cols * rows + 1);
  const apart = [];
  // Two passes over the boxes: the cells' counts, then their lists.
  const spans = new Int32Array(4 * n);
  for (let s = 0; s < n; ++s) {
    if (!model.blob[s]) { spans[4 * s] = -1; continue; }
    const c0 = Math.max(0, Math.min(cols - 1, Math.floor((b[4 * s] - x0) / size)));
    const r0 = Math.max(0, Math.min(rows - 1, Math.floor((b[4 * s + 1] - y0) / size)));
    const c1 = Math.max(0, Math.min(cols - 1, Math.floor((b[4 * s + 2] - x0) / size)));
    const r1 = Math.max(0, Math.min(rows - 1, Math.floor((b[4 * s + 3] - y0) / size)));
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > kWideCells) { apart.push(s); spans[4 * s] = -1; continue; }
    spans[4 * s] = c0; spans[4 * s + 1] = r0; spans[4 * s + 2] = c1; spans[4 * s + 3] = r1;
    for (let r = r0; r <= r1; ++r) for (let c = c0; c <= c1; ++c) ++count[r * cols + c + 1];
  }
  for (let i = 1; i < count.length; ++i) count[i] += count[i - 1];
  const items = new Uint32Array(count[count.length - 1]);
  const fill = count.slice(0, -1);
  for (let s = 0; s < n; ++s) {
    if (spans[4 * s] < 0) continue;
    for (let r = spans[4 * s + 1]; r <= spans[4 * s + 3]; ++r)
      for (let c = spans[4 * s]; c <= spans[4 * s + 2]; ++c) items[fill[r * cols + c]++] = s;
  }
  grid.start = count;
  grid.items = items;
  grid.apart = apart;
  grid.stamp = new Uint32Array(Math.max(n, 1024));
}

// A slot whose box changed after the grid was built.
function gridChanged(s) {
  grid.apart.push(s);
  if (grid.apart.length > 4096) buildGrid();
}

function boxesMeet(b, s, x0, y0, x1, y1) {
  return b[4 * s] <= x1 && b[4 * s + 2] >= x0 && b[4 * s + 1] <= y1 && b[4 * s + 3] >= y0;
}

// The slots of entities drawn whose box meets the world rectangle, each once.
function slotsIn(x0, y0, x1, y1) {
  if (grid.stamp.length < model.count) {
    const bigger = new Uint32Array(2 * model.count);
    bigger.set(grid.stamp);
    grid.stamp = bigger;
  }
  const q = ++grid.query, stamp = grid.stamp, b = model.box, out = [];
  const consider = (s) => {
    if (stamp[s] === q) return;
    stamp[s] = q;
    if (model.blob[s] && boxesMeet(b, s, x0, y0, x1, y1)) out.push(s);
  };
  const [c0, r0, c1, r1] = cellRange(x0, y0, x1, y1);
  for (let r = r0; r <= r1; ++r) {
    for (let c = c0; c <= c1; ++c) {
      const cell = r * grid.cols + c;
      for (let i = grid.start[cell]; i < grid.start[cell + 1]; ++i) consider(grid.items[i]);
    }
  }
  for (const s of grid.apart) consider(s);
  return out;
}

// --- picking, as the host picks ----------------------------------------------

// The host's point tolerance: a touch off by a rounding step still counts.
const kPickTol = 1e-10;

function segmentMeets(r, ax, ay, bx, by) {
  // Liang-Barsky: the part of the segment inside the rectangle, if any.
  let t0 = 0, t1 = 1;
  const dx = bx - ax, dy = by - ay;
  for (const [p, q] of [[-dx, ax - r[0]], [dx, r[2] - ax], [-dy, ay - r[1]], [dy, r[3] - ay]]) {
    if (p === 0) { if (q < 0) return false; continue; }
    const t = q / p;
    if (p < 0) { if (t > t1) return false; if (t > t0) t0 = t; } else { if (t < t0) return false; if (t < t1) t1 = t; }
  }
  return true;
}

function inside(r, x, y) { return x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]; }

function arcPoint(a, i, t) {
  return [a[i] + a[i + 2] * Math.cos(t) + a[i + 4] * Math.sin(t), a[i + 1] + a[i + 3] * Math.cos(t) + a[i + 5] * Math.sin(t)];
}

// Whether the arc at a[i..i+8] meets the rectangle: an end inside, or a
// crossing of one of its sides.
function arcMeets(r, a, i) {
  const t0 = a[i + 6], t1 = a[i + 7];
  if (inside(r, ...arcPoint(a, i, t0)) || inside(r, ...arcPoint(a, i, t1))) return true;
  for (let axis = 0; axis < 2; ++axis) {
    const c = a[i + axis], u = a[i + 2 + axis], v = a[i + 4 + axis];
    const R = Math.hypot(u, v), phi = Math.atan2(v, u);
    for (const side of [r[axis], r[axis + 2]]) {
      const k = (side - c) / R;
      if (!(Math.abs(k) <= 1)) continue;
      for (const t of [phi + Math.acos(k), phi - Math.acos(k)]) {
        const tt = t0 + ((((t - t0) % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI));
        if (tt > t1) continue;
        const p = arcPoint(a, i, tt);
        const o = p[1 - axis];
        if (o >= r[1 - axis] && o <= r[3 - axis]) return true;
      }
    }
  }
  return false;
}

// The arc's own box: its ends and the axis extremes it passes.
function arcBox(a, i) {
  const pts = [arcPoint(a, i, a[i + 6]), arcPoint(a, i, a[i + 7])];
  for (const base of [Math.atan2(a[i + 4], a[i + 2]), Math.atan2(a[i + 5], a[i + 3])]) {
    let t = base + Math.PI * Math.ceil((a[i + 6] - base) / Math.PI);
    for (let k = 0; k < 3; ++k, t += Math.PI) if (t >= a[i + 6] && t <= a[i + 7]) pts.push(arcPoint(a, i, t));
  }
  return pts;
}

// A text as the host tests it: the box of 0.6 of its height a character.
function textCorners(t) {
  const [x, y, h, angle, , text] = t;
  const w = 0.6 * h * new TextEncoder().encode(text).length;
  const c = Math.cos(angle), s = Math.sin(angle);
  return [[x, y], [x + c * w, y + s * w], [x + c * w - s * h, y + s * w + c * h], [x - s * h, y + c * h]];
}

// Whether slot s is picked by a window (all of it inside) or a crossing
// (any of it inside or across the edge) of the world rectangle r.
function picks(s, r, crossing) {
  const g = model.blob[s], e = model.local[s];
  for (let p = g.entPath[e]; p < g.entPath[e + 1]; ++p) {
    let arc = g.pathArc[p];
    const first = g.pathStep[p], end = g.pathStep[p + 1];
    let px = g.pts[2 * first], py = g.pts[2 * first + 1];
    // A closed polyline's last step ends where it starts already.
    for (let st = first + 1; st < end; ++st) {
      const x = g.pts[2 * st], y = g.pts[2 * st + 1];
      if (g.stepKind[st]) {
        if (crossing ? arcMeets(r, g.arcs, 8 * arc) : !arcBox(g.arcs, 8 * arc).every((q) => inside(r, ...q))) return crossing;
        ++arc;
      } else if (crossing ? segmentMeets(r, px, py, x, y) : !(inside(r, px, py) && inside(r, x, y))) {
        return crossing;
      }
      px = x; py = y;
    }
    if (end - first === 1 && (crossing ? inside(r, px, py) : !inside(r, px, py))) return crossing;
  }
  for (let d = g.entDot[e]; d < g.entDot[e + 1]; ++d) {
    if (inside(r, g.dots[2 * d], g.dots[2 * d + 1]) === crossing) return crossing;
  }
  for (let t = g.entText[e]; t < g.entText[e + 1]; ++t) {
    const q = textCorners(g.texts[t]);
    for (let i = 0; i < 4; ++i) {
      const [a, b] = [q[i], q[(i + 1) % 4]];
      if (crossing ? segmentMeets(r, a[0], a[1], b[0], b[1]) : !inside(r, a[0], a[1])) return crossing;
    }
  }
  return !crossing;
}

// The handles a window or a crossing between two world points picks.
function pickHandles(a, b, crossing) {
  const r = [Math.min(a.x, b.x) - kPickTol, Math.min(a.y, b.y) - kPickTol,
             Math.max(a.x, b.x) + kPickTol, Math.max(a.y, b.y) + kPickTol];
  const found = [];
  for (const s of slotsIn(...r)) if (picks(s, r, crossing)) found.push(model.handle[s]);
  return found;
}

// --- an entity as SVG, as --svg draws it (world units, y negated) -------------

function num(v) {
  if (Math.abs(v) < 0.0005) return '0';
  const s = v.toFixed(3);
  let end = s.length;
  while (s.charCodeAt(end - 1) === 48) --end;  // '0'
  if (s.charCodeAt(end - 1) === 46) --end;     // '.'
  return s.slice(0, end);
}

function escapeXml(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
}

function arcCommands(a, i) {
  const ux = a[i + 2], uy = -a[i + 3], vx = a[i + 4], vy = -a[i + 5], t0 = a[i + 6], t1 = a[i + 7];
  const p = ux * ux + vx * vx, q = ux * uy + vx * vy, c = uy * uy + vy * vy;
  const mean = (p + c) / 2, diff = Math.sqrt((p - c) * (p - c) / 4 + q * q);
  const rx = Math.sqrt(Math.max(0, mean + diff)), ry = Math.sqrt(Math.max(0, mean - diff));
  const tilt = (0.5 * Math.atan2(2 * q, p - c) * 180) / Math.PI;
  const sweep = ux * vy - uy * vx > 0 ? 1 : 0;
  let out = '';
  const one = (s0, s1) => {
    const [ex, ey] = arcPoint(a, i, s1);
    out += ` A${num(rx)} ${num(ry)} ${num(tilt)} ${s1 - s0 > Math.PI ? 1 : 0} ${sweep} ${num(ex)} ${num(-ey)}`;
  };
  if (t1 - t0 > 2 * Math.PI - 1e-9) { const mid = (t0 + t1) / 2; one(t0, mid); one(mid, t1); } else one(t0, t1);
  return out;
}

const svgNS = 'http://www.w3.org/2000/svg';

// The markup of slot s as --svg draws it: its paths, dots and texts, the
// handle (with the kind and the box) on the one element or on a <g> around
// several; empty when it is gone.
function entityMarkup(s, withHandle) {
  const g = model.blob[s], e = model.local[s];
  if (!g) return '';
  const parts = [];
  const colour = (c) => model.colours.get(c) || '#000000';
  for (let p = g.entPath[e]; p < g.entPath[e + 1]; ++p) {
    let arc = g.pathArc[p];
    const first = g.pathStep[p];
    let d = 'M' + num(g.pts[2 * first]) + ' ' + num(-g.pts[2 * first + 1]);
    for (let st = first + 1; st < g.pathStep[p + 1]; ++st) {
      if (g.stepKind[st]) d += arcCommands(g.arcs, 8 * arc++);
      else d += ' L' + num(g.pts[2 * st]) + ' ' + num(-g.pts[2 * st + 1]);
    }
    if (g.pathClosed[p]) d += ' Z';
    parts.push(`<path d="${d}" stroke="${colour(g.pathColour[p])}"/>`);
  }
  for (let i = g.entDot[e]; i < g.entDot[e + 1]; ++i) {
    parts.push(`<circle cx="${num(g.dots[2 * i])}" cy="${num(-g.dots[2 * i + 1])}" r="0" fill="${colour(g.dotColour[i])}"/>`);
  }
  for (let i = g.entText[e]; i < g.entText[e + 1]; ++i) {
    const [x, y, h, angle, c, text] = g.texts[i];
    const turn = Math.abs(angle) > 1e-12 ? ` transform="rotate(${num((-angle * 180) / Math.PI)} ${num(x)} ${num(-y)})"` : '';
    parts.push(`<text x="${num(x)}" y="${num(-y)}" font-family="sans-serif" font-size="${num(h)}" fill="${colour(c)}"${turn}>${escapeXml(text)}</text>`);
  }
  if (!parts.length) return '';
  const tag = withHandle
    ? ` data-handle="${escapeXml(model.handle[s])}" data-kind="${escapeXml(g.kinds[g.entKind[e]])}" data-box="${slotBox(s).map(num).join(' ')}"`
    : '';
  if (parts.length === 1) return parts[0].replace(/^<(\w+)/, '<$1' + tag);
  return `<g${tag}>${parts.join('')}</g>`;
}

function entityElement(s, withHandle) {
  const markup = entityMarkup(s, withHandle);
  if (!markup) return null;
  const holder = document.createElementNS(svgNS, 'g');
  holder.innerHTML = markup;
  return holder.firstElementChild;
}
