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

// The point of the arc at a[i..i+8] (cx cy ux uy vx vy t0 t1) at parameter t.
function arcPoint(a, i, t) {
  return [a[i] + a[i + 2] * Math.cos(t) + a[i + 4] * Math.sin(t), a[i + 1] + a[i + 3] * Math.cos(t) + a[i + 5] * Math.sin(t)];
}
