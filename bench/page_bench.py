#!/usr/bin/python3
"""The served page in headless chromium, for scripts/bench: the first full
drawing of the generated 20 MB drawing (from the navigation's start until the
canvas is painted with every entity and that frame is shown), the hook
elements after it, and the redraw after a MOVE of one block (what the
command's reply says changed, nothing else) until its frame is shown.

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
    """The page's figures of one run, as a dict."""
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
        r = {"full": wait(d, "window.linmendTimings.fullDraw")}
        r.update(d.execute_script("return window.linmendTimings.parts"))
        r["hooks"] = wait(d, "window.linmendTimings.hooks")
        r["count"] = d.execute_script("return document.querySelectorAll('#entities [data-handle]').length")
        r["request"] = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const t0 = performance.now();
            window.linmendSend(arguments[0]).then(() => done(performance.now() - t0));""", move)
        r["redraw"] = d.execute_script("return window.linmendTimings.redraw")
        r["redrawn"] = d.execute_script("return window.linmendTimings.redrawn")
        r["painted"] = wait(d, "window.linmendTimings.redrawPainted")
        r["hooksUpdate"] = d.execute_script("return window.linmendTimings.hooksUpdate")
        r["status"] = d.find_element("id", "status").text
        return r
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
    for r in runs:
        if r["status"] != "MOVE: completed":
            sys.exit("bench: the MOVE did not complete: " + r["status"])
    size = os.path.getsize(dxf) / 1e6
    load = os.getloadavg()[0]

    def med(name):
        return statistics.median(r[name] for r in runs)

    def row(step, name, goal=None, digits=0):
        v = med(name)
        verdict = "" if goal is None else ("holds" if v < goal else "MISSED")
        return f"| {step} | {v:.{digits}f} | {'' if goal is None else '< ' + str(goal)} | {verdict} |"
    lines = ["<!-- page -->", f"### The served page in headless chromium ({MB} MB drawing, {size:.1f} MB, "
             f"{runs[0]['entities']} entities, {runs[0]['count']} hook elements; medians of {RUNS} runs, "
             f"load average {load:.1f} on {os.cpu_count()} cores)", "",
             "| step | ms (median) | goal | verdict |", "|---|---:|---:|---|",
             row("first full drawing: navigation start to the frame with every entity painted on the canvas",
                 "full", 1000),
             row("redraw after a MOVE of one block until its frame is painted (two animation frames)",
                 "painted", 50, 1),
             row("of that: the page's own update (geometry taken in, dirty region repainted, highlight)",
                 "redraw", None, 1),
             row("entities the redraw painted again (the dirty region's)", "redrawn"),
             row("after that frame: the changed entities' hook elements updated", "hooksUpdate", None, 1),
             row("the hook elements (one per entity, data-handle) all made, from navigation start",
                 "hooks"),
             row("of the first drawing: the page and its two fetches (state, geometry) done", "fetch"),
             row("of the first drawing: the geometry taken in and its grid built", "index"),
             row("of the first drawing: the canvas painted", "paint"),
             row("of the first drawing: until the painted frame is shown", "frame"),
             row("the MOVE's whole request (host command, reply, redraw, its frame, the hooks)", "request"),
             row("the server making the geometry blob (once, when serving begins, before the address "
                 "is printed; again after a command that changed the drawing)", "serverMade"),
             "",
             "The server sends the drawing as columns of numbers (GET /api/geometry); the page",
             "strokes it on a canvas a colour at a time and repaints after a reply only the boxes",
             "of what changed. The hook elements sit in a group that is not rendered (display:",
             "none), made in slices of 10 ms after the first paint; the MOVE is timed once they",
             "are all made, and they follow the reply once its frame is painted (a change to",
             "that group of 158,500 elements costs the next layout about 20 ms). A view of more",
             "than 20,000 entities, as this one, strokes its lines 1 pixel wide (the canvas's",
             "quick path for thin lines); fewer, 1.5 as the SVG did. Before this design (one SVG",
             "element per entity) the first full drawing took 5,830 ms and the frame after the",
             "MOVE 415 ms.",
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
