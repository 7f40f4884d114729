// Picking by the page's own grid, as the host picks: a window takes what
// lies wholly inside it, a crossing what has any piece inside or across its
// edge, each piece tested as the host tests it (its tolerance included).
'use strict';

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
