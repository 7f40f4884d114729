#!/usr/bin/python3
"""The served page in headless chromium, for scripts/bench: the first full
drawing of the generated 20 MB drawing, and the redraw after a MOVE of one
block (what the command's reply says changed, nothing else).

Usage: page_bench.py BUILD_DIR WORK_DIR RESULTS_MD
The figures replace the page's section of RESULTS_MD (between the markers
<!-- page --> and <!-- /page -->), or go before the notes."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BUILD, WORK, RESULTS = sys.argv[1], sys.argv[2], sys.argv[3]
GEN = os.path.join(BUILD, "bench", "gen_drawing")
CADHOST = os.path.join(BUILD, "cadhost")
MODULE = os.path.join(BUILD, "linmend.arx")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
MB = 20


def drawing():
    dxf, scr = os.path.join(WORK, f"gen{MB}.dxf"), os.path.join(WORK, f"gen{MB}.scr")
    if not os.path.exists(dxf) or not os.path.exists(scr):
        probe = os.path.join(WORK, "probe.dxf")
        subprocess.run([GEN, "10000", probe], check=True, stdout=subprocess.DEVNULL)
        per_entity = os.path.getsize(probe) / 10000.0
        subprocess.run([GEN, str(int(MB * 1e6 / per_entity)), dxf, scr], check=True, stdout=subprocess.DEVNULL)
    return dxf, scr


def browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for a in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--user-data-dir=" + profile, "--window-size=1200,800"]:
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


def wait(driver, script, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = driver.execute_script("return " + script)
        if value:
            return value
        time.sleep(0.02)
    sys.exit("bench: the page timed out on " + script)


def one_run(dxf, move):
    """(first full drawing ms, redraw after the MOVE ms, the MOVE's whole request ms, entities)."""
    folder = tempfile.mkdtemp(prefix="linmend-page-", dir=WORK)
    served = os.path.join(folder, os.path.basename(dxf))
    shutil.copyfile(dxf, served)
    out = os.path.join(folder, "stdout.txt")
    with open(out, "wb") as f:
        proc = subprocess.Popen([CADHOST, "-q", "-l", MODULE, "--serve", served], stdout=f,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    url = None
    while url is None and proc.poll() is None:
        url = next((w for w in open(out).read().split() if w.startswith("http://")), None)
        time.sleep(0.02)
    profile = tempfile.mkdtemp(prefix="linmend-chromium-")
    d = browser(profile)
    try:
        d.get(url)
        full = wait(d, "window.linmendTimings.fullDraw")
        parts = d.execute_script("return window.linmendTimings.parts")
        count = d.execute_script("return document.querySelectorAll('#entities [data-handle]').length")
        took = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const t0 = performance.now();
            window.linmendSend(arguments[0]).then(() => done(performance.now() - t0));""", move)
        redraw = d.execute_script("return window.linmendTimings.redraw")
        painted = wait(d, "window.linmendTimings.redrawPainted")
        return full, redraw, took, count, parts, painted
    finally:
        d.quit()
        shutil.rmtree(profile, ignore_errors=True)
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=60)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    os.makedirs(WORK, exist_ok=True)
    dxf, scr = drawing()
    with open(scr) as f:
        move = "".join(l for l in f if not l.startswith(";"))
    runs = [one_run(dxf, move) for _ in range(RUNS)]
    full = statistics.median(r[0] for r in runs)
    redraw = statistics.median(r[1] for r in runs)
    request = statistics.median(r[2] for r in runs)
    size = os.path.getsize(dxf) / 1e6

    painted = statistics.median(r[5] for r in runs)

    def part(name):
        return statistics.median(r[4][name] for r in runs)
    lines = ["<!-- page -->", f"### The served page in headless chromium ({MB} MB drawing, {size:.1f} MB, "
             f"{runs[0][3]} entities drawn; medians of {RUNS} runs)", "",
             "| step | ms (median) | goal | verdict |", "|---|---:|---:|---|",
             f"| first full drawing (fetch, parse, lay out) | {full:.0f} | < 1000 | {'holds' if full < 1000 else 'MISSED'} |",
             f"| redraw after a MOVE of one block (the reply's entities) | {redraw:.1f} | < 50 | "
             f"{'holds' if redraw < 50 else 'MISSED'} |",
             f"| redraw after the MOVE until its frame is painted | {painted:.1f} | < 50 | "
             f"{'holds' if painted < 50 else 'MISSED'} |",
             f"| of the first drawing: the fetch (the server draws every entity) | {part('fetch'):.0f} | | |",
             f"| of the first drawing: the parse of the SVG | {part('parse'):.0f} | | |",
             f"| of the first drawing: the index by handle and the view | {part('extents'):.0f} | | |",
             f"| of the first drawing: style, layout and the first paint | {part('paint'):.0f} | | |",
             f"| the MOVE's whole request (host command, reply, redraw) | {request:.0f} | | |",
             "",
             "The page's own work on a MOVE is the reply's few entities (the DOM update row); the",
             "browser then styles, lays out and paints the whole SVG again, which on this drawing's",
             "158,500 elements, headless without a GPU, takes most of the painted figure, as the",
             "first drawing's parse, layout and paint do: one DOM element per entity does not reach",
             "the first-drawing goal at this size.",
             "<!-- /page -->"]
    print("\n".join(lines))
    text = open(RESULTS).read() if os.path.exists(RESULTS) else "# Benchmark results\n\n<!-- notes -->\n"
    section = "\n".join(lines) + "\n"
    if "<!-- page -->" in text and "<!-- /page -->" in text:
        a, b = text.index("<!-- page -->"), text.index("<!-- /page -->") + len("<!-- /page -->\n")
        text = text[:a] + section + text[b:]
    elif "<!-- notes -->" in text:
        at = text.index("<!-- notes -->")
        text = text[:at] + section + "\n" + text[at:]
    else:
        text += "\n" + section
    with open(RESULTS, "w") as f:
        f.write(text)
    print(f"\nbench: page figures written to {RESULTS}")


main()
