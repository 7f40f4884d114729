// The page of cadhost --serve. Everything it does is a command line sent to
// the host (POST /api/command), which the transcript shows; the drawing is
// painted from the server's geometry (geometry.js, pick.js, markup.js,
// plot.js) and repainted where each command changed it.
'use strict';

const token = document.body.dataset.token;
const drawing = document.getElementById('drawing');
let entities = document.getElementById('entities');
const highlight = document.getElementById('highlight');
const preview = document.getElementById('preview');
const band = document.getElementById('band');
const transcriptBox = document.getElementById('transcript');
const promptLabel = document.getElementById('prompt');
const commandLine = document.getElementById('command-line');
const statusBox = document.getElementById('status');
const lmButton = document.getElementById('lm-toggle');

let history = '';            // the transcript so far, the prompt last
let folder = '';             // the drawing's folder, where Save as puts its file
let selection = new Set();   // handles picked, as the host's previous selection has them
let view = { x: 0, y: -1, w: 1, h: 1 };  // the SVG view box: world x, and y negated
let busy = Promise.resolve();
// For the bench and for users' own automation: times in ms (fullDraw and
// hooks from the navigation's start), and how many entities the last paint
// drew (redrawn).
window.linmendTimings = { fullDraw: null, hooks: null, redraw: null, redrawPainted: null, redrawn: null };
window.linmendIdle = true;
// The last pick: the handles the page picked itself, and those the host's
// SELECT then reported (the host's are the selection).
window.linmendLastPick = null;

async function api(path, options = {}) {
  const headers = Object.assign({ 'X-Linmend-Token': token }, options.headers || {});
  const res = await fetch(path, Object.assign({}, options, { headers }));
  const type = res.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await res.json() : await res.text();
  if (!res.ok) throw new Error(body.error || ('HTTP ' + res.status));
  return body;
}

function showTranscript() {
  const cut = history.lastIndexOf('\n');
  transcriptBox.textContent = history.slice(0, cut + 1);
  promptLabel.textContent = history.slice(cut + 1) || 'Command: ';
  transcriptBox.scrollTop = transcriptBox.scrollHeight;
}

function setStatus(text, kind) {
  statusBox.textContent = text;
  statusBox.className = kind;
  statusBox.title = text;
}

function setLm(on) {
  lmButton.setAttribute('aria-pressed', on ? 'true' : 'false');
  lmButton.textContent = on ? 'LM: on' : 'LM: off';
}

// The module says what LM did in its messages.
function noteLm(text) {
  const said = [...text.matchAll(/linmending[^\n]*?\b(ON|OFF)!/gi)];
  if (said.length) setLm(said[said.length - 1][1].toUpperCase() === 'ON');
}

function setView(v, delay = 150) {
  view = v;
  drawing.setAttribute('viewBox', `${v.x} ${v.y} ${v.w} ${v.h}`);
  plotFollowView(delay);
}

// The view box around everything drawn (y negated, as the SVG has it).
function drawnExtents() {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  const b = model.box;
  for (let s = 0; s < model.count; ++s) {
    if (!model.blob[s]) continue;
    x0 = Math.min(x0, b[4 * s]); y0 = Math.min(y0, b[4 * s + 1]);
    x1 = Math.max(x1, b[4 * s + 2]); y1 = Math.max(y1, b[4 * s + 3]);
  }
  return x0 <= x1 ? { x: x0, y: -y1, width: x1 - x0, height: y1 - y0 } : null;
}

function zoomExtents() {
  const box = drawnExtents();
  if (!box || !(box.width > 0 || box.height > 0)) { setView({ x: -1, y: -1, w: 2, h: 2 }, 0); return; }
  const size = Math.max(box.width, box.height) || 1;
  const pad = 0.05 * size;
  setView({ x: box.x - pad, y: box.y - pad, w: box.width + 2 * pad, h: box.height + 2 * pad }, 0);
}

// Screen pixels to SVG user units, and those to world coordinates.
function userPoint(clientX, clientY) {
  const p = new DOMPoint(clientX, clientY).matrixTransform(drawing.getScreenCTM().inverse());
  return { x: p.x, y: p.y };
}
function unitsPerPixel() { return 1 / drawing.getScreenCTM().a; }

// Points go to the host rounded to a step of about two pixels: a drag then
// gives round numbers, as a user would type them.
function snapStep() { return Math.pow(10, Math.ceil(Math.log10(unitsPerPixel() * 2))); }
function fmt(v) {
  const s = snapStep();
  const digits = Math.max(0, -Math.round(Math.log10(s)));
  const r = Math.round(v / s) * s;
  let text = (Object.is(r, -0) ? 0 : r).toFixed(digits);
  if (text.includes('.')) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' ? '0' : text;
}
function worldText(u) { return fmt(u.x) + ',' + fmt(-u.y); }

// --- the hooks: an element per entity, out of layout and paint ---------------

// Each entity drawn has an element in #entities (display: none) carrying its
// handle, kind, box and SVG geometry, for tests and users' own automation.
// They are made after the first paint, a slice at a time, in a group out of
// the document that then takes the place of the empty #entities (elements
// added to the document one slice at a time cost it a frame's work each
// time), and kept in step with every reply.
const hooks = { built: 0, el: [], done: false, group: null, marked: new Set() };
const kHookSlice = 10;  // ms of work between the browser's turns
// The next slice as a task of its own: a timer chain would wait 4 ms each
// time after the fifth.
const hookTurns = new MessageChannel();
hookTurns.port1.onmessage = () => buildHooks();

function selectedSlot(s) { return selection.has(model.handle[s]); }

function buildHooks() {
  const stop = performance.now() + kHookSlice;
  if (!hooks.group) hooks.group = hooks.done ? entities : entities.cloneNode(false);
  const group = hooks.group;
  while (hooks.built < model.count && performance.now() < stop) {
    // A few hundred at a time as markup: the parser makes elements quicker
    // than calls one attribute at a time do.
    const made = [];
    let markup = '';
    for (let i = 0; i < 500 && hooks.built < model.count; ++i) {
      const s = hooks.built++;
      hooks.el[s] = null;
      const m = entityMarkup(s, true);
      if (!m) continue;
      made.push(s);
      markup += m;
    }
    const before = group.lastElementChild;
    group.insertAdjacentHTML('beforeend', markup);
    let el = before ? before.nextElementSibling : group.firstElementChild;
    for (const s of made) {
      hooks.el[s] = el;
      if (selectedSlot(s)) { el.classList.add('selected'); hooks.marked.add(s); }
      el = el.nextElementSibling;
    }
  }
  if (hooks.built < model.count) { hookTurns.port2.postMessage(0); return; }
  if (!hooks.done) {
    entities.replaceWith(group);
    entities = group;
    hooks.done = true;
    window.linmendTimings.hooks = performance.now();
  }
}

// The hooks' "selected" class as the highlight shows it.
function markHooks() {
  for (const s of hooks.marked) if (!shownSelection.has(s) && hooks.el[s]) hooks.el[s].classList.remove('selected');
  for (const s of shownSelection) if (hooks.el[s]) hooks.el[s].classList.add('selected');
  hooks.marked = new Set(shownSelection);
}

function updateHooks(slots) {
  for (const s of slots) {
    if (s >= hooks.built) continue;  // made when the builder comes to it
    const old = hooks.el[s], fresh = entityElement(s, true);
    hooks.marked.delete(s);
    if (old && fresh) old.replaceWith(fresh);
    else if (old) old.remove();
    else if (fresh) (hooks.group || entities).appendChild(fresh);
    hooks.el[s] = fresh;
  }
  if (hooks.done && hooks.built < model.count) buildHooks();
}

// --- the selection --------------------------------------------------------------

let shownSelection = new Set();  // slots the highlight draws

// Shows the selection: the SVG highlight draws the picked entities, the
// canvas leaves them out. Returns the world boxes to repaint.
function markSelection() {
  const now = new Set();
  for (const h of selection) {
    const s = slotOfHandle(h);
    if (s !== undefined && model.blob[s]) now.add(s);
  }
  const boxes = [];
  for (const s of now) if (!shownSelection.has(s)) boxes.push(slotBox(s));
  for (const s of shownSelection) if (!now.has(s)) boxes.push(slotBox(s));
  const parts = [];
  for (const s of now) { const el = entityElement(s, false); if (el) parts.push(el); }
  highlight.replaceChildren(...parts);
  shownSelection = now;
  setHidden(now);
  return boxes;
}

// Takes in what a reply says changed. Returns the changed slots and the
// world boxes to repaint: each one's old box and its new one.
function applyChanges(reply) {
  const boxes = [], changed = [];
  for (const h of reply.gone || []) {
    const s = slotOfHandle(h);
    if (s === undefined || !model.blob[s]) continue;
    boxes.push(slotBox(s));
    dropSlot(s);
    changed.push(s);
  }
  if (reply.geometry) {
    const g = decodeGeometry(base64Bytes(reply.geometry));
    for (const h of g.handles) {
      const s = slotOfHandle(h);
      if (s !== undefined && model.blob[s]) boxes.push(slotBox(s));
    }
    for (const s of takeBlob(g)) {
      boxes.push(slotBox(s));
      gridChanged(s);
      changed.push(s);
    }
  }
  return { boxes, changed };
}

function foundAny(text) {
  let n = 0;
  for (const m of text.matchAll(/^(\d+) found$/gm)) n += Number(m[1]);
  return n > 0;
}

// Sends one command line (answers separated by line ends) and shows what came back.
function send(text, picking = false) {
  const run = async () => {
    window.linmendIdle = false;
    setStatus('running ' + text.split('\n')[0], 'busy');
    try {
      const reply = await api('/api/command', { method: 'POST', body: text,
                                                 headers: { 'Content-Type': 'text/plain' } });
      const t0 = performance.now();
      const { boxes, changed } = applyChanges(reply);
      const picked = selection;
      if (!picking || foundAny(reply.transcript)) selection = new Set(reply.selection || []);
      else selection = new Set();
      if (picking) window.linmendLastPick = { local: [...picked].sort(), host: [...selection].sort() };
      boxes.push(...markSelection());
      paintRegions(boxes);
      const t1 = performance.now();
      window.linmendTimings.redraw = t1 - t0;
      window.linmendTimings.redrawn = plot.redrawn;
      window.linmendTimings.redrawPainted = null;
      history += reply.transcript;
      showTranscript();
      noteLm(reply.transcript);
      const last = reply.commands.length ? reply.commands[reply.commands.length - 1] : null;
      if (reply.error) setStatus((last ? last.command + ': ' : '') + reply.error, 'error');
      else if (last) setStatus(last.command + ': ' + last.status, 'ok');
      else setStatus('waiting for an answer', 'ok');
      // Until the frame with the change is painted (the next frame starts
      // after it has been); a page out of sight paints no frames.
      await new Promise((done) => {
        const timer = setTimeout(done, 250);
        requestAnimationFrame(() => requestAnimationFrame(() => {
          window.linmendTimings.redrawPainted = performance.now() - t0;
          clearTimeout(timer);
          done();
        }));
      });
      // The hooks after the frame: a change of the group of 158,500 elements
      // costs the next layout 20 ms, which the repainted frame need not wait for.
      const t2 = performance.now();
      updateHooks(changed);
      markHooks();
      window.linmendTimings.hooksUpdate = performance.now() - t2;
      return reply;
    } catch (e) {
      setStatus(String(e.message || e), 'error');
      return null;
    } finally {
      window.linmendIdle = true;
    }
  };
  busy = busy.then(run, run);
  return busy;
}

// The drawing's geometry, and what making it took the server.
async function fetchGeometry() {
  const res = await fetch('/api/geometry', { headers: { 'X-Linmend-Token': token } });
  if (!res.ok) throw new Error('HTTP ' + res.status + ' for the drawing');
  return { buffer: await res.arrayBuffer(), made: Number(res.headers.get('X-Linmend-Made-Ms')) };
}

async function load() {
  const [state, { buffer, made }] = await Promise.all([api('/api/state'), fetchGeometry()]);
  const tFetched = performance.now();
  document.getElementById('drawing-name').textContent = state.drawing;
  folder = state.folder || '';
  document.title = state.drawing + ' - cadhost';
  history = state.transcript;
  showTranscript();
  noteLm(history);
  takeBlob(decodeGeometry(buffer));
  buildGrid();
  const tIndexed = performance.now();
  selection = new Set(state.selection || []);
  markSelection();
  zoomExtents();
  paintAll();
  const tPainted = performance.now();
  // Until the frame with the whole drawing is painted.
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const tShown = performance.now();
  window.linmendTimings.parts = { fetch: tFetched, index: tIndexed - tFetched, paint: tPainted - tIndexed,
                                  frame: tShown - tPainted, entities: model.count, serverMade: made };
  window.linmendTimings.fullDraw = tShown;
  setStatus('ready', 'ok');
  setTimeout(() => { slotOfHandle(''); buildHooks(); }, 0);
}

window.addEventListener('resize', () => { if (plot.mapping) paintAll(); });

// --- the mouse: pan, zoom, pick, drag -------------------------------------

let gesture = null;  // {kind: 'pan'|'band'|'drag', ...}
let spaceHeld = false;

// The picked entities' box in client pixels.
function selectionBox() {
  const m = drawing.getScreenCTM();
  let box = null;
  for (const s of shownSelection) {
    const [x0, y0, x1, y1] = slotBox(s);
    const r = { left: m.a * x0 + m.e, right: m.a * x1 + m.e, top: m.f - m.d * y1, bottom: m.f - m.d * y0 };
    box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top),
                  right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) } : r;
  }
  return box;
}

function onSelection(e) {
  const b = selectionBox();
  const m = 2;  // pixels around the picked entities where a drag takes them
  return b && e.clientX >= b.left - m && e.clientX <= b.right + m && e.clientY >= b.top - m &&
         e.clientY <= b.bottom + m;
}

drawing.addEventListener('mousedown', (e) => {
  e.preventDefault();
  const start = { clientX: e.clientX, clientY: e.clientY, user: userPoint(e.clientX, e.clientY) };
  if (e.button === 1 || (e.button === 0 && spaceHeld)) {
    gesture = { kind: 'pan', start, view: Object.assign({}, view), perPixel: unitsPerPixel() };
    drawing.classList.add('panning');
  } else if (e.button === 0 && selection.size && onSelection(e) && !e.shiftKey) {
    gesture = { kind: 'drag', start };
    for (const el of highlight.children) preview.appendChild(el.cloneNode(true));
    highlight.classList.add('lifted');
    drawing.classList.add('dragging');
  } else if (e.button === 0) {
    gesture = { kind: 'band', start, shift: e.shiftKey };
  }
});

window.addEventListener('mousemove', (e) => {
  if (!gesture) return;
  const dxPx = e.clientX - gesture.start.clientX, dyPx = e.clientY - gesture.start.clientY;
  if (gesture.kind === 'pan') {
    // Painted again when the pan ends.
    setView(Object.assign({}, gesture.view, { x: gesture.view.x - dxPx * gesture.perPixel,
                                              y: gesture.view.y - dyPx * gesture.perPixel }), 1e9);
  } else if (gesture.kind === 'drag') {
    const u = userPoint(e.clientX, e.clientY);
    preview.setAttribute('transform', `translate(${u.x - gesture.start.user.x} ${u.y - gesture.start.user.y})`);
  } else if (gesture.kind === 'band') {
    const u = userPoint(e.clientX, e.clientY), s = gesture.start.user;
    band.setAttribute('x', Math.min(u.x, s.x));
    band.setAttribute('y', Math.min(u.y, s.y));
    band.setAttribute('width', Math.abs(u.x - s.x));
    band.setAttribute('height', Math.abs(u.y - s.y));
    band.setAttribute('class', dxPx >= 0 ? 'window' : 'crossing');
    band.setAttribute('visibility', Math.hypot(dxPx, dyPx) > 3 ? 'visible' : 'hidden');
  }
});

window.addEventListener('mouseup', (e) => {
  if (!gesture) return;
  const g = gesture;
  gesture = null;
  drawing.classList.remove('panning', 'dragging');
  band.setAttribute('visibility', 'hidden');
  if (g.kind === 'pan') plotFollowView(0);
  const moved = Math.hypot(e.clientX - g.start.clientX, e.clientY - g.start.clientY) > 3;
  const end = userPoint(e.clientX, e.clientY);
  if (g.kind === 'drag') {
    const base = worldText(g.start.user), second = worldText(end);
    const picked = [...selection];
    if (moved && base !== second) {
      // As a script moves them: each by its handle, then the two points.
      const lines = ['MOVE'];
      for (const h of picked) lines.push('H', h);
      lines.push('', base, second);
      send(lines.join('\n') + '\n').then(clearPreview);
    } else {
      clearPreview();
    }
  } else if (g.kind === 'band') {
    const s = g.start.user;
    let a, b, mode;
    if (moved) {
      mode = e.clientX >= g.start.clientX ? 'W' : 'C';
      a = s; b = end;
    } else {
      // A click: a crossing of the pick box around the point.
      const r = 4 * unitsPerPixel();
      mode = 'C';
      a = { x: s.x - r, y: s.y - r }; b = { x: s.x + r, y: s.y + r };
    }
    const lines = ['SELECT'];
    if (g.shift && selection.size) lines.push('P');
    lines.push(mode, worldText(a), worldText(b), '');
    // Shown at once as the page picks it; the host's reply then has the say.
    const corner = (u) => ({ x: Number(fmt(u.x)), y: Number(fmt(-u.y)) });
    const picked = pickHandles(corner(a), corner(b), mode === 'C');
    selection = new Set(g.shift ? [...selection, ...picked] : picked);
    paintRegions(markSelection());
    send(lines.join('\n') + '\n', true);
  }
});

function clearPreview() {
  preview.replaceChildren();
  preview.removeAttribute('transform');
  highlight.classList.remove('lifted');
}

drawing.addEventListener('wheel', (e) => {
  e.preventDefault();
  const k = Math.exp(Math.max(-5, Math.min(5, e.deltaY * 0.0015)));
  const u = userPoint(e.clientX, e.clientY);
  setView({ x: u.x - (u.x - view.x) * k, y: u.y - (u.y - view.y) * k, w: view.w * k, h: view.h * k });
}, { passive: false });

window.addEventListener('keydown', (e) => {
  if (e.code === 'Space' && document.activeElement !== commandLine) { spaceHeld = true; e.preventDefault(); }
});
window.addEventListener('keyup', (e) => { if (e.code === 'Space') spaceHeld = false; });

// --- the command line and the buttons ----------------------------------------

commandLine.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    const text = commandLine.value;
    commandLine.value = '';
    send(text + '\n');
  } else if (e.key === 'Escape') {
    e.preventDefault();
    commandLine.value = '';
    send('^C\n');
  }
});

document.getElementById('zoom-extents').addEventListener('click', () => zoomExtents());
lmButton.addEventListener('click', () => send('LM\n'));
document.getElementById('undo').addEventListener('click', () => send('U\n'));
document.getElementById('redo').addEventListener('click', () => send('REDO\n'));
document.getElementById('save').addEventListener('click', () => send('QSAVE\n'));
document.getElementById('save-as').addEventListener('click', () => {
  const name = window.prompt('Save the drawing as (a file in its folder):');
  if (!name) return;
  // An answer ends at a space, as in a script.
  if (/\s/.test(name)) { setStatus('SAVEAS: a file name without spaces, please', 'error'); return; }
  send('SAVEAS\n' + (name.includes('/') || !folder ? name : folder + '/' + name) + '\n');
});

// For the bench and users' own automation: runs a command line as the page does.
window.linmendSend = (text) => send(text);

load().catch((e) => setStatus('cannot load the drawing: ' + (e.message || e), 'error'));
