#!/usr/bin/python3
"""A user's MOVEs of block references, with the module loaded.

Over the shared corpus, for every drawing with block references in model
space: each reference moved by its handle, the same with rejoining switched
off, a SELECT followed by MOVE P, and a cancelled MOVE. Each run exits with 0,
the saved drawing reads in ezdxf with no more audit errors than before, every
moved reference sits 10,10 further on, and every record the report does not
name keeps its bytes (ASCII files; the APPID table gains the module's two
entries and the header its handle seed). With rejoining off, or when no
line ran through a block, no LINE or LWPOLYLINE is touched.

Then two drawings built here, whose lines were cut around the blocks: the
joined pieces are checked point by point.
"""
import json
import math
import os
import sys

import ezdxf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import Cases, arguments, audit_errors, close, corpus_absent, expect, read_drawing, run

ARGS = arguments()
CORPUS = os.path.normpath(os.path.join(ARGS.source, "..", "shared", "corpus"))
SHIFT = (10.0, 10.0)
MOST_MOVED = 8  # references moved per drawing, one MOVE each


def records(path):
    """The records of an ASCII DXF file by handle, as raw group lines; None
    for a binary file. Section markers are left out, so the header (which
    carries $HANDSEED under group 5) is not taken for a record."""
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"AutoCAD Binary DXF"):
        return None
    lines = data.split(b"\n")
    pairs = [(lines[k].strip(), lines[k + 1].rstrip(b"\r")) for k in range(0, len(lines) - 1, 2)]
    out, group, handle = {}, [], None

    def keep():
        if group and handle and group[0][1].strip() not in (b"SECTION", b"ENDSEC", b"EOF"):
            out[handle] = group

    for code, value in pairs:
        if code == b"0":
            keep()
            group, handle = [], None
        group.append((code, value))
        if code in (b"5", b"105") and handle is None:
            handle = value.strip().upper().decode("ascii", "replace")
    keep()
    return out


def appid_table(recs):
    """Handles of the APPID table's head record, which gains the module's entries."""
    return {h for h, g in recs.items()
            if g[0][1].strip() == b"TABLE" and (b"2", b"APPID") in [(c, v.strip()) for c, v in g]}


def insert_point(e):
    return e.ocs().to_wcs(e.dxf.insert)


def scripts(handles):
    moves = "".join(f"MOVE H {h}  0,0 {SHIFT[0]},{SHIFT[1]}\n" for h in handles)
    return {
        "each by handle": (moves, handles, "completed"),
        "rejoining off": ("LM\n" + moves, handles, "completed"),
        "select, then P": (f"SELECT H {handles[0]} \nMOVE P  0,0 {SHIFT[0]},{SHIFT[1]}\n",
                           handles[:1], "completed"),
        "cancelled": (f"MOVE H {handles[0]}  0,0 ^C\n", [], "cancelled"),
    }


def trial(path, before, name, script, moved, last_status):
    stem = os.path.join(ARGS.work, os.path.relpath(path, CORPUS).replace(os.sep, "_") + "."
                        + name.replace(" ", "_").replace(",", ""))
    with open(stem + ".scr", "w") as f:
        f.write(script)
    out, report = stem + ".dxf", stem + ".json"
    status, _, err = run(ARGS.cadhost, ["-q", "-l", ARGS.arx, "-s", stem + ".scr", "-o", out,
                                        "--report", report, path], timeout=600)
    expect(status == 0, f"exit status {status}: {err.strip()}")
    with open(report) as f:
        commands = json.load(f)["commands"]
    expect(commands[-1]["status"] == last_status, f"last command {commands[-1]['status']}")
    touched, not_moved, erased = set(), set(), set()
    for c in commands:
        for key in ("modified", "erased", "added"):
            touched |= {h.upper() for h in c[key]}
        not_moved |= {h.upper() for h in c["notMoved"]}
        erased |= {h.upper() for h in c["erased"]}
    after = read_drawing(out)
    errors_before, errors_after = audit_errors(before), audit_errors(after)
    if errors_before is not None:
        expect(errors_after is not None and errors_after <= errors_before,
               f"ezdxf's audit: {errors_before} errors before, {errors_after} after")
    for e in before.modelspace():
        h = e.dxf.get("handle", "").upper()
        if e.dxftype() in ("LINE", "LWPOLYLINE"):
            # No corpus line runs through a block's outline, so none is joined.
            expect(h not in touched, f"{e.dxftype()} {h} was changed")
        if e.dxftype() != "INSERT":
            continue
        a = after.entitydb.get(h)
        expect(a is not None, f"INSERT {h} is gone")
        want = insert_point(e)
        if h in moved and h not in not_moved:
            want = want + ezdxf.math.Vec3(SHIFT[0], SHIFT[1], 0)
        expect(insert_point(a).isclose(want, abs_tol=1e-9 * max(1.0, want.magnitude)),
               f"INSERT {h} at {insert_point(a)}, want {want}")
    expect(not erased, f"erased {sorted(erased)}")
    recs_before = records(path)
    if recs_before is None:
        return
    recs_after = records(out)
    table = appid_table(recs_before)
    changed = [h for h, g in recs_before.items()
               if h not in touched and h not in table and recs_after.get(h) != g]
    expect(not changed, f"records changed without being reported: {changed[:10]}")


def corpus_cases(cases):
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(CORPUS) for f in fs
                   if f.lower().endswith(".dxf"))
    expect(files, f"no drawings in {CORPUS}")
    for path in files:
        try:
            before = read_drawing(path)
        except Exception:
            continue  # the identity and MOVE ALL runs judge files ezdxf cannot read
        handles = [e.dxf.handle.upper() for e in before.modelspace()
                   if e.dxftype() == "INSERT" and e.dxf.hasattr("handle")][:MOST_MOVED]
        if not handles:
            continue
        for name, (script, moved, last) in scripts(handles).items():
            cases.check(f"{os.path.relpath(path, CORPUS)}: {name}", trial, path, before, name,
                        script, set(moved), last)


def square(doc, name):
    block = doc.blocks.new(name)
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    for i, p in enumerate(corners):
        block.add_line(p, corners[(i + 1) % 4])


def two_blocks_on_one_line():
    """A line cut into three pieces around two squares; both squares moved in
    one MOVE: the first piece grows over both gaps, the others are erased."""
    doc = ezdxf.new("R2000")
    square(doc, "SQ")
    msp = doc.modelspace()
    first = msp.add_line((0, 0), (4, 0))
    middle = msp.add_line((6, 0), (14, 0))
    last = msp.add_line((16, 0), (20, 0))
    a = msp.add_blockref("SQ", (5, 0))
    b = msp.add_blockref("SQ", (15, 0))
    path = os.path.join(ARGS.work, "two-blocks.dxf")
    doc.saveas(path)
    out = path + ".out.dxf"
    status, _, err = run(ARGS.cadhost, ["-q", "-l", ARGS.arx, "-c",
                                        f"MOVE H {a.dxf.handle} H {b.dxf.handle}  0,0 0,30",
                                        "-o", out, path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    after = read_drawing(out)
    lines = [e for e in after.modelspace() if e.dxftype() == "LINE"]
    expect([e.dxf.handle for e in lines] == [first.dxf.handle],
           f"lines left: {[e.dxf.handle for e in lines]}, want only {first.dxf.handle}")
    expect(close(lines[0].dxf.start, (0, 0, 0)) and close(lines[0].dxf.end, (20, 0, 0)),
           f"the line runs {lines[0].dxf.start} to {lines[0].dxf.end}")
    for gone in (middle, last):
        expect(after.entitydb.get(gone.dxf.handle) is None, f"{gone.dxf.handle} is still there")


def polylines_around_a_turned_ring():
    """Polyline pieces cut at a circle of a block turned by 45 degrees and
    scaled 2, along a direction of 30 degrees: joined into the first piece,
    its far vertices then the second's, the gap vertices dropped."""
    doc = ezdxf.new("R2000")
    doc.blocks.new("RING").add_circle((0, 0), 1)
    c = (50.0, 50.0)
    u = (math.cos(math.radians(30)), math.sin(math.radians(30)))

    def along(t):
        return (c[0] + u[0] * t, c[1] + u[1] * t)

    msp = doc.modelspace()
    first_points = [(along(-10)[0], along(-10)[1] + 5), along(-10), along(-2)]
    second_points = [along(2), along(10), (along(10)[0] + 3, along(10)[1] - 4)]
    first = msp.add_lwpolyline(first_points)
    second = msp.add_lwpolyline(second_points)
    ring = msp.add_blockref("RING", c, dxfattribs={"xscale": 2, "yscale": 2, "zscale": 2,
                                                   "rotation": 45})
    path = os.path.join(ARGS.work, "ring.dxf")
    doc.saveas(path)
    out = path + ".out.dxf"
    status, _, err = run(ARGS.cadhost, ["-q", "-l", ARGS.arx, "-c",
                                        f".move H {ring.dxf.handle}  0,0 0,-40", "-o", out, path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    after = read_drawing(out)
    plines = [e for e in after.modelspace() if e.dxftype() == "LWPOLYLINE"]
    expect([e.dxf.handle for e in plines] == [first.dxf.handle],
           f"polylines left: {[e.dxf.handle for e in plines]}")
    got = [p[:2] for p in plines[0].get_points("xy")]
    want = first_points[:2] + second_points[1:]
    expect(len(got) == len(want) and all(close(g, w) for g, w in zip(got, want)),
           f"vertices {got}, want {want}")
    expect(after.entitydb.get(second.dxf.handle) is None, "the second piece is still there")


def main():
    cases = Cases("block moves")
    if not corpus_absent(CORPUS):
        corpus_cases(cases)
    cases.check("two blocks on one line", two_blocks_on_one_line)
    cases.check("polylines around a turned ring", polylines_around_a_turned_ring)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
