#!/usr/bin/python3
"""End to end: the road of one MOVE where real drawings differ from the
fixtures: locked, off and frozen layers, layer names in any letter case, a
current UCS other than the world, and MOVE typed with prefixes or its alias.
Drawings are made with ezdxf, run through build/cadhost with the module
loaded, and read back with ezdxf."""
import json
import math
import os
import sys

import ezdxf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import Cases, arguments, audit_errors, close, expect, modelspace, read_drawing, run

ARGS = arguments()

# Frozen is bit 1 of a LAYER record's flags, locked bit 4.
FROZEN, LOCKED = 1, 4

# The host's MOVE of the block at (5,0) up by 20, in whatever UCS is current.
MOVE_BLOCK = "MOVE\nW\n3.5,-1.5\n6.5,1.5\n\n5,0\n5,20\n"


def new_drawing(layer_flags=None):
    """A release-2000 drawing with the layers ROAD, BLOCKS and TITLE and the
    block GAPBOX, a 2 x 2 square of LINEs around its base point. layer_flags
    maps a layer name to its group-70 flags."""
    doc = ezdxf.new("R2000")
    for name, colour in (("ROAD", 5), ("BLOCKS", 1), ("TITLE", 3)):
        layer = doc.layers.add(name, color=colour)
        layer.dxf.flags = (layer_flags or {}).get(name, 0)
    square = doc.blocks.new("GAPBOX", base_point=(0, 0))
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    for a, b in zip(corners, corners[1:] + corners[:1]):
        square.add_line(a, b, dxfattribs={"layer": "0", "color": 0})
    title = doc.blocks.new("TITLEBLOCK", base_point=(0, 0))
    title.add_line((0, 0), (20, 0))
    return doc


def add_road(msp, origin=(0, 0), angle=0.0, layers=("ROAD", "ROAD")):
    """The road cut around a GAPBOX: pieces from 0 to 4 and from 6 to 10 along
    a line through `origin` at `angle` degrees, the block at 5 turned with it."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))

    def at(t):
        return (origin[0] + t * c, origin[1] + t * s)

    first = msp.add_line(at(0), at(4), dxfattribs={"layer": layers[0]})
    second = msp.add_line(at(6), at(10), dxfattribs={"layer": layers[1]})
    block = msp.add_blockref("GAPBOX", at(5), dxfattribs={"layer": "BLOCKS", "rotation": angle})
    return first.dxf.handle, second.dxf.handle, block.dxf.handle


def lines(doc):
    return {e.dxf.handle: ((e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y))
            for e in modelspace(doc, "LINE")}


def same_segment(seg, a, b):
    return (close(seg[0], a, 1e-7) and close(seg[1], b, 1e-7)) or \
        (close(seg[0], b, 1e-7) and close(seg[1], a, 1e-7))


def insert_of(doc, handle):
    (ins,) = [e for e in modelspace(doc, "INSERT") if e.dxf.handle == handle]
    return (ins.dxf.insert.x, ins.dxf.insert.y)


class Run:
    """cadhost on a drawing with a script: the saved drawing and the report."""

    def __init__(self, name, doc, script):
        work = os.path.join(ARGS.work, name)
        os.makedirs(work, exist_ok=True)
        drawing = os.path.join(work, "before.dxf")
        doc.saveas(drawing)
        self.out = os.path.join(work, "after.dxf")
        report = os.path.join(work, "report.json")
        scr = os.path.join(work, "run.scr")
        with open(scr, "w") as f:
            f.write(script)
        self.status, self.stdout, self.stderr = run(ARGS.cadhost, [
            "-l", ARGS.arx, "-s", scr, "-o", self.out, "--report", report, drawing])
        expect(self.status == 0, f"exit status {self.status}, stderr: {self.stderr.strip()}")
        self.doc = read_drawing(self.out)
        with open(report) as f:
            self.report = json.load(f)
        expect(audit_errors(self.doc) == 0, "ezdxf's audit finds errors in the saved drawing")

    def moves(self):
        return [r for r in self.report["commands"] if r["command"].upper().lstrip("_.") in ("MOVE", "M")]


def expect_closed(r, first, second, a, b):
    got = lines(r.doc)
    expect(second not in got, f"the second piece {second} is still there: {got}")
    expect(first in got and same_segment(got[first], a, b), f"the first piece is {got.get(first)}")


def expect_cut(r, first, second, before):
    got = lines(r.doc)
    for h in (first, second):
        expect(h in got and same_segment(got[h], *before[h]), f"piece {h} is {got.get(h)}, was {before[h]}")


def locked_title_block_first():
    """A title block on a locked layer, first in handle order, neither stops
    the snapshot (the road closes) nor cuts the previous selection set short.
    The road's pieces are on "road" and "ROAD": one layer."""
    doc = new_drawing({"TITLE": LOCKED})
    msp = doc.modelspace()
    title = msp.add_blockref("TITLEBLOCK", (100, 100), dxfattribs={"layer": "TITLE"}).dxf.handle
    first, second, block = add_road(msp, layers=("road", "ROAD"))
    note = msp.add_text("note", dxfattribs={"insert": (50, 50), "layer": "ROAD"}).dxf.handle
    # The previous set at MOVE start holds the locked title block first and
    # the text; MOVE's "P" then finds the text (the title block cannot carry
    # the tag), and the second MOVE moves the road's block.
    script = (f"SELECT\nH\n{title}\nH\n{note}\n\n"
              "MOVE\nP\n\n0,0\n1,0\n" + MOVE_BLOCK)
    r = Run("locked-title", doc, script)
    expect(title < first, "the title block is not first in handle order")
    expect_closed(r, first, second, (0, 0), (10, 0))
    expect(close(insert_of(r.doc, block), (5, 20)), f"block at {insert_of(r.doc, block)}")
    expect(close(insert_of(r.doc, title), (100, 100)), "the locked title block moved")
    (text,) = modelspace(r.doc, "TEXT")
    expect(close((text.dxf.insert.x, text.dxf.insert.y), (51, 50)), f"text at {text.dxf.insert}")
    # The first MOVE moved the text and gave the road's block its record;
    # the title block, on its locked layer, was left alone.
    first_move = r.moves()[0]
    expect(sorted(first_move["modified"]) == sorted([note, block]),
           f"the first MOVE modified {first_move['modified']}, want {note} and {block}")
    expect(not any(e.has_xdata("TarvixLinmendPreviousSelectionSet") for e in r.doc.modelspace()),
           "a previous-selection tag was saved")


def block_on_locked_layer():
    """The road's block on a locked layer is not moved, MOVE says so, the
    report lists it as not moved, and its road stays cut."""
    doc = new_drawing({"BLOCKS": LOCKED})
    first, second, block = add_road(doc.modelspace())
    before = lines(doc)
    # With nothing left to move, MOVE ends after the selection, as on an
    # empty one: the script gives no points.
    r = Run("locked-block", doc, "MOVE\nW\n3.5,-1.5\n6.5,1.5\n\n")
    expect("1 found\nSelect objects: \n1 was on a locked layer.\n" in r.stdout, f"transcript:\n{r.stdout}")
    expect(close(insert_of(r.doc, block), (5, 0)), f"block at {insert_of(r.doc, block)}")
    expect_cut(r, first, second, before)
    (move,) = r.moves()
    expect(move["notMoved"] == [block], f"notMoved {move['notMoved']}")
    expect(move["modified"] == [], f"modified {move['modified']}")


def pieces_on_hidden_or_locked_layers():
    """Pieces on a frozen or an off layer are not selected, pieces on a
    locked one cannot be written: each road stays cut, the block moves."""
    for name, flags, colour in (("frozen", FROZEN, 5), ("off", 0, -5), ("locked", LOCKED, 5)):
        doc = new_drawing({"ROAD": flags})
        doc.layers.get("ROAD").dxf.color = colour
        first, second, block = add_road(doc.modelspace())
        before = lines(doc)
        r = Run("road-" + name, doc, MOVE_BLOCK)
        expect(close(insert_of(r.doc, block), (5, 20)), f"{name}: block at {insert_of(r.doc, block)}")
        expect_cut(r, first, second, before)
        layer = r.doc.layers.get("ROAD")
        expect(layer.dxf.flags == flags and layer.dxf.color == colour,
               f"{name}: the layer record came back as flags {layer.dxf.flags}, colour {layer.dxf.color}")


# The UCS of the next two cases: origin (30,40), turned 30 degrees about Z.
UCS_ORIGIN = (30.0, 40.0)
UCS_ANGLE = 30.0


def ucs_point(x, y):
    c, s = math.cos(math.radians(UCS_ANGLE)), math.sin(math.radians(UCS_ANGLE))
    return (UCS_ORIGIN[0] + x * c - y * s, UCS_ORIGIN[1] + x * s + y * c)


def ucs_road(saved_with_ucs):
    doc = new_drawing()
    first, second, block = add_road(doc.modelspace(), UCS_ORIGIN, UCS_ANGLE)
    if saved_with_ucs:
        c, s = math.cos(math.radians(UCS_ANGLE)), math.sin(math.radians(UCS_ANGLE))
        doc.header["$UCSORG"] = (UCS_ORIGIN[0], UCS_ORIGIN[1], 0.0)
        doc.header["$UCSXDIR"] = (c, s, 0.0)
        doc.header["$UCSYDIR"] = (-s, c, 0.0)
    return doc, first, second, block


def expect_ucs_road_closed(r, first, second, block):
    want = ucs_point(5, 20)
    expect(close(insert_of(r.doc, block), want, 1e-7), f"block at {insert_of(r.doc, block)}, want {want}")
    expect_closed(r, first, second, ucs_point(0, 0), ucs_point(10, 0))
    # The UCS is the drawing's current one when it is saved.
    org = r.doc.header.get("$UCSORG", (0, 0, 0))
    xdir = r.doc.header.get("$UCSXDIR", (1, 0, 0))
    c, s = math.cos(math.radians(UCS_ANGLE)), math.sin(math.radians(UCS_ANGLE))
    expect(close(org[:2], UCS_ORIGIN, 1e-7) and close(xdir[:2], (c, s), 1e-7),
           f"saved UCS origin {org}, x axis {xdir}")


def move_under_saved_ucs():
    """The drawing was saved with the UCS current: the MOVE's answers are UCS
    points, the block lands 20 along the UCS's Y axis and the road closes."""
    doc, first, second, block = ucs_road(True)
    r = Run("saved-ucs", doc, MOVE_BLOCK)
    expect_ucs_road_closed(r, first, second, block)


def move_after_ucs_command():
    """The same road in a drawing saved in the world UCS, the UCS set by the
    script; the saved drawing keeps the new UCS."""
    doc, first, second, block = ucs_road(False)
    script = f"UCS\nO\n{UCS_ORIGIN[0]},{UCS_ORIGIN[1]}\nUCS\nZ\n{UCS_ANGLE}\n" + MOVE_BLOCK
    r = Run("ucs-command", doc, script)
    expect_ucs_road_closed(r, first, second, block)


def move_typed_any_way():
    """MOVE typed with the language and built-in prefixes or as its alias
    reaches the module as MOVE: each road closes."""
    for typed in ("_MOVE", "_.move", "._MOVE", "M", "m"):
        doc = new_drawing()
        first, second, block = add_road(doc.modelspace())
        r = Run("typed-" + typed.replace(".", "dot"), doc, MOVE_BLOCK.replace("MOVE", typed, 1))
        expect(f"Command: {typed}\n" in r.stdout, f"{typed}: transcript:\n{r.stdout}")
        expect_closed(r, first, second, (0, 0), (10, 0))


def main():
    cases = Cases("host fidelity")
    for name, fn in [("a locked title block first in handle order", locked_title_block_first),
                     ("a block on a locked layer", block_on_locked_layer),
                     ("pieces on frozen, off and locked layers", pieces_on_hidden_or_locked_layers),
                     ("a MOVE under the UCS the drawing was saved with", move_under_saved_ucs),
                     ("a MOVE after UCS O and UCS Z in the script", move_after_ucs_command),
                     ("MOVE typed with prefixes and as M", move_typed_any_way)]:
        cases.check(name, fn)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
