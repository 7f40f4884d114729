// An entity as SVG markup, as --svg draws it (world units, y negated): the
// hook elements and the highlight are made from it.
'use strict';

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
