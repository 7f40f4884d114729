#!/usr/bin/python3
"""End to end: the drawings built into the host and the tests are .dxf files
that an independent reader opens strictly, with what their users rely on,
and the ones built in are those files byte for byte."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ezdxf
from e2e_util import Cases, arguments, audit_errors, expect, run, slurp

ARGS = arguments()
NEW = os.path.join(ARGS.source, "host", "dxf", "new_drawing.dxf")
ROAD = os.path.join(ARGS.source, "tests", "dxf", "road.dxf")


def new_drawing_opens_with_its_tables():
    doc = ezdxf.readfile(NEW)
    expect(doc.dxfversion == "AC1015", f"version {doc.dxfversion}")
    expect(audit_errors(doc) == 0, f"audit errors: {audit_errors(doc)}")
    expect("0" in doc.layers, "no layer 0")
    for name in ["ByBlock", "ByLayer", "Continuous"]:
        expect(name in doc.linetypes, f"no linetype {name}")
    expect("Standard" in doc.styles and "Standard" in doc.dimstyles, "no Standard styles")
    expect("ACAD" in doc.appids, "no application ACAD")
    expect({"Model", "Layout1"} <= set(doc.layouts.names()), f"layouts {doc.layouts.names()}")
    expect(len(doc.modelspace()) == 0, "model space is not empty")
    # New objects take handles from 40 on: the template's own (groups 5 and
    # 105 past the HEADER, not those the reader adds) are all below.
    expect(doc.header["$HANDSEED"] == "40", f"$HANDSEED {doc.header['$HANDSEED']}")
    lines = slurp(NEW).decode("ascii").splitlines()
    past_header = lines.index("ENDSEC")
    handles = [int(lines[i + 1], 16) for i in range(past_header + 1, len(lines) - 1, 2)
               if lines[i].strip() in ("5", "105")]
    expect(handles and max(handles) < 0x40, f"handle {max(handles):X} at or above the seed")


def new_drawing_is_what_cadhost_saves_without_a_drawing():
    out = os.path.join(ARGS.work, "new.dxf")
    status, _, err = run(ARGS.cadhost, ["-q", "-o", out])
    expect(status == 0, f"status {status}: {err}")
    expect(slurp(out) == slurp(NEW), "the saved new drawing is not new_drawing.dxf")


def road_opens_with_its_entities():
    doc = ezdxf.readfile(ROAD)
    expect(doc.dxfversion == "AC1015", f"version {doc.dxfversion}")
    expect("BOX" in doc.blocks, "no block BOX")
    kinds = sorted(e.dxftype() for e in doc.modelspace())
    expect(kinds == ["CIRCLE", "INSERT", "LINE", "LINE", "LWPOLYLINE"], f"entities {kinds}")
    insert = doc.modelspace().query("INSERT")[0]
    expect(insert.dxf.name == "BOX", f"INSERT of {insert.dxf.name}")
    circle = doc.modelspace().query("CIRCLE")[0]
    expect(tuple(circle.dxf.extrusion)[2] < 0, "the circle's plane is not flipped")
    bulges = [b for *_, b in doc.modelspace().query("LWPOLYLINE")[0].get_points("xyseb")]
    expect(any(b != 0 for b in bulges), "the polyline has no bulge")


def road_round_trips_through_cadhost():
    out = os.path.join(ARGS.work, "road.dxf")
    status, _, err = run(ARGS.cadhost, ["-q", "-o", out, ROAD])
    expect(status == 0, f"status {status}: {err}")
    expect(slurp(out) == slurp(ROAD), "road.dxf did not come back byte for byte")


cases = Cases("data files")
cases.check("the new-drawing template opens with its tables", new_drawing_opens_with_its_tables)
cases.check("cadhost saves the template as a new drawing", new_drawing_is_what_cadhost_saves_without_a_drawing)
cases.check("the tests' drawing opens with its entities", road_opens_with_its_entities)
cases.check("the tests' drawing round-trips", road_round_trips_through_cadhost)
sys.exit(cases.finish())
