"""cadhost --serve in a real browser: headless chromium driven by selenium
picks and drags the road's block, watches the gap close, saves, undoes and
switches LM off; and the server refuses what no page of its own would send.

Screenshots of each state go to build/screenshots/. Exit 77 (skipped) when
chromium, its driver or selenium is missing, once the server's own checks ran."""
import contextlib
import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from e2e_util import SKIPPED, Cases, arguments, close, expect, modelspace, read_drawing, slurp


class Served:
    """cadhost serving a copy of a drawing; stopped with Ctrl-C (SIGINT)."""

    def __init__(self, args, drawing):
        self.folder = os.path.join(args.work, "served-" + str(time.monotonic_ns()))
        os.makedirs(self.folder)
        self.drawing = os.path.join(self.folder, os.path.basename(drawing))
        shutil.copyfile(drawing, self.drawing)
        self.out_path = os.path.join(self.folder, "stdout.txt")
        self.err_path = os.path.join(self.folder, "stderr.txt")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([args.cadhost, "-l", args.arx, "--serve", self.drawing],
                                         stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        self.url = None
        while time.monotonic() < deadline and self.url is None:
            for word in open(self.out_path).read().split():
                if word.startswith("http://127.0.0.1:"):
                    self.url = word
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        expect(self.url is not None, "no address printed: " + open(self.err_path).read())
        self.token = self.url.split("token=")[1]
        self.port = int(self.url.split(":")[2].split("/")[0])

    def request(self, method, path, body=None, token=True, host=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Host": host or f"127.0.0.1:{self.port}"}
        if token is True:
            headers["X-Linmend-Token"] = self.token
        elif token:
            headers["X-Linmend-Token"] = token
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data.decode("utf-8", "replace")

    def command(self, text):
        import json
        status, body = self.request("POST", "/api/command", text.encode())
        expect(status == 200, f"{text!r}: HTTP {status}: {body}")
        return json.loads(body)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        status = self.proc.wait(timeout=30)
        expect(status == 0, f"cadhost ended with {status}: {open(self.err_path).read()}")


def raw_exchange(port, data):
    """Sends bytes as they are (no HTTP client tidies them) and returns the reply's status line."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(data)
    reply = b""
    try:
        while b"\r\n" not in reply:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    finally:
        s.close()
    return reply.split(b"\r\n")[0].decode("latin-1")


def check_refusals(args):
    import json
    road = os.path.join(args.source, "examples", "road.dxf")
    served = Served(args, road)
    before = slurp(served.drawing)
    outside = os.path.join(args.work, "outside.dxf")
    try:
        failures = []
        port = served.port

        def case(name, fn):
            try:
                fn()
            except AssertionError as e:
                failures.append(f"{name}: {e}")

        def refused(expect_status, words, **kw):
            def fn():
                status, body = served.request(kw.pop("method", "GET"), kw.pop("path", "/api/state"), **kw)
                expect(status == expect_status, f"HTTP {status}, not {expect_status}: {body}")
                why = json.loads(body)["error"]
                expect(all(w in why for w in words), f"the reason {why!r} does not say {words}")
            return fn

        case("no token", refused(401, ["no token"], token=None))
        case("wrong token", refused(403, ["wrong token"], token="0" * 32))
        case("a token in the query", lambda: expect(
            served.request("GET", "/api/state?token=" + served.token, token=None)[0] == 200, "refused"))
        case("foreign Host", refused(403, ["Host", "evil.example"], host=f"evil.example:{port}"))
        case("Host of another port", refused(403, ["Host"], host=f"127.0.0.1:{port + 1}"))
        case("a path outside the page", refused(404, ["not one of the page's files"], path="/../../etc/passwd"))
        case("an encoded path outside the page",
             refused(404, ["not one of the page's files"], path="/%2e%2e/%2e%2e/etc/passwd"))
        case("the page's source folder", refused(404, ["not one of"], path="/web/app.js"))
        case("an empty command", refused(400, ["no command"], method="POST", path="/api/command", body=b""))
        case("a command too long", lambda: expect(
            served.request("POST", "/api/command", b"LM\n" * 400000)[0] == 413, "not refused as too large"))
        case("a malformed request line",
             lambda: expect(" 400 " in raw_exchange(port, b"GARBAGE\r\n\r\n") + " ", "not a 400"))
        case("a request cut short", lambda: raw_exchange(port, b"POST /api/command HTTP/1.1\r\nHost: x"))

        def unknown():
            r = served.command("FROB\n")
            expect(r["status"] == "unknown" and 'Unknown command "FROB"' in r["error"], str(r))
        case("an unknown command", unknown)

        def state():
            return json.loads(served.request("GET", "/api/state")[1])

        def saveas_outside(name, before=""):
            def fn():
                was = state()
                status, body = served.request("POST", "/api/command", f"{before}SAVEAS\n{name}\n".encode())
                why = json.loads(body)["error"]
                expect(status == 403 and "refused" in why and "folder" in why, f"HTTP {status}: {body}")
                expect(not os.path.exists(outside), "a file was written outside the folder")
                now = state()
                # Refused whole: not an answer given, not a step to undo.
                expect(now["script"] == was["script"] and now["undo"] == was["undo"],
                       f"the refused request ran: {was['undo']} then {now['undo']}")
            return fn
        case("SAVEAS to an absolute path elsewhere", saveas_outside(outside))
        case("SAVEAS up a folder", saveas_outside(os.path.join(served.folder, "..", "outside.dxf")))
        case("a MOVE before a refused SAVEAS in one request",
             saveas_outside(outside, before="MOVE\nH\n3A\n\n5,0\n5,20\n"))

        def saveas_prompt_first():
            r = served.command("SAVEAS\n")
            expect(r["prompt"].startswith("Save drawing as <"), str(r))
            status, body = served.request("POST", "/api/command", f"{outside}\n".encode())
            expect(status == 403 and "refused" in body, f"HTTP {status}: {body}")
            r = served.command("^C\n")
            expect(r["prompt"].startswith("Command:"), str(r))
            expect(not os.path.exists(outside), "a file was written outside the folder")
        case("the file of a SAVEAS asked in the request before", saveas_prompt_first)

        def malformed_answer():
            r = served.command("MOVE\nW\n1;2\n")
            expect(r["status"] == "failed" and "malformed" in r["error"], str(r))
        case("a malformed answer", malformed_answer)

        def still_serving():
            status, body = served.request("GET", "/api/state")
            expect(status == 200 and "FROB" in json.loads(body)["transcript"], f"HTTP {status}")
            expect(slurp(served.drawing) == before, "the drawing's file changed")
        case("the server still answers and the drawing is as it was", still_serving)
        if failures:
            raise AssertionError("; ".join(failures))
    finally:
        served.stop()
    expect(slurp(served.drawing) == before, "the drawing's file changed")


def check_quit(args):
    """QUIT from the page ends the server as Ctrl-C does, saving nothing."""
    served = Served(args, os.path.join(args.source, "examples", "road.dxf"))
    before = slurp(served.drawing)
    try:
        r = served.command("MOVE\nH\n3A\n\n5,0\n5,20\nQUIT\n")
        expect([c["status"] for c in r["commands"]] == ["completed", "quit"], str(r["commands"]))
        status = served.proc.wait(timeout=30)
        expect(status == 0, f"cadhost ended with {status}")
    finally:
        if served.proc.poll() is None:
            served.stop()
    expect(slurp(served.drawing) == before, "QUIT saved the drawing")


# --- the page in chromium ------------------------------------------------------

def browser_missing():
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        return "no chromium or chromedriver on PATH"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "no selenium for " + sys.executable
    return None


def new_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for a in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--user-data-dir=" + profile, "--window-size=1100,800"]:
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


@contextlib.contextmanager
def opened_page(args, drawing, shots):
    """The drawing served and opened in a fresh headless chromium, once its
    first drawing and hook elements are done; all of it stopped after."""
    served = Served(args, drawing)
    profile = tempfile.mkdtemp(prefix="linmend-chromium-")
    driver = new_browser(profile)
    try:
        page = Page(driver, shots)
        driver.get(served.url)
        page.wait("window.linmendTimings.hooks !== null", "the first drawing and its hook elements")
        yield served, driver, page
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        served.stop()


class Page:
    def __init__(self, driver, shots):
        self.d = driver
        self.shots = shots

    def wait(self, script, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.d.execute_script("return " + script):
                return
            time.sleep(0.05)
        raise AssertionError("timed out waiting for " + what)

    def idle(self):
        time.sleep(0.05)
        self.wait("window.linmendIdle", "the command's reply")

    def screen(self, x, y):
        """World (x, y) to viewport pixels, as the page maps them."""
        return self.d.execute_script("""
            const m = document.getElementById('drawing').getScreenCTM();
            const p = new DOMPoint(arguments[0], -arguments[1]).matrixTransform(m);
            return [p.x, p.y];""", x, y)

    def drag(self, frm, to, shot=None):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        a = ActionBuilder(self.d)
        p = a.pointer_action
        (x0, y0), (x1, y1) = self.screen(*frm), self.screen(*to)
        p.move_to_location(round(x0), round(y0))
        p.pointer_down()
        for i in range(1, 11):
            p.move_to_location(round(x0 + (x1 - x0) * i / 10), round(y0 + (y1 - y0) * i / 10))
        a.perform()
        if shot:
            self.shot(shot)  # the live preview, before the drop
        a = ActionBuilder(self.d)
        a.pointer_action.pointer_up()
        a.perform()
        ActionChains(self.d).reset_actions()
        self.idle()

    def zoom_out(self, at, steps):
        """Wheel turns towards the user with the pointer at a world point."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
        x, y = self.screen(*at)
        for _ in range(steps):
            ActionChains(self.d).scroll_from_origin(ScrollOrigin.from_viewport(round(x), round(y)), 0, 300).perform()
            time.sleep(0.05)

    def shot(self, name):
        os.makedirs(self.shots, exist_ok=True)
        self.d.save_screenshot(os.path.join(self.shots, f"browser-{name}.png"))

    def js(self, script, *args):
        return self.d.execute_script(script, *args)

    def entity(self, handle):
        return self.js("""const e = document.querySelector(`#entities [data-handle="${arguments[0]}"]`);
                          return e ? {tag: e.tagName, d: e.getAttribute('d'),
                                      first: e.querySelector('path') && e.querySelector('path').getAttribute('d'),
                                      selected: e.classList.contains('selected')} : null;""", handle)

    def run(self, text):
        """A command line sent as the page sends it; the reply."""
        reply = self.d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            window.linmendSend(arguments[0]).then(done);""", text)
        self.idle()
        return reply

    def last_pick(self):
        pick = self.js("return window.linmendLastPick")
        expect(pick is not None, "no pick recorded")
        return pick

    def click_at(self, at):
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        a = ActionBuilder(self.d)
        x, y = self.screen(*at)
        a.pointer_action.move_to_location(round(x), round(y))
        a.pointer_action.pointer_down()
        a.pointer_action.pointer_up()
        a.perform()
        self.idle()

    def click(self, element_id):
        self.d.find_element("id", element_id).click()
        self.idle()

    def status(self):
        return self.d.find_element("id", "status").text


def check_page(args, shots):
    with opened_page(args, os.path.join(args.source, "examples", "road.dxf"), shots) as (served, driver, page):
        before = slurp(served.drawing)
        for hook in ["drawing", "command-line", "transcript"]:
            expect(driver.find_elements("id", hook), f"no element with the id {hook}")
        expect(page.entity("38")["d"] == "M0 0 L4 0" and page.entity("39")["d"] == "M6 0 L10 0",
               "the road's two pieces are not drawn")
        expect("LM: on" in driver.find_element("id", "lm-toggle").text, "LM is not shown on")
        page.shot("1-opened")

        # A window (left to right) around the block picks it alone.
        page.drag((3.5, 1.5), (6.5, -1.5))
        expect(page.entity("3A")["selected"] and not page.entity("38")["selected"],
               "the window did not pick the block alone")
        expect(page.last_pick() == {"local": ["3A"], "host": ["3A"]}, "the page's window pick: %s" % page.last_pick())
        # Room above the road for the drag: the wheel zooms out about the text below it.
        page.zoom_out((5, -4), 5)
        sx, sy = page.screen(5, 20)
        expect(sy > 40, "(5,20) is still off the view after zooming out")
        page.shot("2-picked")
        page.drag((5, 0), (5, 20), shot="3-dragging")
        expect(page.status() == "MOVE: completed", "status: " + page.status())
        expect(page.entity("39") is None, "the second piece is still drawn")
        expect(page.entity("38")["d"] == "M0 0 L10 0", "the road is not one line: %s" % page.entity("38"))
        expect(page.entity("3A")["first"] == "M4 -19 L6 -19", "the block is not at (5,20): %s %s" % (page.entity("3A"), driver.find_element("id", "transcript").text[-250:]))
        transcript = driver.find_element("id", "transcript").text
        expect("Specify second point or <use first point as displacement>: 5,20" in transcript,
               "the drop is not a MOVE to 5,20 in the transcript")
        page.click("zoom-extents")
        page.shot("4-moved")

        page.click("save")
        expect(page.status() == "QSAVE: completed", "status: " + page.status())
        doc = read_drawing(served.drawing)
        lines = modelspace(doc, "LINE")
        expect(len(lines) == 1 and close(lines[0].dxf.start, (0, 0, 0)) and close(lines[0].dxf.end, (10, 0, 0)),
               "the saved road is not one line from (0,0) to (10,0)")
        expect(close(modelspace(doc, "INSERT")[0].dxf.insert, (5, 20, 0)), "the saved block is not at (5,20)")

        page.click("undo")
        expect(page.entity("38")["d"] == "M0 0 L4 0" and page.entity("39")["d"] == "M6 0 L10 0",
               "undo did not bring back both pieces")
        expect(page.entity("3A")["first"] == "M4 1 L6 1", "undo did not bring the block back")
        page.shot("5-undone")

        page.click("lm-toggle")
        expect("LM: off" in driver.find_element("id", "lm-toggle").text, "LM is not shown off")
        page.drag((3, 2), (7, -2))
        expect(page.entity("3A")["selected"] and not page.entity("38")["selected"], "the block is not picked")
        page.drag((5, 0), (5, 20))
        expect(page.entity("38")["d"] == "M0 0 L4 0" and page.entity("39")["d"] == "M6 0 L10 0",
               "with LM off the gap did not stay")
        expect(page.entity("3A")["first"] == "M4 -19 L6 -19", "the block did not move: %s" % driver.find_element("id", "transcript").text[-300:])
        page.shot("6-lm-off-moved")

        # A click on one piece picks it alone, as the host's pick box does.
        page.click_at((2, 0))
        expect(page.last_pick() == {"local": ["38"], "host": ["38"]}, "the page's click pick: %s" % page.last_pick())
        expect(page.entity("38")["selected"] and not page.entity("39")["selected"], "the click did not pick the piece")

        # A crossing (right to left) through both pieces picks both; a typed
        # command runs from the command line.
        page.drag((9, 0.5), (1, -0.5))
        expect(page.entity("38")["selected"] and page.entity("39")["selected"], "the crossing missed a piece")
        pick = page.last_pick()
        expect(pick["local"] == pick["host"] and "38" in pick["host"] and "39" in pick["host"],
               "the page's crossing pick: %s" % pick)
        cl = driver.find_element("id", "command-line")
        # Typed at the command line, answered prompt by prompt as in a script.
        prompts = []
        for answer in ["MOVE", "P", "", "0,0", "0,-5"]:
            cl.send_keys(answer + "\n")
            page.idle()
            prompts.append(driver.find_element("id", "prompt").text.strip())
        expect(prompts == ["Select objects:", "Select objects:", "Specify base point or [Displacement] <Displacement>:",
                           "Specify second point or <use first point as displacement>:", "Command:"],
               f"the prompts were {prompts}")
        expect(page.entity("38")["d"] == "M0 5 L4 5" and page.entity("39")["d"] == "M6 5 L10 5",
               "the typed MOVE did not move both pieces down by 5")
        cl.send_keys("FROB\n")
        page.idle()
        expect("Unknown command" in page.status(), "the error is not shown: " + page.status())
        page.click("save")

        # Save as names a file of the drawing's folder.
        driver.find_element("id", "save-as").click()
        alert = driver.switch_to.alert
        alert.send_keys("copy.dxf")
        alert.accept()
        page.idle()
        expect(page.status() == "SAVEAS: completed", "status: " + page.status())
        expect(slurp(os.path.join(served.folder, "copy.dxf")) == slurp(served.drawing),
               "Save as did not write the drawing beside it")

        state = served.command("U\nREDO\n")  # nothing changes: the same state again
        expect(state["status"] == "completed", str(state))
        import json
        script = json.loads(served.request("GET", "/api/state")[1])["script"]
        final = slurp(served.drawing)
        expect(final != before, "the second save changed nothing")

    # The session as a script, replayed on the drawing as it was: the same file.
    replay = os.path.join(args.work, "replay")
    os.makedirs(replay)
    copy = os.path.join(replay, "road.dxf")
    shutil.copyfile(os.path.join(args.source, "examples", "road.dxf"), copy)
    scr = os.path.join(replay, "session.scr")
    with open(scr, "w") as f:
        # The unknown command stops a script run: it is left out of the replay,
        # and the copy saved as goes beside the replayed drawing.
        f.write(script.replace("FROB\n", "").replace(served.folder, replay))
    p = subprocess.run([args.cadhost, "-q", "-l", args.arx, "-s", scr, copy], capture_output=True, timeout=60)
    expect(p.returncode == 0, "the replay failed: " + p.stderr.decode())
    expect(slurp(copy) == final, "the replayed session saved another drawing")
    expect(slurp(os.path.join(replay, "copy.dxf")) == final, "the replay's Save as differs")


def busy_road(args):
    """The road with more around it: a row of short lines between the block
    and where it goes, and one of each kind the page draws and picks."""
    import ezdxf
    doc = ezdxf.readfile(os.path.join(args.source, "examples", "road.dxf"))
    msp = doc.modelspace()
    for i in range(26):
        msp.add_line((-20 + 2 * i, 10), (-19 + 2 * i, 10), dxfattribs={"color": 3})
    for x in (-10, 20):
        msp.add_line((x, -5), (x, 25), dxfattribs={"color": 5})
    msp.add_circle((15, 4), 2, dxfattribs={"color": 1})
    msp.add_arc((15, 16), 2, 30, 150, dxfattribs={"color": 6})
    msp.add_lwpolyline([(-16, 14, 0, 0, 1), (-12, 14, 0, 0, 0), (-12, 18)], format="xyseb")
    msp.add_point((15, 22))
    msp.add_ellipse((-15, 3), major_axis=(3, 1), ratio=0.4, dxfattribs={"color": 4})
    msp.add_text("label", dxfattribs={"insert": (22, -4), "height": 1.5})
    path = os.path.join(args.work, "busy-road.dxf")
    doc.saveas(path)
    return path


def check_canvas(args, shots):
    """The canvas under the SVG: a MOVE repaints only around what it changed
    (every pixel away from it as it was, the region as a whole paint has it),
    and the page picks by click, window and crossing what the host picks."""
    with opened_page(args, busy_road(args), shots) as (served, driver, page):
        count = page.js("return document.querySelectorAll('#entities [data-handle]').length")
        expect(count == 38, f"{count} hook elements, not one for each of the 38 entities")
        expect(page.js("return document.querySelector('[data-handle=\"3A\"]').getAttribute('data-kind')") == "INSERT",
               "the block's hook does not say it is an INSERT")
        page.shot("7-busy-road")

        page.js("window.__before = plotCtx.getImageData(0, 0, plotCanvas.width, plotCanvas.height).data")
        reply = page.run("MOVE\nH\n3A\n\n5,0\n5,20\n")
        expect(reply["status"] == "completed" and page.entity("39") is None, "the MOVE did not rejoin the road")
        page.shot("8-busy-road-moved")
        # What changed: the block where it was and where it is, the two
        # pieces now one line (world boxes), padded by 6 pixels.
        changed = [[4, -1, 6, 1], [4, 19, 6, 21], [0, 0, 10, 0]]
        seen = page.js("""
            const T = plot.mapping, W = plotCanvas.width, H = plotCanvas.height, pad = 6 * T.dpr;
            const rects = arguments[0].map(([x0, y0, x1, y1]) =>
              [T.a * x0 + T.e - pad, T.f - T.d * y1 - pad, T.a * x1 + T.e + pad, T.f - T.d * y0 + pad]);
            const now = plotCtx.getImageData(0, 0, W, H).data, before = window.__before;
            const near = (x, y) => rects.some((r) => x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]);
            let inside = 0, outside = 0, kept = 0;
            for (let y = 0; y < H; ++y) for (let x = 0; x < W; ++x) {
              const i = 4 * (y * W + x);
              const same = now[i] === before[i] && now[i + 1] === before[i + 1] && now[i + 2] === before[i + 2] && now[i + 3] === before[i + 3];
              if (!same) { if (near(x, y)) ++inside; else ++outside; } else if (!near(x, y) && before[i + 3]) ++kept;
            }
            const redrawn = window.linmendTimings.redrawn;
            paintAll();  // the whole view again: the region's repaint must agree with it
            const full = plotCtx.getImageData(0, 0, W, H).data;
            let unlike = 0;
            // The same to within antialiasing (the canvas may cover an edge
            // pixel a little otherwise when it strokes fewer paths).
            const where = [];
            for (let i = 0; i < full.length; ++i) {
              if (Math.abs(full[i] - now[i]) <= 16) continue;
              ++unlike;
              if (where.length < 8) where.push([(i >> 2) % W, Math.floor((i >> 2) / W), i & 3, now[i], full[i]]);
            }
            return {inside, outside, kept, unlike, redrawn, total: model.count, where};""", changed)
        expect(seen["outside"] == 0, f"{seen['outside']} pixels changed away from what the MOVE changed: {seen}")
        expect(seen["inside"] > 100, f"the moved block's region hardly changed: {seen}")
        expect(seen["kept"] > 1000, f"too few painted pixels away from the change to tell: {seen}")
        expect(seen["unlike"] == 0, f"the region's repaint differs from a whole paint: {seen}")
        # The road's line and what lies near the changes (the block, picked,
        # is the highlight's to draw, not the canvas's).
        expect(0 < seen["redrawn"] <= 8, f"the repaint drew {seen['redrawn']} of {seen['total']} entities: {seen}")

        # The page's own picks against the host's, case by case.
        cases = [("W", (12, 1), (18, 7)),             # the circle, whole
                 ("W", (12, 1), (16, 7)),             # half of it: nothing
                 ("C", (16.8, 3), (17.5, 5)),         # across its rim
                 ("C", (14.5, 3.5), (15.5, 4.5)),     # inside it, off the rim: nothing
                 ("C", (14.5, 17.8), (15.5, 18.5)),   # across the arc's top
                 ("C", (14.5, 14.5), (15.5, 15.5)),   # below the arc, inside its circle: nothing
                 ("C", (-14.2, 11.8), (-13.8, 12.2)), # through the polyline's bulge
                 ("W", (-17, 11), (-11, 19)),         # the polyline whole
                 ("C", (14.9, 21.9), (15.1, 22.1)),   # the point
                 ("C", (-12.5, 3), (-11.9, 3.5)),     # the ellipse's end of the major axis
                 ("W", (21.9, -4.1), (27, -2)),       # the text whole
                 ("C", (22.5, -3.5), (23, -3)),       # inside the text's box
                 ("C", (3.9, 18.9), (4.1, 19.1)),     # the moved block's corner
                 ("C", (-30, -10), (40, 30)),         # everything
                 ("W", (-30, -10), (40, 30))]
        unlike = []
        for mode, a, b in cases:
            got = page.d.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const [mode, a, b] = arguments;
                const local = pickHandles({x: a[0], y: a[1]}, {x: b[0], y: b[1]}, mode === 'C').sort();
                window.linmendSend(`SELECT\n${mode}\n${a[0]},${a[1]}\n${b[0]},${b[1]}\n\n`).then((r) => {
                  done({local, host: foundAny(r.transcript) ? [...r.selection].sort() : []});
                });""", mode, a, b)
            page.idle()
            if got["local"] != got["host"]:
                unlike.append(f"{mode} {a} {b}: page {got['local']}, host {got['host']}")
        expect(not unlike, "the page picks otherwise than the host: " + "; ".join(unlike))
        empty = [c for c in cases if c[1] == (12, 1) and c[2] == (16, 7)]
        expect(empty, "the table lost its empty case")


def main():
    args = arguments()
    shots = os.path.join(os.path.dirname(os.path.abspath(args.cadhost)), "screenshots")
    cases = Cases("browser")
    cases.check("refused and bad requests change nothing", check_refusals, args)
    cases.check("QUIT from the page stops the server unsaved", check_quit, args)
    missing = browser_missing()
    if missing is None:
        cases.check("the page: drag, save, undo, LM off", check_page, args, shots)
        cases.check("the canvas: a MOVE repaints its region alone; picks agree with the host's",
                    check_canvas, args, shots)
    status = cases.finish()
    if status == 0 and missing:
        print("skipped the page in the browser: " + missing, flush=True)
        return SKIPPED
    return status


if __name__ == "__main__":
    sys.exit(main())
