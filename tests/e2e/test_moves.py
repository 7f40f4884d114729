#!/usr/bin/python3
"""End to end: MOVEs of a block in a cut line, run by build/cadhost with the
module loaded, checked in the saved drawing read back by ezdxf."""
import json
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import (Cases, arguments, audit_errors, by_handle, close, expect, modelspace,
                      read_drawing, run)

ARGS = arguments()
EXAMPLES = os.path.join(ARGS.source, "examples")
MOVE_BLOCK = open(os.path.join(EXAMPLES, "road.scr")).read()


def example(name):
    return os.path.join(EXAMPLES, name + ".dxf")


def lines(doc):
    return [((e.dxf.start.x, e.dxf.start.y), (e.dxf.end.x, e.dxf.end.y))
            for e in modelspace(doc, "LINE")]


def same_segment(seg, a, b):
    return (close(seg[0], a) and close(seg[1], b)) or (close(seg[0], b) and close(seg[1], a))


def line_handles(doc):
    return [e.dxf.handle for e in modelspace(doc, "LINE")]


def insert_at(doc):
    (ins,) = modelspace(doc, "INSERT")
    return (ins.dxf.insert.x, ins.dxf.insert.y)


class Run:
    """One cadhost run on a drawing with a script; the saved drawing, SVG and
    report, and the drawing as it was before."""

    def __init__(self, name, drawing, script, before=None):
        self.name = name
        work = os.path.join(ARGS.work, name)
        os.makedirs(work, exist_ok=True)
        self.out = os.path.join(work, "after.dxf")
        self.svg = os.path.join(work, "after.svg")
        self.report_path = os.path.join(work, "report.json")
        scr = os.path.join(work, "run.scr")
        with open(scr, "w") as f:
            f.write(script)
        self.status, self.stdout, self.stderr = run(ARGS.cadhost, [
            "-l", ARGS.arx, "-s", scr, "-o", self.out, "--svg", self.svg,
            "--report", self.report_path, drawing])
        expect(self.status == 0, f"exit status {self.status}, stderr: {self.stderr.strip()}")
        self.before = read_drawing(drawing)
        self.doc = read_drawing(self.out)
        with open(self.report_path) as f:
            self.report = json.load(f)
        expect(audit_errors(self.doc) == 0, "ezdxf's audit finds errors in the saved drawing")

    def moves(self):
        return [r for r in self.report["commands"] if r["command"].upper() == "MOVE"]


def road_of_one_move():
    r = Run("road", example("road"), MOVE_BLOCK)
    first, second = line_handles(r.before)
    expect(line_handles(r.doc) == [first], f"LINEs left: {line_handles(r.doc)}, want [{first}]")
    expect(same_segment(lines(r.doc)[0], (0, 0), (10, 0)), f"the LINE is {lines(r.doc)[0]}")
    expect(close(insert_at(r.doc), (5, 20)), f"block at {insert_at(r.doc)}")
    expect(by_handle(r.doc, second) is None, f"the second piece {second} is still there")
    (move,) = r.moves()
    expect(move["status"] == "completed", f"status {move['status']}")
    expect(first in move["modified"], f"report modified {move['modified']} lacks {first}")
    expect(move["erased"] == [second], f"report erased {move['erased']}, want [{second}]")
    # The transcript: the host's prompts with the script's answers, in order.
    want = ["Command: MOVE", "Select objects: W", "Specify first corner: 3.5,-1.5",
            "Specify opposite corner: 6.5,1.5", "1 found", "Select objects: ",
            "Specify base point or [Displacement] <Displacement>: 5,0",
            "Specify second point or <use first point as displacement>: 5,20"]
    got = r.stdout.splitlines()
    at = 0
    for line in want:
        expect(line in got[at:], f"transcript lacks {line!r} after line {at}:\n{r.stdout}")
        at = got.index(line, at) + 1
    expect("LINMEND v1.0" in r.stdout, "the module's load message is not in the transcript")
    check_road_svg(r.svg)


def check_road_svg(path):
    """The road's plot: one blue LINE (layer ROAD), four red block lines (by
    block, the reference on layer BLOCKS), above it with y up, and its text."""
    svg = ET.parse(path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    paths = svg.iter(ns + "path")
    strokes = {}
    ys = {}
    for p in paths:
        strokes.setdefault(p.get("stroke"), 0)
        strokes[p.get("stroke")] += 1
        numbers = [float(v) for v in p.get("d").replace("M", " ").replace("L", " ").split()]
        ys.setdefault(p.get("stroke"), []).extend(numbers[1::2])
    expect(strokes == {"#0000FF": 1, "#FF0000": 4}, f"path colours {strokes}")
    # SVG's y grows downwards: the block, moved up, has the smaller y.
    expect(max(ys["#FF0000"]) < min(ys["#0000FF"]), "the block is not drawn above the road")
    texts = [t.text for t in svg.iter(ns + "text")]
    expect(texts == ["road"], f"texts {texts}")


def polyline_pair():
    r = Run("polyline-pair", example("polyline-pair"), MOVE_BLOCK)
    before = modelspace(r.before, "LWPOLYLINE")
    after = modelspace(r.doc, "LWPOLYLINE")
    expect(len(after) == 1, f"{len(after)} polylines left")
    expect(after[0].dxf.handle == before[0].dxf.handle, "the first piece did not survive")
    points = [tuple(p) for p in after[0].get_points("xy")]
    want = [(0, 5), (0, 0), (10, 0), (10, 5)]
    expect(len(points) == 4 and all(close(a, b) for a, b in zip(points, want)),
           f"vertices {points}, want {want}")


def crossing_lines():
    r = Run("crossing-lines", example("crossing-lines"), MOVE_BLOCK)
    got = lines(r.doc)
    expect(len(got) == 2, f"LINEs {got}")
    expect(any(same_segment(s, (0, 0), (10, 0)) for s in got), f"no (0,0)-(10,0) in {got}")
    expect(any(same_segment(s, (5, -5), (5, 5)) for s in got), f"no (5,-5)-(5,5) in {got}")


def lone_piece():
    r = Run("lone-piece", example("lone-piece"), MOVE_BLOCK)
    got = lines(r.doc)
    expect(len(got) == 1 and same_segment(got[0], (0, 0), (5, 0)), f"LINEs {got}")


def rejoin_off():
    r = Run("lm-off", example("road"), "LM\n" + MOVE_BLOCK)
    expect(lines(r.doc) == lines(r.before), f"LINEs changed: {lines(r.doc)}")
    expect(close(insert_at(r.doc), (5, 20)), f"block at {insert_at(r.doc)}")
    lm = r.report["commands"][0]
    expect(lm["command"] == "LM" and lm["messages"] ==
           ["\nLinmending for lines & lightweight plines is OFF!"],
           f"LM record {lm}")
    (move,) = r.moves()
    expect(move["erased"] == [], f"erased {move['erased']}")


def cancelled_move():
    script = "MOVE\nW\n3.5,-1.5\n6.5,1.5\n\n5,0\n^C\n"
    r = Run("cancelled", example("road"), script)
    expect(lines(r.doc) == lines(r.before), f"LINEs changed: {lines(r.doc)}")
    expect(close(insert_at(r.doc), (5, 0)), f"block at {insert_at(r.doc)}")
    (move,) = r.moves()
    expect(move["status"] == "cancelled", f"status {move['status']}")
    expect("*Cancel*" in r.stdout, "the transcript does not show the cancel")


def previous_selection_survives():
    before = read_drawing(example("road"))
    (text,) = modelspace(before, "TEXT")
    (ins,) = modelspace(before, "INSERT")
    script = (f"MOVE\nH\n{ins.dxf.handle}\nH\n{text.dxf.handle}\n\n0,0\n0,20\n"
              "MOVE\nP\n\n0,0\n1,0\n")
    r = Run("previous", example("road"), script)
    expect(close(insert_at(r.doc), (6, 20)), f"block at {insert_at(r.doc)}")
    (t,) = modelspace(r.doc, "TEXT")
    expect(close((t.dxf.insert.x, t.dxf.insert.y), (1, 16)), f"text at {t.dxf.insert}")
    got = lines(r.doc)
    expect(len(got) == 1 and same_segment(got[0], (0, 0), (10, 0)), f"LINEs {got}")
    second = r.moves()[1]
    expect(sorted(second["modified"]) == sorted([ins.dxf.handle, text.dxf.handle]),
           f"second MOVE modified {second['modified']}")
    expect("2 found" in r.stdout.split("Select objects: P")[1], "P did not find 2")
    expect(not any(e.has_xdata("TarvixLinmendPreviousSelectionSet") for e in r.doc.modelspace()),
           "the previous-selection tag was saved")


def script_from_standard_input():
    out = os.path.join(ARGS.work, "stdin.dxf")
    status, stdout, err = run(ARGS.cadhost, ["-l", ARGS.arx, "-s", "-", "-o", out,
                                             example("road")], stdin=MOVE_BLOCK.encode())
    expect(status == 0, f"exit status {status}: {err}")
    got = lines(read_drawing(out))
    expect(len(got) == 1 and same_segment(got[0], (0, 0), (10, 0)), f"LINEs {got}")


def interactive_at_a_terminal():
    """No -s or -c and a terminal on standard input: "Command: " prompts, one
    line at a time, until QUIT; the saved drawing has the MOVE."""
    import pty
    import select
    import time
    out = os.path.join(ARGS.work, "interactive.dxf")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(ARGS.cadhost, [ARGS.cadhost, "-l", ARGS.arx, "-o", out, example("road")])
    shown = b""

    def read_until(marker, start, seconds=30):
        """Reads what cadhost shows until marker appears after start."""
        nonlocal shown
        end = time.time() + seconds
        while marker not in shown[start:] and time.time() < end:
            if select.select([fd], [], [], 0.1)[0]:
                try:
                    shown += os.read(fd, 4096)
                except OSError:  # cadhost has ended
                    return
    for line in ["MOVE W 3.5,-1.5 6.5,1.5", "", "5,0", "5,20", "QUIT"]:
        at = len(shown)
        read_until(b": ", at)  # the next prompt is shown before the user types
        os.write(fd, (line + "\n").encode())
    read_until(b"never", len(shown), 2)
    _, wait_status = os.waitpid(pid, 0)
    text = shown.decode("utf-8", "replace")
    expect(os.WIFEXITED(wait_status) and os.WEXITSTATUS(wait_status) == 0,
           f"wait status {wait_status}:\n{text}")
    expect(text.count("Command: ") >= 2, f"no Command: prompts:\n{text}")
    got = lines(read_drawing(out))
    expect(len(got) == 1 and same_segment(got[0], (0, 0), (10, 0)), f"LINEs {got}")


def large_road(copies):
    """road.dxf with `copies` more roads 100 apart, each with its block in its
    gap: a file large enough to be read as a mapping of it. Returns its path."""
    text = open(example("road")).read()
    start = text.index("  0\nLINE\n  5\n38\n")
    end = text.index("  0\nTEXT\n  5\n3C\n")
    road = text[start:end]  # LINE 38, LINE 39, INSERT 3A
    more, handle = [], 0x1000
    for k in range(1, copies + 1):
        r = road
        for old in ("38", "39", "3A"):
            r = r.replace(f"  5\n{old}\n", f"  5\n{handle:X}\n", 1)
            handle += 1
        more.append(r.replace(" 20\n0.0\n", f" 20\n{100.0 * k}\n").replace(" 21\n0.0\n", f" 21\n{100.0 * k}\n"))
    text = text[:end] + "".join(more) + text[end:]
    text = text.replace("$HANDSEED\n  5\n40\n", f"$HANDSEED\n  5\n{handle:X}\n")
    path = os.path.join(ARGS.work, "large-road.dxf")
    with open(path, "w") as f:
        f.write(text)
    return path


def large_drawing():
    """Every block reference gains its record, so the save writes thousands of
    records with XData after them, gathered with runs of the file between."""
    copies = 14000
    path = large_road(copies)
    expect(os.path.getsize(path) > 4 << 20, f"only {os.path.getsize(path)} bytes: not mapped")
    r = Run("large", path, MOVE_BLOCK)
    with open(r.out, "rb") as f:
        expect(b"\0" not in f.read(), "the saved drawing holds NUL bytes")
    inserts = modelspace(r.doc, "INSERT")
    expect(len(inserts) == copies + 1, f"{len(inserts)} INSERTs")
    for ins in inserts:
        tags = ins.get_xdata("TarvixLinmendSaveBlockInsertionPoint") if ins.has_xdata(
            "TarvixLinmendSaveBlockInsertionPoint") else None
        expect(tags is not None and len(tags) == 1, f"INSERT {ins.dxf.handle} has XData {tags}")
        want = (5, 0) if ins.dxf.handle == "3A" else (ins.dxf.insert.x, ins.dxf.insert.y)
        expect(close((tags[0].value[0], tags[0].value[1]), want),
               f"INSERT {ins.dxf.handle} recorded {tags[0].value}, want {want}")
    got = lines(r.doc)
    expect(len(got) == 2 * copies + 1, f"{len(got)} LINEs")
    expect(any(same_segment(s, (0, 0), (10, 0)) for s in got), "the first road was not joined")


def main():
    cases = Cases("moves")
    for name, fn in [("road of one MOVE", road_of_one_move), ("polyline pair", polyline_pair),
                     ("crossing lines", crossing_lines), ("lone piece", lone_piece),
                     ("LM off", rejoin_off), ("cancelled MOVE", cancelled_move),
                     ("previous selection survives a MOVE", previous_selection_survives),
                     ("script from standard input", script_from_standard_input),
                     ("interactive at a terminal", interactive_at_a_terminal),
                     ("large drawing", large_drawing)]:
        cases.check(name, fn)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
