#!/usr/bin/python3
"""MOVE ALL by 500,250 of corpus drawings opens in LibreCAD's dxf2pdf (an
independent viewer), and its plot fitted to the page is the plot of the
original: a piece left behind or moved wrongly widens the extents, shrinks
the fit and tears the drawing apart on the page.

The fit lands the translated drawing a fraction of a pixel away from the
original, so anti-aliased pixels differ; the plots are compared as grids of
inked cells, each inked cell of one having an inked cell at most one cell
away in the other. Skipped when librecad or pdftoppm is not installed.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import SKIPPED, Cases, arguments, corpus_absent, expect, read_drawing, run

ARGS = arguments()
CORPUS = os.path.normpath(os.path.join(ARGS.source, "..", "shared", "corpus"))
WIDTH = 800  # pixels of the plot's longer side; a 10-pixel cell is 1/80 of it
CELL = 10
INK = 200  # grey levels below this are a drawn line
# Drawings with dimensions, hatches, leaders, old polylines, splines, MLINEs.
FILES = ["skymakerolof-dxf/floorplan.dxf", "skymakerolof-dxf/issue42.dxf",
         "netDxf/sample 2000.dxf"]


def plot(dxf):
    """dxf2pdf of the drawing fitted to its page (-a); the PDF's path."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
               XDG_RUNTIME_DIR=os.path.join(ARGS.work, "xdg"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    p = subprocess.run(["librecad", "dxf2pdf", "-a", os.path.basename(dxf)], cwd=os.path.dirname(dxf),
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    pdf = os.path.splitext(dxf)[0] + ".pdf"
    expect(p.returncode == 0 and os.path.isfile(pdf),
           f"dxf2pdf of {dxf} failed ({p.returncode}): {p.stdout.decode(errors='replace')[-300:]}")
    return pdf


def inked_cells(pdf):
    """The cells of the rendered page that hold ink, and the page's size."""
    out = subprocess.run(["pdftoppm", "-r", "3000", "-scale-to", str(WIDTH), "-gray", "-singlefile", pdf],
                         stdout=subprocess.PIPE, check=True, timeout=60).stdout
    magic, w, h, _, px = out.split(None, 4)
    w, h = int(w), int(h)
    px = px[-w * h:]
    cells = set()
    for y in range(h):
        row = px[y * w:(y + 1) * w]
        cells.update((x // CELL, y // CELL) for x in range(w) if row[x] < INK)
    return (w, h), cells


def strays(a, b):
    """Cells of a with no inked cell of b at most one cell away."""
    return [(x, y) for (x, y) in a
            if not any((x + i, y + j) in b for i in (-1, 0, 1) for j in (-1, 0, 1))]


def without_extruded_inserts(src, dst):
    """The drawing less its INSERTs under a non-default extrusion: LibreCAD
    draws those at their OCS position taken as world coordinates, so a
    correct move carries them the wrong way on its page."""
    doc = read_drawing(src)
    msp = doc.modelspace()
    for e in list(msp.query("INSERT")):
        if e.dxf.hasattr("extrusion") and not e.dxf.extrusion.isclose((0, 0, 1)):
            msp.delete_entity(e)
    doc.saveas(dst)


def same_plot(name):
    stem = os.path.join(ARGS.work, os.path.splitext(os.path.basename(name))[0].replace(" ", "_"))
    original = stem + ".dxf"
    without_extruded_inserts(os.path.join(CORPUS, name), original)
    moved = stem + "_moved.dxf"
    status, out, err = run(ARGS.cadhost, ["-c", "MOVE ALL  0,0 500,250", "-o", moved, original])
    expect(status == 0, f"cadhost failed ({status}): {err[-300:]}")
    expect("could not be moved" not in out, f"cadhost left objects behind: {out[-300:]}")
    size_a, a = inked_cells(plot(original))
    size_b, b = inked_cells(plot(moved))
    expect(size_a == size_b, f"page {size_a} became {size_b}")
    expect(len(a) > 50, f"the original's plot is nearly blank ({len(a)} inked cells)")
    lost, new = strays(a, b), strays(b, a)
    expect(not lost and not new,
           f"{len(lost)} of {len(a)} inked cells gone, {len(new)} of {len(b)} new, e.g. {(lost + new)[:5]}")


def main():
    if shutil.which("librecad") is None or shutil.which("pdftoppm") is None:
        print("skipped: librecad or pdftoppm is not installed", flush=True)
        return SKIPPED
    if corpus_absent(CORPUS):
        return SKIPPED
    cases = Cases("librecad")
    for name in FILES:
        cases.check(name, same_plot, name)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
