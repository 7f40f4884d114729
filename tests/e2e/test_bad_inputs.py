#!/usr/bin/python3
"""End to end: bad drawings, scripts and command lines. Each gives its exit
status and a message on standard error that names where the fault is; none
crashes; no output file is created or changed."""
import os
import random
import re
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_util import Cases, arguments, by_handle, expect, read_drawing, run, slurp

ARGS = arguments()
EXAMPLES = os.path.join(ARGS.source, "examples")
ROAD = os.path.join(EXAMPLES, "road.dxf")
SENTINEL = b"an earlier drawing that must survive\n"


def road_lines(name="road"):
    with open(os.path.join(EXAMPLES, name + ".dxf"), "rb") as f:
        return f.read().decode("ascii").splitlines(keepends=True)


def index_of_tag(lines, code, value, start=0):
    """Index of the code line of the first tag (code, value) from start."""
    for i in range(start - start % 2, len(lines) - 1, 2):
        if lines[i].strip() == str(code) and lines[i + 1].strip() == value:
            return i
    raise AssertionError(f"no tag {code}/{value} in the fixture")


def first_entity_tag(lines, entity, code):
    """Index of the value line of the first group `code` of the first `entity`."""
    at = index_of_tag(lines, 0, entity, index_of_tag(lines, 2, "ENTITIES"))
    for i in range(at + 2, len(lines) - 1, 2):
        if lines[i].strip() == str(code):
            return i + 1
    raise AssertionError(f"no group {code} in the first {entity}")


# Broken drawings: each returns (bytes, line numbers the message may name).
def truncated():
    lines = road_lines()
    cut = index_of_tag(lines, 0, "LINE", index_of_tag(lines, 2, "ENTITIES")) + 6
    return "".join(lines[:cut]).encode(), None


def non_numeric():
    lines = road_lines()
    i = first_entity_tag(lines, "LINE", 11)
    lines[i] = "four\n"
    return "".join(lines).encode(), {i, i + 1}  # 1-based: the tag's code line or its value line


def odd_line_count():
    lines = road_lines()
    return "".join(lines[:-1]).encode(), None  # "  0" with no value after it


def code_out_of_range():
    lines = road_lines()
    i = first_entity_tag(lines, "LINE", 8) - 1
    lines[i] = "5000\n"
    return "".join(lines).encode(), {i + 1}


def vertex_count_mismatch():
    lines = road_lines("polyline-pair")
    i = first_entity_tag(lines, "LWPOLYLINE", 90)
    lines[i] = "5\n"  # three vertices follow
    return "".join(lines).encode(), None


def missing_endsec():
    lines = road_lines()
    end = index_of_tag(lines, 0, "ENDSEC", index_of_tag(lines, 2, "ENTITIES"))
    del lines[end:end + 2]
    return "".join(lines).encode(), None


def missing_eof():
    lines = road_lines()
    expect(lines[-1].strip() == "EOF", "the fixture does not end in EOF")
    return "".join(lines[:-2]).encode(), None


def garbage():
    return random.Random(5).randbytes(4096), None


def binary_garbage():
    return b"AutoCAD Binary DXF\r\n\x1a\x00" + random.Random(7).randbytes(4096), None


DRAWINGS = [
    ("truncated file", truncated),
    ("non-numeric value", non_numeric),
    ("odd number of lines", odd_line_count),
    ("group code out of range", code_out_of_range),
    ("vertex count mismatch", vertex_count_mismatch),
    ("missing ENDSEC", missing_endsec),
    ("missing EOF", missing_eof),
    ("binary garbage", garbage),
    ("garbage after the binary DXF sentinel", binary_garbage),
]


class Outputs:
    """A folder with an earlier drawing at -o, and --svg and --report paths
    that do not exist yet; checks that a failed run leaves it so."""

    def __init__(self, name):
        self.dir = os.path.join(ARGS.work, re.sub(r"\W+", "-", name))
        os.makedirs(self.dir)
        self.dxf = os.path.join(self.dir, "out.dxf")
        with open(self.dxf, "wb") as f:
            f.write(SENTINEL)

    def args(self):
        return ["-o", self.dxf, "--svg", os.path.join(self.dir, "out.svg"), "--report",
                os.path.join(self.dir, "out.json")]

    def untouched(self):
        expect(os.listdir(self.dir) == ["out.dxf"], f"files now: {sorted(os.listdir(self.dir))}")
        expect(slurp(self.dxf) == SENTINEL, "the earlier output was changed")


def expect_failure(status, err, want_status, names):
    expect(status >= 0, f"killed by signal {-status}")
    expect(status == want_status, f"exit status {status}, want {want_status}; stderr: {err}")
    for n in names:
        expect(n in err, f"the message does not name {n!r}: {err.strip()}")


def bad_drawing(name, make):
    data, lines = make()
    path = os.path.join(ARGS.work, re.sub(r"\W+", "-", name) + ".dxf")
    with open(path, "wb") as f:
        f.write(data)
    out = Outputs(name)
    status, _, err = run(ARGS.cadhost, ["-l", ARGS.arx, "-c", "MOVE ALL  0,0 1,0"] + out.args()
                         + [path])
    expect_failure(status, err, 2, [path])
    where = re.search(r"\b(line|byte) (\d+)", err)
    expect(where, f"the message names no line or byte: {err.strip()}")
    binary = data.startswith(b"AutoCAD Binary DXF")
    expect(where.group(1) == ("byte" if binary else "line"), f"names a {where.group(1)}: {err}")
    if lines is not None:
        expect(int(where.group(2)) in lines,
               f"names line {where.group(2)}, the fault is on line {sorted(lines)}")
    expect("expected" in err, f"the message does not say what was expected: {err.strip()}")
    out.untouched()


def script_case(name, script, want_status, names, extra=()):
    out = Outputs(name)
    scr = os.path.join(out.dir, "..", re.sub(r"\W+", "-", name) + ".scr")
    with open(scr, "w") as f:
        f.write(script)
    status, _, err = run(ARGS.cadhost, ["-l", ARGS.arx, "-s", scr] + list(extra) + out.args()
                         + [ROAD])
    expect_failure(status, err, want_status, [os.path.basename(scr)] + names)
    out.untouched()


def command_line_case(name, args, want_status, names):
    out = Outputs(name)
    status, _, err = run(ARGS.cadhost, [a.replace("{out}", out.dir) for a in args])
    expect_failure(status, err, want_status, [n.replace("{out}", out.dir) for n in names])
    out.untouched()


SCRIPTS = [
    # name, script, status, what the message names
    ("unknown command", "LM\nFROB\n", 3, ["line 2", "Unknown command \"FROB\""]),
    ("malformed point", "; move it\nMOVE\nW\n1;2\n", 3, ["line 4", "\"1;2\""]),
    ("malformed point after @", "MOVE W 0,0 12,2  5,0 @x,1\n", 3, ["line 1", "\"@x,1\""]),
    ("bad selection keyword", "MOVE\nZZ\n", 3, ["line 2", "\"ZZ\""]),
    ("missing answer", "MOVE\nW\n3.5,-1.5\n", 3, ["line 3", "missing answer"]),
    ("module that cannot load", "ARXLOAD\nnowhere.arx\n", 3, ["line 2", "nowhere.arx"]),
    # Points and displacements beyond the range of numbers never reach the drawing.
    ("displacement that overflows", "MOVE ALL  1e308,0 -1e308,0\n", 3,
     ["line 1", "Invalid point", "\"-1e308,0\""]),
    ("relative point that overflows", "MOVE ALL  1e308,0 @1e308,0\n", 3,
     ["line 1", "Invalid point", "\"@1e308,0\""]),
    ("relative base point that overflows", "MOVE ALL  1e308,0 @0,0\nMOVE ALL  @1e308,0\n", 3,
     ["line 2", "Invalid point"]),
    ("move that would carry entities past the range", "MOVE ALL  D 1e308,0\nMOVE ALL  D 1e308,0\n", 3,
     ["line 2", "Invalid point", "\"1e308,0\""]),
    ("line longer than the limit", "LM\nMOVE W " + "9" * 5000 + "\n", 3,
     ["line 2", "longer than 4096 characters", "\"MOVE W 9999"]),
]

COMMAND_LINES = [
    ("missing drawing file", ["-o", "{out}/out.dxf", "/nonexistent/drawing.dxf"], 2,
     ["/nonexistent/drawing.dxf"]),
    ("a folder as drawing", ["-o", "{out}/out.dxf", "{out}"], 2, ["{out}"]),
    ("unknown option", ["--frobnicate", "-o", "{out}/out.dxf", ROAD], 1, ["--frobnicate"]),
    ("option without its value", [ROAD, "-o", "{out}/out.dxf", "--svg"], 1, ["--svg"]),
    ("missing script", ["-s", "/nonexistent/run.scr", "-o", "{out}/out.dxf", ROAD], 1,
     ["/nonexistent/run.scr"]),
    ("a folder as script", ["-s", "{out}", "-o", "{out}/out.dxf", ROAD], 1, ["{out}", "folder"]),
    ("a device as script", ["-s", "/dev/zero", "-o", "{out}/out.dxf", ROAD], 3,
     ["/dev/zero, line 1", "longer than 4096 characters"]),
    ("a device as drawing", ["-c", "LM", "-o", "{out}/out.dxf", "/dev/zero"], 2,
     ["/dev/zero", "64 MiB"]),
    ("module that cannot load at start", ["-l", "/nonexistent/mod.arx", "-c", "LM", "-o",
                                          "{out}/out.dxf", ROAD], 3, ["/nonexistent/mod.arx"]),
    ("output folder missing", ["-o", "{out}/out.dxf", "--svg", "/nonexistent/x.svg", ROAD], 4,
     ["/nonexistent/x.svg"]),
]


STREAM_LIMIT = 1 << 30  # the most cadhost reads of a drawing from a pipe or a device


def endless_pipe():
    """A drawing from a pipe whose lines are all short and well formed but
    which goes on past the total limit: cadhost stops reading once it has
    the limit's worth, with status 2, and writes nothing. The writer counts
    what it got through before the pipe broke; a reader without the limit
    would take it all and fail only later, on the drawing's lack of an end."""
    out = Outputs("a pipe past the total limit")
    head = b"0\nSECTION\n2\nENTITIES\n"
    piece = b"0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n11\n1.0\n21\n1.0\n"
    chunk = piece * ((1 << 20) // len(piece))
    offer = STREAM_LIMIT + (256 << 20)  # a quarter GiB more than the limit
    start = time.monotonic()
    p = subprocess.Popen([ARGS.cadhost, "-c", "MOVE ALL  0,0 1,0"] + out.args() + ["/dev/stdin"],
                         bufsize=0, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    sent, broke = 0, False
    view = memoryview(chunk * 16)
    try:
        sent += p.stdin.write(head)
        while sent < offer:
            sent += p.stdin.write(view[:min(len(view), offer - sent)])
    except BrokenPipeError:
        broke = True
    try:
        p.stdin.close()
    except BrokenPipeError:
        pass
    err = p.stderr.read().decode("utf-8", "replace")
    status = p.wait(timeout=60)
    took = time.monotonic() - start
    expect_failure(status, err, 2, ["/dev/stdin", "at most 1024 MiB"])
    expect(broke, f"cadhost took all {sent} bytes offered, past the limit of {STREAM_LIMIT}")
    # The write that broke is not counted; one read and what the pipe
    # holds lie between the limit and the break.
    expect(STREAM_LIMIT - len(view) <= sent <= STREAM_LIMIT + (128 << 20),
           f"the pipe broke after {sent} bytes, not just past the limit of {STREAM_LIMIT}")
    expect(took < 60, f"cadhost took {took:.1f} s to stop")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss >> 10
    print(f"  {sent >> 20} MiB sent in {took:.1f} s; cadhost's peak {peak} MiB", flush=True)
    out.untouched()


def output_over_input():
    """-o may name the drawing itself; saved with no command it is unchanged."""
    path = os.path.join(ARGS.work, "self.dxf")
    with open(path, "wb") as f:
        f.write(slurp(ROAD))
    status, _, err = run(ARGS.cadhost, ["-o", path, path])
    expect(status == 0, f"exit status {status}: {err}")
    expect(slurp(path) == slurp(ROAD), "the drawing changed")


def byte_order_mark():
    """A script saved with a UTF-8 byte order mark runs as without one."""
    scr = os.path.join(ARGS.work, "bom.scr")
    out = os.path.join(ARGS.work, "bom.dxf")
    with open(scr, "wb") as f:
        f.write(b"\xef\xbb\xbfMOVE W 3.5,-1.5 6.5,1.5  5,0 5,20\n")
    status, _, err = run(ARGS.cadhost, ["-q", "-s", scr, "-o", out, ROAD])
    expect(status == 0, f"exit status {status}: {err}")
    insert = by_handle(read_drawing(out), "3A")
    expect(insert.dxf.insert.y == 20, f"the block is at {insert.dxf.insert}, not moved up by 20")


def main():
    cases = Cases("bad inputs")
    for name, make in DRAWINGS:
        cases.check(name, bad_drawing, name, make)
    for name, script, status, names in SCRIPTS:
        cases.check(name, script_case, name, script, status, names)
    for name, args, status, names in COMMAND_LINES:
        cases.check(name, command_line_case, name, args, status, names)
    cases.check("a pipe past the total limit", endless_pipe)
    cases.check("output over its own input", output_over_input)
    cases.check("script with a byte order mark", byte_order_mark)
    return cases.finish()


if __name__ == "__main__":
    sys.exit(main())
