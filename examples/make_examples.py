#!/usr/bin/python3
"""Writes the example drawings and scripts of this folder (run with Debian's
/usr/bin/python3, which has python3-ezdxf).

Each drawing has a block reference at (5,0) whose block is a 2 x 2 square of
LINEs around its base point, so that cut pieces end on its outline at x = 4
and x = 6 (or y = -1 and y = 1). Each script moves the block up by 20 with the
host's MOVE, which lets Linmend close the gap left behind.
"""
import os
import sys

import ezdxf

HERE = os.path.dirname(os.path.abspath(__file__))

# A window around the block's square only: the pieces stick out of it.
MOVE_BLOCK = """MOVE
W
3.5,-1.5
6.5,1.5

5,0
5,20
"""


def new_drawing():
    doc = ezdxf.new("R2000")  # AC1015
    doc.layers.add("ROAD", color=5)
    doc.layers.add("BLOCKS", color=1)
    square = doc.blocks.new("GAPBOX", base_point=(0, 0))
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    for a, b in zip(corners, corners[1:] + corners[:1]):
        square.add_line(a, b, dxfattribs={"layer": "0", "color": 0})  # by block
    return doc


def insert_block(msp):
    return msp.add_blockref("GAPBOX", (5, 0), dxfattribs={"layer": "BLOCKS"})


def save(doc, name, script, comment):
    doc.saveas(os.path.join(HERE, name + ".dxf"))
    with open(os.path.join(HERE, name + ".scr"), "w", newline="\n") as f:
        f.write("".join("; " + line + "\n" for line in comment))
        f.write(script)


def road():
    doc = new_drawing()
    msp = doc.modelspace()
    msp.add_line((0, 0), (4, 0), dxfattribs={"layer": "ROAD"})
    msp.add_line((6, 0), (10, 0), dxfattribs={"layer": "ROAD"})
    insert_block(msp)
    msp.add_text("road", dxfattribs={"insert": (0, -4), "height": 1.0, "layer": "ROAD"})
    save(doc, "road", MOVE_BLOCK,
         ["The road of one MOVE: a LINE from (0,0) to (10,0) was cut around the",
          "block at (5,0). Moving the block up by 20 joins the two pieces again."])


def polyline_pair():
    doc = new_drawing()
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 5), (0, 0), (4, 0)], dxfattribs={"layer": "ROAD"})
    msp.add_lwpolyline([(6, 0), (10, 0), (10, 5)], dxfattribs={"layer": "ROAD"})
    insert_block(msp)
    save(doc, "polyline-pair", MOVE_BLOCK,
         ["Two polyline pieces end on the block's outline; moving the block",
          "splices them into one polyline (0,5) (0,0) (10,0) (10,5)."])


def crossing_lines():
    doc = new_drawing()
    msp = doc.modelspace()
    msp.add_line((0, 0), (4, 0), dxfattribs={"layer": "ROAD"})
    msp.add_line((6, 0), (10, 0), dxfattribs={"layer": "ROAD"})
    msp.add_line((5, -5), (5, -1), dxfattribs={"layer": "ROAD"})
    msp.add_line((5, 1), (5, 5), dxfattribs={"layer": "ROAD"})
    insert_block(msp)
    save(doc, "crossing-lines", MOVE_BLOCK,
         ["Two lines cross where the block sits, each cut around it; moving",
          "the block joins both: (0,0)-(10,0) and (5,-5)-(5,5)."])


def lone_piece():
    doc = new_drawing()
    msp = doc.modelspace()
    msp.add_line((0, 0), (4, 0), dxfattribs={"layer": "ROAD"})
    insert_block(msp)
    save(doc, "lone-piece", MOVE_BLOCK,
         ["A line ends on the block's outline with no partner; moving the block",
          "extends it to the block's old insertion point: (0,0)-(5,0)."])


def main():
    for make in (road, polyline_pair, crossing_lines, lone_piece):
        make()
    return 0


if __name__ == "__main__":
    sys.exit(main())
