// The page of cadhost --serve. Everything it does is a command line sent to
// the host (POST /api/command), which the transcript shows; the drawing is
// redrawn from what each command changed.
'use strict';

const token = document.body.dataset.token;
const svgNS = 'http://www.w3.org/2000/svg';
const drawing = document.getElementById('drawing');
const entities = document.getElementById('entities');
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
// For the bench and for users' own automation.
window.linmendTimings = { fullDraw: null, redraw: null, redrawPainted: null };
window.linmendIdle = true;

let lastHeaders = null;  // of the last reply
async function api(path, options = {}) {
  const headers = Object.assign({ 'X-Linmend-Token': token }, options.headers || {});
  const res = await fetch(path, Object.assign({}, options, { headers }));
  lastHeaders = res.headers;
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

function setView(v) {
  view = v;
  drawing.setAttribute('viewBox', `${v.x} ${v.y} ${v.w} ${v.h}`);
}

function zoomExtents(given) {
  let box = given || null;
  if (!box) try { box = entities.getBBox(); } catch (e) { box = null; }
  if (!box || !(box.width > 0 || box.height > 0)) { setView({ x: -1, y: -1, w: 2, h: 2 }); return; }
  const size = Math.max(box.width, box.height) || 1;
  const pad = 0.05 * size;
  setView({ x: box.x - pad, y: box.y - pad, w: box.width + 2 * pad, h: box.height + 2 * pad });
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

// Each drawn entity by its handle: a large drawing has too many to search.
const byHandle = new Map();
function elementOf(handle) { return byHandle.get(handle) || null; }
function indexEntities() {
  byHandle.clear();
  for (let el = entities.firstElementChild; el; el = el.nextElementSibling) {
    const h = el.getAttribute('data-handle');
    if (h) byHandle.set(h, el);
  }
}

function markSelection() {
  for (const el of [...entities.querySelectorAll('.selected')]) el.classList.remove('selected');
  for (const h of selection) { const el = elementOf(h); if (el) el.classList.add('selected'); }
}

function parseEntity(fragment) {
  const holder = document.createElementNS(svgNS, 'g');
  holder.innerHTML = fragment;
  return holder.firstElementChild;
}

// Redraws what the commands changed: each handle's new drawing, or nothing.
function applyChanges(svg) {
  const t0 = performance.now();
  for (const [handle, fragment] of Object.entries(svg)) {
    const old = elementOf(handle);
    const fresh = fragment ? parseEntity(fragment) : null;
    if (old && fresh) old.replaceWith(fresh);
    else if (old) old.remove();
    else if (fresh) entities.appendChild(fresh);
    if (fresh) byHandle.set(handle, fresh);
    else byHandle.delete(handle);
  }
  window.linmendTimings.redraw = performance.now() - t0;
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
      history += reply.transcript;
      showTranscript();
      const t0 = performance.now();
      applyChanges(reply.svg || {});
      // Until the frame with the change is painted.
      requestAnimationFrame(() => setTimeout(() => { window.linmendTimings.redrawPainted = performance.now() - t0; }, 0));
      if (!picking || foundAny(reply.transcript)) selection = new Set(reply.selection || []);
      else selection = new Set();
      markSelection();
      noteLm(reply.transcript);
      const last = reply.commands.length ? reply.commands[reply.commands.length - 1] : null;
      if (reply.error) setStatus((last ? last.command + ': ' : '') + reply.error, 'error');
      else if (last) setStatus(last.command + ': ' + last.status, 'ok');
      else setStatus('waiting for an answer', 'ok');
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

async function load() {
  const state = await api('/api/state');
  document.getElementById('drawing-name').textContent = state.drawing;
  folder = state.folder || '';
  document.title = state.drawing + ' - cadhost';
  history = state.transcript;
  showTranscript();
  noteLm(history);
  const t0 = performance.now();
  const svg = await api('/api/drawing');
  const t1 = performance.now();
  entities.innerHTML = svg;
  const t2 = performance.now();
  indexEntities();
  const ext = (lastHeaders.get('X-Linmend-Extents') || '').split(' ').map(Number);
  zoomExtents(ext.length === 4 && ext.every(Number.isFinite) ? { x: ext[0], y: ext[1], width: ext[2], height: ext[3] }
                                                             : null);
  const t3 = performance.now();
  // The first frame with the whole drawing painted.
  await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const t4 = performance.now();
  window.linmendTimings.fullDraw = t4 - t0;
  window.linmendTimings.parts = { fetch: t1 - t0, parse: t2 - t1, extents: t3 - t2, paint: t4 - t3 };
  selection = new Set(state.selection || []);
  markSelection();
  setStatus('ready', 'ok');
}

// --- the mouse: pan, zoom, pick, drag -------------------------------------

let gesture = null;  // {kind: 'pan'|'band'|'drag', ...}
let spaceHeld = false;

function selectionBox() {
  let box = null;
  for (const h of selection) {
    const el = elementOf(h);
    if (!el) continue;
    const r = el.getBoundingClientRect();
    box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top),
                  right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) }
              : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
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
    for (const h of selection) {
      const el = elementOf(h);
      if (!el) continue;
      preview.appendChild(el.cloneNode(true));
      el.classList.add('lifted');
    }
    drawing.classList.add('dragging');
  } else if (e.button === 0) {
    gesture = { kind: 'band', start, shift: e.shiftKey };
  }
});

window.addEventListener('mousemove', (e) => {
  if (!gesture) return;
  const dxPx = e.clientX - gesture.start.clientX, dyPx = e.clientY - gesture.start.clientY;
  if (gesture.kind === 'pan') {
    setView(Object.assign({}, gesture.view, { x: gesture.view.x - dxPx * gesture.perPixel,
                                              y: gesture.view.y - dyPx * gesture.perPixel }));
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
    send(lines.join('\n') + '\n', true);
  }
});

function clearPreview() {
  preview.replaceChildren();
  preview.removeAttribute('transform');
  for (const el of entities.querySelectorAll('.lifted')) el.classList.remove('lifted');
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
