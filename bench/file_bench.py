#!/usr/bin/python3
"""Whole-file benchmarks for scripts/bench: the floor (cp, one read), the peer
(ezdxf read and save) and cadhost (round trip, main job), one table per drawing
size, then the in-process MOVE figures and the verdicts on each goal.

Usage: file_bench.py BUILD_DIR WORK_DIR RESULTS_MD
"""
import json
import os
import re
import statistics
import subprocess
import sys
import time

BUILD, WORK, RESULTS = sys.argv[1], sys.argv[2], sys.argv[3]
GEN = os.path.join(BUILD, "bench", "gen_drawing")
CADHOST = os.path.join(BUILD, "cadhost")
MODULE = os.path.join(BUILD, "linmend.arx")
BENCH_MOVE = os.path.join(BUILD, "bench", "bench_move")
PY = "/usr/bin/python3"

SIZES_MB = [int(s) for s in os.environ.get("BENCH_SIZES_MB", "1 5 20 100").split()]
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
IN_PROCESS_RUNS = 5  # the fixed-count benchmarks use up blocks with a gap in each
# ezdxf takes about 15 s per 20 MB: it runs on the sizes up to this one, and is
# extrapolated linearly above it.
PEER_MAX_MB = int(os.environ.get("BENCH_PEER_MAX_MB", "20"))
PEER_SCRIPT = "import sys, ezdxf\nd = ezdxf.readfile(sys.argv[1])\nd.saveas(sys.argv[2])\n"


def run_once(argv, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident MB of one run, through /usr/bin/time -v."""
    log = os.path.join(WORK, "time.log")
    # Each run starts with no other run's writes still going to the disk:
    # cadhost's save waits for its own file to reach the disk, and would
    # otherwise also wait for what the run before it (cp, say) left behind.
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v", "-o", log] + argv, stdout=stdout,
                          stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed ({proc.returncode}):\n{proc.stderr.decode()[-2000:]}")
    with open(log) as f:
        rss_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read()).group(1))
    return wall, rss_kb * 1024 / 1e6  # MB, as the file sizes


def median_of(argv, runs, stdout=subprocess.DEVNULL):
    walls, peaks = [], []
    for _ in range(runs):
        w, p = run_once(argv, stdout)
        walls.append(w)
        peaks.append(p)
    return statistics.median(walls), max(peaks)


def make_drawing(mb):
    """A generated drawing of about mb megabytes, with its MOVE script."""
    dxf = os.path.join(WORK, f"gen{mb}.dxf")
    scr = os.path.join(WORK, f"gen{mb}.scr")
    if not os.path.exists(dxf):
        probe = os.path.join(WORK, "probe.dxf")
        subprocess.run([GEN, "10000", probe], check=True)
        per_entity = os.path.getsize(probe) / 10000.0
        subprocess.run([GEN, str(int(mb * 1e6 / per_entity)), dxf, scr], check=True)
    return dxf, scr


def table_for(mb):
    dxf, scr = make_drawing(mb)
    size = os.path.getsize(dxf) / 1e6
    out = os.path.join(WORK, "out.dxf")
    runs = RUNS
    subprocess.run(["cat", dxf], stdout=subprocess.DEVNULL, check=True)  # into the page cache
    # The floor and cadhost take turns, run after run, so that a drift of the
    # machine's load or of the disk's write-back falls on all of them alike.
    timed = {
        "cp": ["cp", dxf, out],
        "read once (cat)": ["cat", dxf],
        "cadhost round trip": [CADHOST, "-q", "-o", out, dxf],
        "cadhost main job (MOVE)": [CADHOST, "-q", "-l", MODULE, "-s", scr, "-o", out, dxf],
    }
    taken = {name: ([], []) for name in timed}
    for _ in range(runs):
        for name, argv in timed.items():
            wall, peak = run_once(argv)
            taken[name][0].append(wall)
            taken[name][1].append(peak)
    rows = {}
    for name in ["cp", "read once (cat)"]:
        rows[name] = (statistics.median(taken[name][0]), max(taken[name][1]))
    peer = os.path.join(WORK, "peer.py")
    with open(peer, "w") as f:
        f.write(PEER_SCRIPT)
    if mb <= PEER_MAX_MB:
        rows["peer: ezdxf read + save"] = median_of([PY, peer, dxf, out], 1 if mb >= 20 else 3)
    for name in ["cadhost round trip", "cadhost main job (MOVE)"]:
        rows[name] = (statistics.median(taken[name][0]), max(taken[name][1]))
    return size, rows


def fmt_table(mb, size, rows):
    lines = [f"### {mb} MB drawing ({size:.1f} MB)", "",
             "| run | wall s (median) | MB/s | peak MB |", "|---|---:|---:|---:|"]
    for name, (wall, peak) in rows.items():
        lines.append(f"| {name} | {wall:.3f} | {size / wall:.0f} | {peak:.0f} |")
    return lines


def in_process():
    """Each in-process figure as the median of IN_PROCESS_RUNS repetitions, in microseconds.
    A single repetition of the fixed-count ones is a few milliseconds long, and one
    slow moment of the machine would otherwise decide a verdict."""
    out = os.path.join(WORK, "bench_move.json")
    subprocess.run([BENCH_MOVE, f"--benchmark_out={out}", "--benchmark_out_format=json",
                    f"--benchmark_repetitions={IN_PROCESS_RUNS}", "--benchmark_report_aggregates_only=true"],
                   check=True, stdout=sys.stderr)
    with open(out) as f:
        data = json.load(f)
    figures = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"bench: {b['name']} failed: {b.get('error_message')}")
        if b.get("aggregate_name", "median") != "median":
            continue
        name, n = b.get("run_name", b["name"]).split("/")[:2]
        figures[(name, int(n))] = b["real_time"]
        if "PairedBlockPass" in b:
            figures[("PairedBlockPass", int(n))] = b["PairedBlockPass"]
    return figures


def main():
    os.makedirs(WORK, exist_ok=True)
    md = [f"Machine: {os.cpu_count()} cores, {os.uname().machine}; "
          f"{time.strftime('%Y-%m-%d')}; medians of {RUNS} runs taken in turns (ezdxf apart: 3 runs, 1 from 20 MB)", ""]
    tables = {}
    for mb in SIZES_MB:
        size, rows = table_for(mb)
        tables[mb] = (size, rows)
        text = fmt_table(mb, size, rows)
        print("\n".join(text) + "\n", flush=True)
        md += text + [""]

    figures = in_process()
    ns = sorted({n for (_, n) in figures})
    parts = ["Snapshot", "BlockPass", "PreviousSelectionBracket", "GapAnalysis",
             "CrossingSelection", "WholeMove"]
    text = [f"### One MOVE of one block, in process (microseconds, medians of {IN_PROCESS_RUNS} repetitions)", "",
            "| part | " + " | ".join(f"N = {n}" for n in ns) + " |",
            "|---|" + "---:|" * len(ns)]
    for p in parts:
        text.append(f"| {p} | " + " | ".join(f"{figures.get((p, n), float('nan')):.1f}" for n in ns) + " |")
    print("\n".join(text) + "\n")
    md += text + [""]

    verdicts = []
    def goal(what, ratio, limit, note="", at_most=True):
        ok = ratio <= limit if at_most else ratio >= limit
        verdicts.append(f"| {what} | {ratio:.2f} | {'<=' if at_most else '>='} {limit} | "
                        f"{'holds' if ok else 'MISSED'} | {note} |")

    big = max(tables)
    size, rows = tables[big]
    rt = rows["cadhost round trip"]
    goal(f"round trip / cp ({big} MB)", rt[0] / rows["cp"][0], 4)
    if "peer: ezdxf read + save" in rows:
        goal(f"peer / round trip ({big} MB)", rows["peer: ezdxf read + save"][0] / rt[0], 50,
             "measured", at_most=False)
    else:
        measured = [m for m in tables if "peer: ezdxf read + save" in tables[m][1]]
        if measured:
            m = max(measured)
            rate = tables[m][0] / tables[m][1]["peer: ezdxf read + save"][0]
            goal(f"peer / round trip ({big} MB)", size / rate / rt[0], 50,
                 f"peer extrapolated from {m} MB at {rate:.2f} MB/s", at_most=False)
    goal(f"round trip peak memory / file size ({big} MB)", rt[1] / size, 2)
    goal(f"main job / round trip ({big} MB)", rows["cadhost main job (MOVE)"][0] / rt[0], 1.2)
    lo, hi = min(ns), max(ns)
    goal(f"gap analysis N={hi} / N={lo}", figures[("GapAnalysis", hi)] / figures[("GapAnalysis", lo)], 2)
    # Against the block pass timed just before each MOVE, in the same iterations.
    for n in ns:
        paired = figures[("PairedBlockPass", n)]
        goal(f"whole MOVE / block pass (N={n})", figures[("WholeMove", n)] / paired, 3,
             f"block pass before each MOVE: {paired:.1f} us")
    text = ["### Goals", "", "| goal | ratio | limit | verdict | note |", "|---|---:|---:|---|---|"] + verdicts
    print("\n".join(text))
    md += text + [""]

    notes = ""
    page = ""  # the served page's figures (bench/page_bench.py), kept as they are
    if os.path.exists(RESULTS):
        with open(RESULTS) as f:
            old = f.read()
        if "<!-- notes -->" in old:
            notes = old[old.index("<!-- notes -->"):]
        if "<!-- page -->" in old and "<!-- /page -->" in old:
            page = old[old.index("<!-- page -->"):old.index("<!-- /page -->") + len("<!-- /page -->")] + "\n\n"
            notes = notes.replace(page, "")
    with open(RESULTS, "w") as f:
        f.write("# Benchmark results\n\nWritten by `scripts/bench`; the notes at the end are kept.\n\n")
        f.write("\n".join(md) + "\n")
        f.write(page)
        f.write(notes or "<!-- notes -->\n")
    print(f"\nbench: figures written to {RESULTS}")


main()
