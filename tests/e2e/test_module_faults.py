#!/usr/bin/python3
"""End to end: the cases where joining across the gap used to lose geometry
or leave the gap open, each in a drawing made here with ezdxf, run through
build/cadhost with the module loaded and read back with ezdxf.

- a block whose base point lies off its outline, and a mirrored block;
- a line cut into three pieces by a square with a circle inside;
- a straight polyline cut at its last vertex;
- a block that did not move (MOVE by 0,0, along z alone, or an empty MOVE
  right after SELECT picked the block);
- a circle block scaled (2,1), with lines cut on both of its axes.
"""
import os
import sys

import ezdxf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import Cases, arguments, audit_errors, close, expect, modelspace, read_drawing, run

ARGS = arguments()


def square(doc, name, left, right):
    """A block of four LINEs, the square x = left..right, y = -1..1."""
    block = doc.blocks.new(name)
    corners = [(left, -1), (right, -1), (right, 1), (left, 1)]
    for i, p in enumerate(corners):
        block.add_line(p, corners[(i + 1) % 4])
    return block


def moved(name, doc, commands):
    """Saves doc, runs the commands on it (each MOVE names its objects by
    handle) and returns the saved drawing as ezdxf reads it."""
    path = os.path.join(ARGS.work, name + ".dxf")
    doc.saveas(path)
    out = os.path.join(ARGS.work, name + ".out.dxf")
    status, _, err = run(ARGS.cadhost, ["-q", "-l", ARGS.arx, "-c", commands, "-o", out, path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    after = read_drawing(out)
    expect(audit_errors(after) == 0, "ezdxf's audit finds errors in the saved drawing")
    return after


def move_up(ref):
    return f"MOVE H {ref.dxf.handle}  5,0 5,20"


def xy(p):
    return (p[0], p[1])


def one_line(after, keep, start, end):
    """Only the LINE `keep` is left of the cut ones, from start to end."""
    lines = modelspace(after, "LINE")
    expect([e.dxf.handle for e in lines] == [keep.dxf.handle],
           f"LINEs left {[e.dxf.handle for e in lines]}, want [{keep.dxf.handle}]")
    got = (xy(lines[0].dxf.start), xy(lines[0].dxf.end))
    expect(close(got[0], start) and close(got[1], end), f"the LINE runs {got}, want {start}-{end}")


def one_polyline(after, keep, want):
    plines = modelspace(after, "LWPOLYLINE")
    expect([e.dxf.handle for e in plines] == [keep.dxf.handle],
           f"polylines left {[e.dxf.handle for e in plines]}, want [{keep.dxf.handle}]")
    got = [tuple(p) for p in plines[0].get_points("xy")]
    expect(len(got) == len(want) and all(close(g, w) for g, w in zip(got, want)),
           f"vertices {got}, want {want}")


def base_point_off_the_outline():
    """The square lies 1 unit left of its base point: inserted at (5,0) it
    spans x = 2..4, and the piece drawn first runs (10,0)-(4,0)."""
    doc = ezdxf.new("R2000")
    square(doc, "OFFBOX", -3, -1)
    msp = doc.modelspace()
    first = msp.add_line((10, 0), (4, 0))
    msp.add_line((0, 0), (2, 0))
    ref = msp.add_blockref("OFFBOX", (5, 0))
    one_line(moved("off-outline", doc, move_up(ref)), first, (10, 0), (0, 0))


def mirrored_block():
    """A half disc left of its base point, inserted with X scale -1 at (5,0):
    it lies at x = 5.5..6.5, right of the insertion point."""
    doc = ezdxf.new("R2000")
    doc.blocks.new("HALF").add_lwpolyline([(-0.5, -1, 0, 0, 0), (-0.5, 1, 0, 0, 1)], close=True)
    msp = doc.modelspace()
    first = msp.add_line((0, 0), (5.5, 0))
    msp.add_line((6.5, 0), (10, 0))
    ref = msp.add_blockref("HALF", (5, 0), dxfattribs={"xscale": -1})
    one_line(moved("mirrored", doc, move_up(ref)), first, (0, 0), (10, 0))


def polylines_far_from_the_base_point():
    """The square lies 3 units left of its base point (x = 0..2 at (5,0)):
    the insertion point lies inside the second piece, nearer its far end."""
    doc = ezdxf.new("R2000")
    square(doc, "FARBOX", -5, -3)
    msp = doc.modelspace()
    first = msp.add_lwpolyline([(-3, 0), (-1.5, 0), (0, 0)])
    msp.add_lwpolyline([(2, 0), (6, 0)])
    ref = msp.add_blockref("FARBOX", (5, 0))
    one_polyline(moved("far-base", doc, move_up(ref)), first, [(-3, 0), (-1.5, 0), (6, 0)])


def three_pieces(kind, order):
    """A square with a circle inside cut one line into 0..4, 4.5..5.5 and
    6..10; drawn in the given order, they become one entity over 0..10."""
    def run_case():
        doc = ezdxf.new("R2000")
        square(doc, "RINGBOX", -1, 1).add_circle((0, 0), 0.5)
        msp = doc.modelspace()
        pieces = {"near": [(0, 0), (2, 0), (4, 0)], "middle": [(4.5, 0), (5.5, 0)],
                  "far": [(6, 0), (8, 0), (10, 0)]}
        made = []
        for name in order:
            points = pieces[name]
            made.append(msp.add_line(points[0], points[-1]) if kind == "LINE"
                        else msp.add_lwpolyline(points))
        ref = msp.add_blockref("RINGBOX", (5, 0))
        after = moved(f"three-{kind}-{'-'.join(order)}", doc, move_up(ref))
        left = modelspace(after, kind)
        expect(len(left) == 1, f"{len(left)} {kind}s left")
        if kind == "LINE":
            xs = [left[0].dxf.start.x, left[0].dxf.end.x]
        else:
            xs = [p[0] for p in left[0].get_points("xy")]
            expect(all(abs(p[1]) < 1e-9 for p in left[0].get_points("xy")), "a vertex off the line")
        expect(sorted([xs[0], xs[-1]]) == [0, 10], f"ends at x = {xs[0]}, {xs[-1]}")
        steps = [b - a for a, b in zip(xs, xs[1:])]
        expect(all(s > 0 for s in steps) or all(s < 0 for s in steps), f"runs back: x = {xs}")
    return run_case


def straight_polyline_cut_at_its_last_vertex():
    doc = ezdxf.new("R2000")
    square(doc, "SQ", -1, 1)
    msp = doc.modelspace()
    first = msp.add_lwpolyline([(0, 0), (2, 0), (4, 0)])
    msp.add_lwpolyline([(6, 0), (8, 0), (8, 3)])
    ref = msp.add_blockref("SQ", (5, 0))
    one_polyline(moved("straight", doc, move_up(ref)), first, [(0, 0), (2, 0), (8, 0), (8, 3)])


def block_that_did_not_move(name, commands, at):
    """Both pieces stay as they were, and the block where the MOVE left it."""
    def run_case():
        doc = ezdxf.new("R2000")
        square(doc, "SQ", -1, 1)
        msp = doc.modelspace()
        msp.add_line((0, 0), (4, 0))
        msp.add_line((6, 0), (10, 0))
        ref = msp.add_blockref("SQ", (5, 0))
        after = moved("unmoved-" + name, doc, commands(ref.dxf.handle))
        got = sorted((xy(e.dxf.start), xy(e.dxf.end)) for e in modelspace(after, "LINE"))
        expect(got == [((0, 0), (4, 0)), ((6, 0), (10, 0))], f"LINEs {got}")
        (ins,) = modelspace(after, "INSERT")
        expect(close(tuple(ins.dxf.insert), at), f"block at {tuple(ins.dxf.insert)}")
    return run_case


def circle_scaled_two_by_one():
    """A unit circle block scaled (2,1) at (5,0): its outline at the old place
    is the ellipse x = 3..7, y = -1..1, with lines cut on both axes."""
    doc = ezdxf.new("R2000")
    doc.blocks.new("DISC").add_circle((0, 0), 1)
    msp = doc.modelspace()
    across = msp.add_line((0, 0), (3, 0))
    msp.add_line((7, 0), (10, 0))
    up = msp.add_line((5, -5), (5, -1))
    msp.add_line((5, 1), (5, 5))
    ref = msp.add_blockref("DISC", (5, 0), dxfattribs={"xscale": 2, "yscale": 1})
    after = moved("scaled-circle", doc, f"MOVE H {ref.dxf.handle}  5,0 25,0")
    lines = {e.dxf.handle: (xy(e.dxf.start), xy(e.dxf.end)) for e in modelspace(after, "LINE")}
    expect(sorted(lines) == sorted([across.dxf.handle, up.dxf.handle]), f"LINEs left {lines}")
    for handle, want in ((across.dxf.handle, ((0, 0), (10, 0))), (up.dxf.handle, ((5, -5), (5, 5)))):
        got = lines[handle]
        expect(close(got[0], want[0]) and close(got[1], want[1]), f"LINE {handle} runs {got}")


def main():
    cases = Cases("module faults")
    cases.check("base point off the outline", base_point_off_the_outline)
    cases.check("mirrored block", mirrored_block)
    cases.check("polylines far from the base point", polylines_far_from_the_base_point)
    for kind in ("LINE", "LWPOLYLINE"):
        for order in (("near", "middle", "far"), ("near", "far", "middle"),
                      ("middle", "near", "far"), ("far", "middle", "near")):
            cases.check(f"three {kind} pieces, {' '.join(order)}", three_pieces(kind, order))
    cases.check("straight polyline cut at its last vertex", straight_polyline_cut_at_its_last_vertex)
    for name, commands, at in (
            ("zero", lambda h: f"MOVE H {h}  0,0 0,0", (5, 0, 0)),
            ("z-only", lambda h: f"MOVE H {h}  0,0,0 0,0,5", (5, 0, 5)),
            ("select-then-empty", lambda h: f"SELECT H {h} \nMOVE\n", (5, 0, 0))):
        cases.check(f"block that did not move: {name}", block_that_did_not_move(name, commands, at))
    cases.check("circle block scaled (2,1)", circle_scaled_two_by_one)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
