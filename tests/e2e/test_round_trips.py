#!/usr/bin/python3
"""End to end over the shared corpus of drawings that real programs wrote.

--mode identity: opened and saved with no command, every file comes back
byte-identical, and each warning of the reader is printed once.
--mode move: after "MOVE ALL" by (1,0), the saved file still reads in ezdxf
with the same entities: in model space, each entity the host models is moved
by exactly (1,0) unless the host reported it as not moved, every block
definition but those that dimensions and tables are drawn through is as it
was, and ezdxf's audit finds no more errors than in the original. The kinds
the host carries as records are compared by test_move_all_kinds.py.
"""
import glob
import json
import os
import sys

from ezdxf.math import Vec3

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import (SKIPPED, Cases, arguments, audit_errors, corpus_absent, expect, read_drawing, run,
                      slurp)

ARGS = arguments()
CORPUS = os.path.normpath(os.path.join(ARGS.source, "..", "shared", "corpus"))
SHIFT = Vec3(1, 0, 0)
IGNORED = {"handle", "owner"}  # files without handles get them from the reader


def corpus_files():
    files = sorted(f for f in glob.glob(os.path.join(CORPUS, "**", "*"), recursive=True)
                   if f.lower().endswith(".dxf"))
    expect(files, f"no drawings in {CORPUS}")
    return files


def label(path):
    return os.path.relpath(path, CORPUS)


def identity(path):
    out = os.path.join(ARGS.work, label(path).replace(os.sep, "_"))
    status, _, err = run(ARGS.cadhost, ["-o", out, path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    expect(slurp(out) == slurp(path), "the saved file differs from its input")
    lines = [l for l in err.splitlines() if l.strip()]
    expect(len(lines) == len(set(lines)), f"a warning is repeated:\n{err}")


def attrs(e):
    return {k: v for k, v in e.dxf.all_existing_dxf_attribs().items() if k not in IGNORED}


def same(a, b, tol=1e-9):
    if isinstance(a, Vec3) or isinstance(b, Vec3):
        return Vec3(a).isclose(Vec3(b), abs_tol=tol * max(1.0, Vec3(a).magnitude))
    if isinstance(a, float) or isinstance(b, float):
        return abs(a - b) <= tol * max(1.0, abs(a))
    return a == b


def ocs_shift(e):
    return e.ocs().from_wcs(SHIFT)


# Which attributes a translation moves, and by what, for the types the host models.
def moved_attribs(e):
    t = e.dxftype()
    if t == "LINE":
        return {"start": SHIFT, "end": SHIFT}
    if t == "POINT":
        return {"location": SHIFT}
    if t in ("ELLIPSE",):
        return {"center": SHIFT}
    if t == "MTEXT":
        return {"insert": SHIFT}
    if t in ("CIRCLE", "ARC"):
        return {"center": ocs_shift(e)}
    if t in ("TEXT", "ATTRIB", "INSERT"):
        d = ocs_shift(e)
        return {"insert": d, "align_point": d}
    if t == "LWPOLYLINE":
        d = ocs_shift(e)
        return {"elevation": d.z} if abs(d.z) > 0 else {}
    return None


ANGLES = {"start_angle", "end_angle", "rotation"}


def same_angle(a, b):
    """Degrees that name one direction: a rewritten record may keep 441.75 as 81.75."""
    d = (a - b) % 360.0
    return min(d, 360.0 - d) <= 1e-9 * max(1.0, abs(a))


def check_moved(b, a, where):
    shifts = moved_attribs(b)
    ab, aa = attrs(b), attrs(a)
    expect(ab.keys() == aa.keys(), f"{where}: attributes {sorted(ab)} became {sorted(aa)}")
    for k, v in ab.items():
        want = v
        if k in shifts:
            want = v + shifts[k]
        ok = same_angle(aa[k], want) if k in ANGLES else same(aa[k], want)
        expect(ok, f"{where}: {k} is {aa[k]}, want {want}")
    if b.dxftype() == "LWPOLYLINE":
        d = ocs_shift(b)
        pb, pa = list(b.get_points("xyseb")), list(a.get_points("xyseb"))
        expect(len(pb) == len(pa), f"{where}: vertex count {len(pb)} became {len(pa)}")
        for i, (vb, va) in enumerate(zip(pb, pa)):
            want = (vb[0] + d.x, vb[1] + d.y) + tuple(vb[2:])
            expect(all(same(x, y) for x, y in zip(va, want)), f"{where}: vertex {i} is {va}")
    if b.dxftype() == "INSERT":
        atb, ata = list(b.attribs), list(a.attribs)
        expect(len(atb) == len(ata), f"{where}: attribute count changed")
        for i, (x, y) in enumerate(zip(atb, ata)):
            check_moved(x, y, f"{where} attribute {i}")


def check_unchanged(b, a, where):
    expect(b.dxftype() == a.dxftype(), f"{where}: {b.dxftype()} became {a.dxftype()}")
    ab, aa = attrs(b), attrs(a)
    expect(ab == aa, f"{where}: changed from {ab} to {aa}")


# ALL selects the entities of the current space, model space; paper-space
# layouts and block definitions stay as they were.
def is_layout(name):
    return name.lower() == "*model_space"



def check_layout(before, after, name, not_moved):
    kb, ka = list(before), list(after)
    expect([e.dxftype() for e in kb] == [e.dxftype() for e in ka],
           f"{name} holds other entities now")
    for i, (b, a) in enumerate(zip(kb, ka)):
        where = f"{name} #{i} {b.dxftype()} {b.dxf.get('handle', '')}"
        # The kinds the host carries as records are compared with ezdxf's
        # own translation by test_move_all_kinds.py.
        if moved_attribs(b) is None and not_moved is not ALL_HANDLES:
            continue
        # The host leaves an entity it cannot move where it is, and says so.
        if moved_attribs(b) is None or b.dxf.get("handle", "").upper() in not_moved:
            check_unchanged(b, a, where)
        else:
            check_moved(b, a, where)


def after_move(path):
    name = label(path).replace(os.sep, "_")
    out = os.path.join(ARGS.work, name)
    report = out + ".json"
    before = read_drawing(path)
    selectable = sum(len(b) for b in before.blocks if is_layout(b.name))
    # An empty selection ends MOVE at once: what follows it would be commands.
    script = "MOVE ALL  0,0 1,0" if selectable else "MOVE ALL "
    status, _, err = run(ARGS.cadhost, ["-c", script, "-o", out, "--report", report, path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    with open(report) as f:
        (record,) = json.load(f)["commands"]
    expect(record["status"] == "completed", f"MOVE {record['status']}")
    if not selectable:
        expect(slurp(out) == slurp(path), "nothing was selected, yet the file changed")
        return
    not_moved = set(record["notMoved"])
    after = read_drawing(out)
    # A dimension's block moves with it (test_move_all_kinds.py checks how).
    drawn = {e.dxf.get("geometry", "").lower() for e in before.modelspace() if e.dxftype().endswith("DIMENSION")}
    for block in before.blocks:
        if block.name.lower() in drawn or block.name.upper().startswith("*T"):
            continue
        other = after.blocks.get(block.name)
        expect(other is not None, f"block {block.name} is gone")
        if is_layout(block.name):
            check_layout(block, other, block.name, not_moved)
        else:
            check_layout(block, other, block.name, ALL_HANDLES)
    errors_before, errors_after = audit_errors(before), audit_errors(after)
    if errors_before is not None:
        expect(errors_after is not None and errors_after <= errors_before,
               f"ezdxf's audit: {errors_before} errors before, {errors_after} after")


class _Everything:
    def __contains__(self, item):
        return True


ALL_HANDLES = _Everything()  # in a block definition nothing moves


def main():
    check = {"identity": identity, "move": after_move}[ARGS.mode]
    if corpus_absent(CORPUS):
        return SKIPPED
    cases = Cases(f"corpus {ARGS.mode}")
    for path in corpus_files():
        cases.check(label(path), check, path)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
