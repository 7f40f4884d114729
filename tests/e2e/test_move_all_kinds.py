#!/usr/bin/python3
"""MOVE ALL over every corpus drawing that ezdxf reads, compared entity by
entity with ezdxf's own translate() of the same entities: every model-space
entity and every block's entity as ezdxf writes it (its tags) must match,
nothing may be left behind but the kinds the host reports it cannot translate
(ACIS bodies, proxies) and what lies on a locked layer, the saved file keeps every byte that is not a moved
coordinate, XData world positions (1011) move too, ezdxf's audit finds no more errors than before, and the plot of
the moved drawing (fitted to its page) is the plot of the original.
"""
import glob
import json
import os
import re
import sys

from ezdxf.lldxf.tags import Tags
from ezdxf.lldxf.tagwriter import TagCollector
from ezdxf.lldxf.types import DXFVertex
from ezdxf.math import Vec3

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import SKIPPED, Cases, arguments, audit_errors, corpus_absent, expect, read_drawing, run, slurp

ARGS = arguments()
CORPUS = os.path.normpath(os.path.join(ARGS.source, "..", "shared", "corpus"))
D = Vec3(500, 250, 0)
# Kinds the host leaves where they are, and says so.
UNMOVABLE = {"3DSOLID", "REGION", "BODY", "SURFACE", "ACAD_PROXY_ENTITY"}


# Kinds the host models itself: their attributes say it all. For the others
# the coordinates in their sub-records (vertices, paths, leaders) count too.
MODELLED = {"LINE", "LWPOLYLINE", "CIRCLE", "ARC", "ELLIPSE", "INSERT", "POINT", "TEXT", "ATTRIB", "MTEXT"}
IGNORED = {"handle", "owner"}  # files without handles get new ones at each read


def coordinate_code(code):
    return 10 <= code <= 37 or 110 <= code <= 137


def xdata_tags(e, version):
    t = TagCollector(dxfversion=version)
    try:
        e.export_dxf(t)
    except AssertionError:
        return []
    codes = [tag.code for tag in t.tags]
    start = codes.index(1001) if 1001 in codes else len(codes)
    return [(tag.code, tag.value) for tag in t.tags[start:]]


def coordinate_tags(e, version):
    """The coordinate tags ezdxf writes for the entity, XData left out."""
    t = TagCollector(dxfversion=version)
    try:
        e.export_dxf(t)
    except AssertionError:  # ezdxf refuses to write a text with a line break it read
        return None
    out = []
    for tag in t.tags:
        if tag.code == 1001:
            break
        if coordinate_code(tag.code):
            out.append((tag.code, tag.value))
    return out


def same_value(a, b):
    if a is None or b is None:
        return a is None and b is None
    if isinstance(a, (int, float)) and isinstance(b, (int, float)) and not isinstance(a, bool):
        return abs(a - b) <= 1e-9 * max(1.0, abs(a))
    if isinstance(a, (tuple, list, Vec3)) and isinstance(b, (tuple, list, Vec3)):
        return len(a) == len(b) and all(same_value(x, y) for x, y in zip(a, b))
    return a == b


def default_of(e, key):
    attr = e.DXFATTRIBS.get(key)
    return None if attr is None else attr.default


ANGLES = {"start_angle", "end_angle", "rotation", "angle", "text_rotation", "horizontal_direction",
          "oblique_angle", "ext_line_rotation"}


def same_angle(a, b):
    d = (a - b) % 360.0
    return min(d, 360.0 - d) <= 1e-9 * max(1.0, abs(a))


def expect_same_entity(want, got, version, where):
    aw = {k: v for k, v in want.dxf.all_existing_dxf_attribs().items() if k not in IGNORED}
    ag = {k: v for k, v in got.dxf.all_existing_dxf_attribs().items() if k not in IGNORED}
    # ezdxf's transform of these copies values over from their sub-records
    # (a multileader's sizes) or rewrites a rotation as a direction (MTEXT).
    rewritten = {"MULTILEADER": set(ag) | set(aw), "MTEXT": {"rotation", "text_direction"}}
    for k in (set(aw) | set(ag)) - rewritten.get(want.dxftype(), set()):
        # ezdxf writes some defaults out after a transform (the normal, say).
        a, b = aw.get(k, default_of(want, k)), ag.get(k, default_of(got, k))
        if k == "align_point" and (a is None or b is None):  # ezdxf may add one at the insertion point
            a, b = a or aw.get("insert"), b or ag.get("insert")
        numbers = isinstance(a, (int, float)) and isinstance(b, (int, float))
        ok = same_angle(a, b) if k in ANGLES and numbers else same_value(a, b)
        expect(ok, f"{where}: {k} is {b}, want {a}")
    xw, xg = xdata_tags(want, version), xdata_tags(got, version)
    expect(len(xw) == len(xg) and all(a[0] == b[0] and same_value(a[1], b[1]) for a, b in zip(xw, xg)),
           f"{where}: XData {xg}, want {xw}")
    if want.dxftype() == "LWPOLYLINE":
        expect(same_value(list(want.get_points()), list(got.get_points())), f"{where}: other vertices")
    if want.dxftype() in MODELLED:
        return
    tw, tg = coordinate_tags(want, version), coordinate_tags(got, version)
    if tw is None or tg is None:
        return
    if want.dxftype() == "ACAD_TABLE":  # ezdxf 0.18 keeps a table as its tags: its insertion point by hand
        tw[:3] = [(c, v + D[i]) for i, (c, v) in enumerate(tw[:3])]
    expect(len(tw) == len(tg), f"{where}: {len(tg)} coordinates, want {len(tw)}")
    for i, (a, b) in enumerate(zip(tw, tg)):
        expect(a[0] == b[0] and same_value(a[1], b[1]), f"{where}: coordinate {i} is {b}, want {a}")


def ocs_displacement(e):
    try:
        return e.ocs().from_wcs(D) - e.ocs().from_wcs(Vec3())
    except AttributeError:  # a kind without a normal
        return D


def manual_translate(e, doc):
    """ezdxf 0.18 cannot translate a few kinds the host moves: their one
    insertion point, or a dimension's points and block, moved by hand."""
    ocs_d = ocs_displacement(e)
    for name in ("insert", "defpoint", "defpoint2", "defpoint3", "defpoint4", "chord_point", "override_center",
                 "jog_point", "leader_point1", "leader_point2"):
        if e.dxf.hasattr(name) and not (e.dxftype().endswith("DIMENSION") and name == "insert"):
            e.dxf.set(name, Vec3(e.dxf.get(name)) + D)
    for name in ("text_midpoint", "defpoint5") + (("insert",) if e.dxftype().endswith("DIMENSION") else ()):
        if e.dxftype().endswith("DIMENSION") and e.dxf.hasattr(name):
            e.dxf.set(name, Vec3(e.dxf.get(name)) + ocs_d)
    block = e.dxf.get("geometry") if e.dxftype().endswith("DIMENSION") else None
    if e.dxftype() == "ACAD_TABLE":
        block = next((v for c, v in tags_of_block_name(e)), None)
    if block and block in doc.blocks:
        for inner in doc.blocks[block]:
            inner.translate(D.x, D.y, D.z)


def tags_of_block_name(table):
    t = TagCollector(dxfversion="AC1015")
    table.export_dxf(t)
    return [(tag.code, tag.value) for tag in t.tags if tag.code == 2][:1]


def translated_by_ezdxf(path, not_moved):
    """The drawing with every model-space entity translated by ezdxf, but
    those the host reported not moved; the kinds ezdxf fails on (found on a
    scratch copy, as a failed translate() may leave an entity half changed)
    moved by hand."""
    scratch = read_drawing(path)
    failing = set()
    for e in scratch.modelspace():
        try:
            e.translate(D.x, D.y, D.z)
        except Exception:
            failing.add(e.dxf.get("handle", ""))
    doc = read_drawing(path)
    for e in doc.modelspace():
        handle = e.dxf.get("handle", "")
        if handle.upper() in not_moved:
            continue
        if handle in failing:
            manual_translate(e, doc)
        else:
            e.translate(D.x, D.y, D.z)
        if e.dxftype() == "INSERT" and e.xdata:  # ezdxf 0.18 leaves a reference's XData positions
            for app, tags in list(e.xdata.data.items()):
                e.xdata.data[app] = Tags(DXFVertex(1011, Vec3(t.value) + D) if t.code == 1011 else t for t in tags)
        if e.dxftype() == "LARGE_RADIAL_DIMENSION" and e.dxf.hasattr("jog_point"):
            e.dxf.jog_point = Vec3(e.dxf.jog_point) + D  # ezdxf 0.18 misspells its name in transform()
        if e.dxftype() == "HATCH":  # ezdxf 0.18 leaves the seed points, OCS points of the hatch
            d = ocs_displacement(e)
            e.seeds = [(x + d.x, y + d.y) for x, y in e.seeds]
    return doc


def expect_only_coordinates_changed(before, after):
    """Tag by tag: a changed value is that of a coordinate group. Handles
    aside: a record without one is given one when it is rewritten."""
    if before.startswith(b"AutoCAD Binary DXF"):
        return

    def pairs(data):
        lines = data.split(b"\n")
        return [(lines[i], lines[i + 1]) for i in range(0, len(lines) - 1, 2) if lines[i].strip() != b"5"]

    pb, pa = pairs(before), pairs(after)
    expect(len(pb) == len(pa), f"{len(pa)} tags, were {len(pb)}")
    for i, (b, a) in enumerate(zip(pb, pa)):
        if b == a:
            continue
        code = int(b[0])
        try:
            if b[0] == a[0] and float(b[1]) == float(a[1]):
                continue  # a value written again (a polyline's vertex run is)
        except ValueError:
            pass
        expect(b[0] == a[0] and (coordinate_code(code) or 1010 <= code <= 1033),
               f"tag {i}: group {code} changed from {b[1]!r} to {a[1]!r}")
        float(a[1])


NUMBER = re.compile(r"-?\d+(?:\.\d+)?(?:e[-+]?\d+)?")


def expect_same_plot(before, after):
    """The same drawing, to the last printed digit's rounding."""
    expect(NUMBER.sub("#", before) == NUMBER.sub("#", after), "the plot of the moved drawing draws other things")
    for a, b in zip(NUMBER.findall(before), NUMBER.findall(after)):
        expect(abs(float(a) - float(b)) <= 2e-3, f"the plot of the moved drawing has {b} for {a}")


def move_all(path):
    name = os.path.relpath(path, CORPUS).replace(os.sep, "_")
    out = os.path.join(ARGS.work, name)
    before = read_drawing(path)
    if not len(before.modelspace()):
        return
    report = out + ".json"
    status, transcript, err = run(ARGS.cadhost, ["-c", f"MOVE ALL  0,0 {D.x},{D.y}", "-o", out, "--report", report,
                                                 "--svg", out + ".svg", path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    # Objects on locked layers stay where they are, as the platform's MOVE
    # leaves them, and are counted in one line after the selection.
    locked_layers = {layer.dxf.name.upper() for layer in before.layers if layer.is_locked()}
    locked = {e.dxf.get("handle", "").upper() for e in before.modelspace()
              if e.dxf.is_supported("layer") and e.dxf.get("layer", "0").upper() in locked_layers}
    if not locked:
        # The plot fits the drawing to its page: moved whole, it draws the same.
        status, _, err = run(ARGS.cadhost, ["--svg", out + ".before.svg", path])
        expect(status == 0, f"plot: exit status {status}: {err.strip()}")
        expect_same_plot(slurp(out + ".before.svg").decode(), slurp(out + ".svg").decode())
    else:
        n = len(locked)
        expect(f"{n} {'was' if n == 1 else 'were'} on a locked layer." in transcript,
               f"no line for the {n} objects on locked layers\n{transcript}")
    with open(report) as f:
        (record,) = json.load(f)["commands"]
    not_moved = {h.upper() for h in record["notMoved"]}
    expect(locked <= not_moved, f"moved on a locked layer: {sorted(locked - not_moved)}")
    kinds = {e.dxftype() for e in before.modelspace()
             if e.dxf.get("handle", "").upper() in not_moved - locked}
    expect(kinds <= UNMOVABLE, f"left behind: {sorted(kinds)}\n{transcript}")
    for h in not_moved - locked:
        expect(f" {h} WAS NOT MOVED: " in transcript.upper(), f"{h} is not in the transcript")
    want = translated_by_ezdxf(path, not_moved)
    got = read_drawing(out)
    version = got.dxfversion
    for block in want.blocks:
        other = got.blocks.get(block.name)
        expect(other is not None, f"block {block.name} is gone")
        ew, eg = list(block), list(other)
        expect([e.dxftype() for e in ew] == [e.dxftype() for e in eg], f"{block.name} holds other entities")
        for i, (a, b) in enumerate(zip(ew, eg)):
            if a.dxftype() == "VIEWPORT":
                continue
            expect_same_entity(a, b, version, f"{block.name} #{i} {a.dxftype()} {a.dxf.get('handle', '')}")
    expect_only_coordinates_changed(slurp(path), slurp(out))
    errors_before, errors_after = audit_errors(before), audit_errors(got)
    if errors_before is not None:
        expect(errors_after is not None and errors_after <= errors_before,
               f"ezdxf's audit: {errors_before} errors before, {errors_after} after")


def module_beside_other_kinds():
    """The module rejoins the road's line when the block's window also takes
    a hatch, a dimension, an old polyline, a spline and a solid; they move."""
    import ezdxf
    doc = ezdxf.readfile(os.path.join(ARGS.source, "examples", "road.dxf"))
    msp = doc.modelspace()
    hatch = msp.add_hatch()
    hatch.paths.add_polyline_path([(3.6, 0.5), (3.9, 0.5), (3.9, 0.9)], is_closed=True)
    # OCS points under the downward normal: world x is their -x.
    msp.add_polyline2d([(-6.1, 0.5), (-6.4, 0.5), (-6.4, 0.9)], dxfattribs={"extrusion": (0, 0, -1)})
    msp.add_spline([(3.6, -0.5), (3.7, -0.9), (3.9, -0.6)])
    msp.add_solid([(6.1, -0.9), (6.4, -0.9), (6.1, -0.5)])
    dim = msp.add_linear_dim(base=(5, 1.6), p1=(4.2, 1.3), p2=(5.8, 1.3),
                             override={"dimtxt": 0.1, "dimasz": 0.05, "dimexe": 0.05, "dimexo": 0.02})
    dim.render()
    path = os.path.join(ARGS.work, "road-and-kinds.dxf")
    doc.saveas(path)
    out = path.replace(".dxf", "-after.dxf")
    script = "MOVE\nW\n3.5,-1.5\n6.5,2.5\n\n5,0\n5,20\n"
    status, transcript, err = run(ARGS.cadhost, ["-l", ARGS.arx, "-c", script, "-o", out, path])
    expect(status == 0, f"exit status {status}: {err.strip()}")
    expect("6 found" in transcript, f"the window took other entities:\n{transcript}")
    got = read_drawing(out)
    lines = [(tuple(e.dxf.start)[:2], tuple(e.dxf.end)[:2]) for e in got.modelspace() if e.dxftype() == "LINE"]
    expect(lines == [((0, 0), (10, 0))], f"the road is {lines}")
    want = read_drawing(path)
    for e in want.modelspace():
        if e.dxftype() in ("HATCH", "POLYLINE", "SPLINE", "SOLID", "DIMENSION"):  # the road's label stays
            e.translate(0, 20, 0)
    road = ("LINE", "INSERT")  # the module's, checked above
    for block in want.blocks:
        keep = (lambda e: e.dxftype() not in road) if block.name.lower() == "*model_space" else (lambda e: True)
        ew, eg = [e for e in block if keep(e)], [e for e in got.blocks.get(block.name) if keep(e)]
        expect([e.dxftype() for e in ew] == [e.dxftype() for e in eg], f"{block.name} holds other entities")
        for i, (a, b) in enumerate(zip(ew, eg)):
            expect_same_entity(a, b, got.dxfversion, f"{block.name} #{i} {a.dxftype()}")
    (ins,) = [e for e in got.modelspace() if e.dxftype() == "INSERT"]
    expect(tuple(ins.dxf.insert)[:2] == (5, 20), f"the block is at {ins.dxf.insert}")


def main():
    cases = Cases("move all kinds")
    cases.check("the module beside other kinds", module_beside_other_kinds)
    if corpus_absent(CORPUS):
        return SKIPPED
    files = sorted(f for f in glob.glob(os.path.join(CORPUS, "**", "*"), recursive=True) if f.lower().endswith(".dxf"))
    for path in files:
        try:
            read_drawing(path)
        except Exception:
            continue  # ezdxf cannot read it: nothing to compare with
        cases.check(os.path.relpath(path, CORPUS), move_all, path)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
