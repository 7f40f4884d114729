#!/usr/bin/python3
"""Whole-file benchmarks for scripts/bench: the floors (cp, cp with the copy
flushed to disk, one read), the peer (ezdxf read and save) and cadhost (round
trip, main job), one table per drawing size on all cores and, for the largest,
one on two cores (taskset), then the in-process MOVE figures and the verdicts on
each goal.

Usage: file_bench.py BUILD_DIR WORK_DIR RESULTS_MD [--symbol-tables-only]
(--symbol-tables-only: print the symbol-table rows alone and write nothing.)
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
    """Wall seconds, peak resident MB and CPU seconds (user + system) of one
    run, through /usr/bin/time -v."""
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
        text = f.read()
    rss_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): ([0-9.]+)", text).group(1))
              for kind in ("User", "System"))
    return wall, rss_kb * 1024 / 1e6, cpu  # MB, as the file sizes


def median_of(argv, runs, stdout=subprocess.DEVNULL):
    walls, peaks, cpus = [], [], []
    for _ in range(runs):
        w, p, c = run_once(argv, stdout)
        walls.append(w)
        peaks.append(p)
        cpus.append(c)
    return statistics.median(walls), max(peaks), statistics.median(cpus)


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


# cadhost's save is durable (the new file reaches the disk before it replaces
# the old one), so its floor is a copy that is flushed too: `sync FILE` fsyncs it.
DURABLE_COPY = 'cp "$0" "$1" && sync "$1"'
# Users' laptops and the machines here may have two cores.
TWO_CORES = ["taskset", "-c", "0,1"]


def table_for(mb, prefix=(), with_peer=True):
    dxf, scr = make_drawing(mb)
    size = os.path.getsize(dxf) / 1e6
    out = os.path.join(WORK, "out.dxf")
    runs = RUNS
    subprocess.run(["cat", dxf], stdout=subprocess.DEVNULL, check=True)  # into the page cache
    # The floors and cadhost take turns, run after run, so that a drift of the
    # machine's load or of the disk's write-back falls on all of them alike.
    timed = {
        "cp": ["cp", dxf, out],
        "durable copy (cp, fsync)": ["sh", "-c", DURABLE_COPY, dxf, out],
        "read once (cat)": ["cat", dxf],
        "cadhost round trip": [CADHOST, "-q", "-o", out, dxf],
        "cadhost main job (MOVE)": [CADHOST, "-q", "-l", MODULE, "-s", scr, "-o", out, dxf],
    }
    taken = {name: ([], [], []) for name in timed}
    for _ in range(runs):
        for name, argv in timed.items():
            for column, value in zip(taken[name], run_once(list(prefix) + argv)):
                column.append(value)
    def summary(name):
        walls, peaks, cpus = taken[name]
        return statistics.median(walls), max(peaks), statistics.median(cpus)
    rows = {}
    for name in ["cp", "durable copy (cp, fsync)", "read once (cat)"]:
        rows[name] = summary(name)
    peer = os.path.join(WORK, "peer.py")
    with open(peer, "w") as f:
        f.write(PEER_SCRIPT)
    if with_peer and mb <= PEER_MAX_MB:
        rows["peer: ezdxf read + save"] = median_of([PY, peer, dxf, out], 1 if mb >= 20 else 3)
    for name in ["cadhost round trip", "cadhost main job (MOVE)"]:
        rows[name] = summary(name)
    return size, rows


def fmt_table(title, size, rows):
    lines = [f"### {title} ({size:.1f} MB)", "",
             "| run | wall s (median) | MB/s | peak MB | CPU s | MB per core-second |",
             "|---|---:|---:|---:|---:|---:|"]
    for name, (wall, peak, cpu) in rows.items():
        per_core = f"{size / cpu:.0f}" if cpu > 0 else "-"
        lines.append(f"| {name} | {wall:.3f} | {size / wall:.0f} | {peak:.0f} | {cpu:.2f} | {per_core} |")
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


SYMBOL_COUNTS = (5000, 20000)


def symbol_drawing(kind, n):
    """A drawing of n blocks (each one LINE, each inserted once) or n layers
    (each with one LINE on it): every record is added, and every entity looks
    its name up, through the table's look-up by name."""
    path = os.path.join(WORK, f"{kind}{n}.dxf")
    if os.path.exists(path):
        return path
    out = ["0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"]
    line = "0\nLINE\n8\n{}\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n"
    if kind == "blocks":
        out.append("0\nSECTION\n2\nBLOCKS\n")
        for i in range(n):
            out.append(f"0\nBLOCK\n8\n0\n2\nB{i}\n70\n0\n10\n0\n20\n0\n30\n0\n" + line.format(0)
                       + "0\nENDBLK\n8\n0\n")
        out.append("0\nENDSEC\n0\nSECTION\n2\nENTITIES\n")
        for i in range(n):
            out.append(f"0\nINSERT\n8\n0\n2\nb{i}\n10\n{i}\n20\n0\n30\n0\n")
    else:
        out.append(f"0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n{n}\n")
        for i in range(n):
            out.append(f"0\nLAYER\n2\nL{i}\n70\n0\n62\n7\n6\nCONTINUOUS\n")
        out.append("0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n")
        for i in range(n):
            out.append(line.format(f"l{i}"))
    out.append("0\nENDSEC\n0\nEOF\n")
    with open(path, "w") as f:
        f.write("".join(out))
    return path


def symbol_tables():
    """cadhost opening drawings of 5,000 and 20,000 blocks, and as many layers;
    the ratio of the two times is 4 when opening costs what the file's size does
    (and 16 when each name is checked against the whole table)."""
    lines = ["### Symbol tables: cadhost opening a drawing (wall s, medians of "
             f"{RUNS} runs)", "",
             "| table | " + " | ".join(f"{n:,} records" for n in SYMBOL_COUNTS) + " | ratio |",
             "|---|" + "---:|" * (len(SYMBOL_COUNTS) + 1)]
    ratios = {}
    for kind in ("blocks", "layers"):
        walls = [median_of([CADHOST, "-q", symbol_drawing(kind, n)], RUNS)[0] for n in SYMBOL_COUNTS]
        ratios[kind] = walls[-1] / walls[0]
        lines.append(f"| {kind} | " + " | ".join(f"{w:.3f}" for w in walls) + f" | {ratios[kind]:.2f} |")
    return lines, ratios


def main():
    os.makedirs(WORK, exist_ok=True)
    if "--symbol-tables-only" in sys.argv:
        print("\n".join(symbol_tables()[0]))
        return
    md = [f"Machine: {os.cpu_count()} cores, {os.uname().machine}; "
          f"{time.strftime('%Y-%m-%d')}; medians of {RUNS} runs taken in turns (ezdxf apart: 3 runs, 1 from 20 MB)", ""]
    tables = {}
    for mb in SIZES_MB:
        size, rows = table_for(mb)
        tables[mb] = (size, rows)
        text = fmt_table(f"{mb} MB drawing", size, rows)
        print("\n".join(text) + "\n", flush=True)
        md += text + [""]
    big = max(tables)
    two = table_for(big, TWO_CORES, with_peer=False)
    text = fmt_table(f"{big} MB drawing on two cores", *two)
    print("\n".join(text) + "\n", flush=True)
    md += text + [""]

    symbols, symbol_ratios = symbol_tables()
    print("\n".join(symbols) + "\n", flush=True)
    md += symbols + [""]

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

    size, rows = tables[big]
    rt = rows["cadhost round trip"]
    # Each cadhost goal on all cores and on two, against both floors.
    for where, (wsize, wrows) in (("all cores", (size, rows)), ("two cores", two)):
        wrt = wrows["cadhost round trip"]
        goal(f"round trip / durable copy ({big} MB, {where})",
             wrt[0] / wrows["durable copy (cp, fsync)"][0], 2)
        goal(f"round trip / cp ({big} MB, {where})", wrt[0] / wrows["cp"][0], 4)
        goal(f"main job / round trip ({big} MB, {where})",
             wrows["cadhost main job (MOVE)"][0] / wrt[0], 1.2)
        goal(f"round trip peak memory / file size ({big} MB, {where})", wrt[1] / wsize, 2)
        goal(f"round trip MB per core-second ({big} MB, {where})", wsize / wrt[2], 200,
             "an aim, user + system time", at_most=False)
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
    lo, hi = min(ns), max(ns)
    goal(f"gap analysis N={hi} / N={lo}", figures[("GapAnalysis", hi)] / figures[("GapAnalysis", lo)], 2)
    # Against the block pass timed just before each MOVE, in the same iterations.
    for n in ns:
        paired = figures[("PairedBlockPass", n)]
        goal(f"whole MOVE / block pass (N={n})", figures[("WholeMove", n)] / paired, 3,
             f"block pass before each MOVE: {paired:.1f} us")
    for kind, ratio in symbol_ratios.items():
        goal(f"open {SYMBOL_COUNTS[-1]:,} / {SYMBOL_COUNTS[0]:,} {kind}", ratio, 6,
             "linear is 4, a scan of the table for each name 16")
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
