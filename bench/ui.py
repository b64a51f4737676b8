#!/usr/bin/env python3
"""Start, memory and closing of the Linux program against its references.

ui.py BUILD_DIR [ROUNDS], on an X display (bench/run.sh gives it a private
virtual one). Each round starts, in turn, the program, Debian's Chromium in
app mode and the floor (bench/floor.c: one WebKitGTK view in a GTK window,
bare and tuned for one site), each with fresh private folders, on the same
demo panel page, in a window of the same size. One round before the counted
ones warms the disk cache for all of them alike.

- start: from just before the process is started until the page's load
  event. The page is the demo panel's, served by this script, with one
  line added at its end: on `load` it fetches /__loaded from the same
  server. The first such request after a start marks the first page loaded,
  the same way for every one of them.
- memory: two seconds after that, the proportional set size (Pss in
  /proc/PID/smaps_rollup) summed over the whole process tree, the engine's
  processes included, so memory shared between them is counted once.
- closing: the window is asked to close as a window manager asks
  (WM_DELETE_WINDOW, bench/close.c); from that request to the end of the
  main process. The page answers the program's question for unsaved work at
  once: it has nothing unsaved.

In the same rounds each of them then opens the heavy panel (tests/demo/
heavy.py: 2.6 MB of JavaScript in 120 modules, a table of 3,000 rows, a
chart, three sections in frames, a live connection), served by a second
server of this script as its start page:

- start: until the panel's own title ("Заказы — Тарвена"), which it sets
  once the first section is drawn. A script added to the page's head
  reports every change of the title to /__title.
- memory: as above, two seconds after that title, and again two seconds
  after ten section changes. Each change is asked for through the panel's
  live connection (an event naming the section, which the page follows as
  it follows a link), the next only once the title of the one before has
  come; so every browser turns the same pages with no input simulated.
- closing: as above; no section has unsaved edits.

BENCH_KINDS picks some of "program chromium floor floor-tuned floor-viewer
floor-software" (the last two: one of the floor's tunings each), to see
what each tuning is worth; BENCH_PAGES some of "small heavy".
"""
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from procs import tree

BUILD = os.path.abspath(sys.argv[1])
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(BUILD, "cmd", "admin", "tarvena-admin")
FLOOR = os.path.join(BUILD, "bench", "bench_floor")
CLOSE = os.path.join(BUILD, "bench", "bench_close")
WIDTH, HEIGHT = 1024, 768
SETTLE = 2.0

_found = importlib.util.spec_from_file_location(
    "demo", os.path.join(ROOT, "tests", "demo", "server.py"))
demo = importlib.util.module_from_spec(_found)
_found.loader.exec_module(demo)

BEACON = ("<script>addEventListener('load', function () {"
          " fetch('/__loaded', { cache: 'no-store' }); });</script>\n</body>")
loaded = threading.Event()
loaded_at = [0.0]


class Handler(demo.Handler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/__loaded":
            if not loaded.is_set():
                loaded_at[0] = time.monotonic()
                loaded.set()
            self.send_response(204)
            self.end_headers()
            return
        if path not in ("/", "/m", "/orders"):
            return super().do_GET()
        # Nothing unsaved, so a close is answered at once.
        body = demo.page(path).replace('id="dirty" checked', 'id="dirty"')
        demo.send_page(self, body.replace("</body>", BEACON).encode())

    def log_message(self, fmt, *args):
        pass


server = demo.http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
URL = "http://127.0.0.1:%d/" % server.server_address[1]

heavy = demo.heavy()
heavy.files()  # generated before the first start, outside every figure
HEAVY_BEACON = (
    "<script>(function () {"
    " function tell(what, text) {"
    " fetch('/__' + what + '?t=' + encodeURIComponent(text), { cache: 'no-store' }); }"
    " new MutationObserver(function () { tell('title', document.title); })"
    ".observe(document.querySelector('title'),"
    " { childList: true, characterData: true, subtree: true });"
    " addEventListener('error', function (e) {"
    " tell('error', e.message + ' ' + e.filename + ':' + e.lineno); });"
    " addEventListener('unhandledrejection', function (e) { tell('error', String(e.reason)); });"
    "})();</script>\n</head>")


class Titles:
    """The titles the heavy panel reported, with the time each came."""

    def __init__(self):
        self.cond = threading.Condition()
        self.seen, self.errors = [], []

    def clear(self):
        with self.cond:
            self.seen, self.errors = [], []

    def add(self, title, error=False):
        with self.cond:
            (self.errors if error else self.seen).append((time.monotonic(), title))
            self.cond.notify_all()

    def wait(self, want, after, timeout):
        """The time the title `want` came, looking at those after the first
        `after` reports; raises when it never comes."""
        def came():
            return next((t for t, title in self.seen[after:] if title == want), None)
        with self.cond:
            self.cond.wait_for(lambda: came() is not None or self.errors, timeout)
            if self.errors:
                raise RuntimeError("the heavy panel failed: %s" % self.errors[0][1])
            if came() is None:
                raise RuntimeError("the heavy panel never showed %r (titles: %s)"
                                   % (want, [t for _, t in self.seen]))
            return came()

    def count(self):
        with self.cond:
            return len(self.seen)


titles = Titles()


class HeavyHandler(demo.Handler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path in ("/__title", "/__error"):
            titles.add(urllib.parse.parse_qs(query).get("t", [""])[0], error=path == "/__error")
            self.send_response(204)
            self.end_headers()
            return
        if path != "/":
            return super().do_GET()
        # The heavy panel is this server's start page.
        body = heavy.files()["/heavy/"][1].decode()
        demo.send_page(self, body.replace("</head>", HEAVY_BEACON).encode())

    def log_message(self, fmt, *args):
        pass


heavy_server = demo.http.server.ThreadingHTTPServer(("127.0.0.1", 0), HeavyHandler)
threading.Thread(target=heavy_server.serve_forever, daemon=True).start()
HEAVY_URL = "http://127.0.0.1:%d/" % heavy_server.server_address[1]
HEAVY_TITLE = heavy.TITLE.format(heavy.SECTIONS["orders"])
# Ten section changes, each to another section than the one before.
TOUR = (["stock", "clients", "orders"] * 4)[:10]


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def window_of(pid, timeout=10):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
        if out:
            return out[0]
        time.sleep(0.05)
    return None


def command(kind, home, url):
    if kind == "program":
        return [PROGRAM]
    if kind == "chromium":
        args = ["chromium", "--app=" + url, "--user-data-dir=" + os.path.join(home, "chromium"),
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--password-store=basic",
                "--window-size=%d,%d" % (WIDTH, HEIGHT)]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        return args
    if kind == "floor":
        return [FLOOR, url]
    if kind == "floor-viewer":
        return [FLOOR, url, "--document-viewer"]
    if kind == "floor-software":
        return [FLOOR, url, "--no-acceleration"]
    return [FLOOR, url, "--document-viewer", "--no-acceleration"]


def one(kind, page="small"):
    url = HEAVY_URL if page == "heavy" else URL
    home = tempfile.mkdtemp(prefix="tarvena-bench-")
    env = dict(os.environ, LANG="C.UTF-8", NO_AT_BRIDGE="1", GIO_USE_VFS="local")
    for name in ("CONFIG", "DATA", "CACHE", "RUNTIME"):
        path = os.path.join(home, name.lower())
        os.makedirs(path, mode=0o700)
        env["XDG_%s_HOME" % name if name != "RUNTIME" else "XDG_RUNTIME_DIR"] = path
    if kind == "program":
        # The server and a window of the references' size, as after a first run.
        cfg = os.path.join(env["XDG_CONFIG_HOME"], "Tarvena", "Admin")
        os.makedirs(cfg)
        with open(os.path.join(cfg, "config.json"), "w") as f:
            json.dump({"server": url.rstrip("/"), "view": "full",
                       "window": {"x": 0, "y": 0, "w": WIDTH, "h": HEIGHT, "max": False}}, f)
    loaded.clear()
    titles.clear()
    log = open(os.path.join(home, "out.log"), "w")
    t0 = time.monotonic()
    proc = subprocess.Popen(command(kind, home, url), env=env, stdout=log,
                            stderr=subprocess.STDOUT)
    result, pids = {}, []
    try:
        if page == "heavy":
            result["start"] = titles.wait(HEAVY_TITLE, 0, 60) - t0
        else:
            if not loaded.wait(60):
                raise RuntimeError("%s: the page never loaded (log in %s)" % (kind, home))
            result["start"] = loaded_at[0] - t0
        time.sleep(SETTLE)
        pids = tree(proc.pid)
        result["memory"] = pss_kib(pids) / 1024.0
        if page == "heavy":
            changes = []
            for name in TOUR:
                after = titles.count()
                asked = time.monotonic()
                heavy.live.post("go", name)
                changes.append(titles.wait(heavy.TITLE.format(heavy.SECTIONS[name]), after, 30)
                               - asked)
            result["change"] = statistics.median(changes)
            time.sleep(SETTLE)
            pids = tree(proc.pid)
            result["toured"] = pss_kib(pids) / 1024.0
        wid = window_of(proc.pid)
        if wid is None:
            raise RuntimeError("%s: no window" % kind)
        # A wait with a time limit polls, at up to 50 ms intervals, which
        # would round the closing up to 32, 64 or 114 ms; a blocking wait
        # in a thread hears the end at once.
        ended = []
        waiter = threading.Thread(target=lambda: ended.append((proc.wait(), time.monotonic())),
                                  daemon=True)
        waiter.start()
        asked = float(subprocess.run([CLOSE, wid], capture_output=True, text=True,
                                     check=True).stdout)
        waiter.join(20)
        if not ended:
            raise RuntimeError("%s: still running 20 s after the close request" % kind)
        result["close"] = ended[0][1] - asked
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        # The engine's helpers end with their parent; any left over are ours.
        time.sleep(0.3)
        for pid in pids[1:]:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)
    return result


KINDS = (os.environ.get("BENCH_KINDS") or "program chromium floor floor-tuned").split()
PAGES = (os.environ.get("BENCH_PAGES") or "small heavy").split()
results = {p: {k: [] for k in KINDS} for p in PAGES}
for round_no in range(ROUNDS + 1):
    for page in PAGES:
        for kind in KINDS:
            r = one(kind, page)
            if round_no > 0:  # the first round only warms the disk cache
                results[page][kind].append(r)


def figure(runs, key):
    values = [r[key] for r in runs]
    return statistics.median(values), min(values), max(values)


def show(page, name, key, unit, scale, target, refs):
    runs = results[page]
    refs = [ref for ref in refs if ref in runs]
    m, lo, hi = figure(runs["program"], key)
    parts = ["%s: program %.0f %s (%.0f-%.0f)" % (name, m * scale, unit, lo * scale, hi * scale)]
    for ref in refs:
        rm, rlo, rhi = figure(runs[ref], key)
        # The program and each reference run one after the other in every
        # round, so the ratio taken round by round is spared the machine's
        # drift from one round to the next.
        per_round = [p[key] / r[key] for p, r in zip(runs["program"], runs[ref])]
        parts.append("%s %.0f (%.0f-%.0f), ratio %.2f (round by round %.2f, %.2f-%.2f)"
                     % (ref, rm * scale, rlo * scale, rhi * scale, m / rm,
                        statistics.median(per_round), min(per_round), max(per_round)))
    print("; ".join(parts) + ("; " + target if target else ""))


print("Linux, %d rounds, medians (min-max):" % ROUNDS)
if "program" not in KINDS:  # a look at the references alone
    for page in PAGES:
        for kind in KINDS:
            runs = results[page][kind]
            print(page, kind, ", ".join("%s %.3f (%.3f-%.3f)" % ((key,) + figure(runs, key))
                                        for key in runs[0]))
    sys.exit(0)
if "small" in PAGES:
    show("small", "start to first page", "start", "ms", 1000, "target: program <= 1.10x floor",
         ["floor", "floor-tuned", "chromium"])
    show("small", "memory with the panel open (PSS of the process tree)", "memory", "MiB", 1,
         "target: program <= 0.65x chromium", ["chromium", "floor", "floor-tuned"])
    show("small", "closing, close request to process end", "close", "ms", 1000,
         "target: program < 100 ms", ["floor", "chromium"])
if "heavy" in PAGES:
    refs = ["chromium", "floor", "floor-tuned"]
    show("heavy", "heavy panel, start to its title", "start", "ms", 1000,
         "target: program <= 0.80x chromium and <= 1.00x floor", refs)
    show("heavy", "heavy panel, memory settled (PSS of the process tree)", "memory", "MiB", 1,
         "target: program <= 0.60x chromium", refs)
    show("heavy", "heavy panel, memory after ten section changes", "toured", "MiB", 1,
         "target: program <= 0.60x chromium", refs)
    show("heavy", "heavy panel, section change, asked to its title (median of ten)", "change",
         "ms", 1000, "", refs)
    show("heavy", "heavy panel, closing, close request to process end", "close", "ms", 1000,
         "target: program < 100 ms", ["floor", "chromium"])
server.shutdown()
heavy_server.shutdown()
