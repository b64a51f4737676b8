#!/usr/bin/env python3
"""CPU time of the Linux program with the heavy panel, shown and minimised.

minimised.py BUILD_DIR [SECONDS], on an X display (bench/run.sh gives it a
private virtual one). The program starts, with fresh private folders, on the
heavy demo panel (tests/demo/heavy.py: a live connection that updates it
every second, a chart, three sections in frames), served by this script.
Once the panel's title has come and two seconds have passed, the CPU time
(user and system, /proc/PID/stat) of the program's whole process tree, the
engine's processes included, is summed over SECONDS (60) with the window
shown, then over as long again with it minimised. A window manager
minimises a window by unmapping it, which GTK takes as iconified; the
virtual display has none, so this script unmaps it as one would.

Prints both figures and whether the minimised one is at most a quarter of
the shown one: a page nobody sees should cost next to nothing.
"""
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from procs import tree

BUILD = os.path.abspath(sys.argv[1])
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(BUILD, "cmd", "admin", "tarvena-admin")
WIDTH, HEIGHT = 1024, 768
SETTLE = 2.0
TICK = os.sysconf("SC_CLK_TCK")

_found = importlib.util.spec_from_file_location(
    "demo", os.path.join(ROOT, "tests", "demo", "server.py"))
demo = importlib.util.module_from_spec(_found)
_found.loader.exec_module(demo)
heavy = demo.heavy()
heavy.files()  # generated before the start, outside the figures
TITLE = heavy.TITLE.format(heavy.SECTIONS["orders"])
BEACON = ("<script>new MutationObserver(function () {"
          " fetch('/__title?t=' + encodeURIComponent(document.title), { cache: 'no-store' });"
          " }).observe(document.querySelector('title'),"
          " { childList: true, characterData: true, subtree: true });</script>\n</head>")
titled = threading.Event()


class Handler(demo.Handler):
    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/__title":
            if urllib.parse.parse_qs(query).get("t", [""])[0] == TITLE:
                titled.set()
            self.send_response(204)
            self.end_headers()
            return
        if path != "/":
            return super().do_GET()
        body = heavy.files()["/heavy/"][1].decode()
        demo.send_page(self, body.replace("</head>", BEACON).encode())

    def log_message(self, fmt, *args):
        pass


def cpu(pids):
    """User and system seconds of each process, by pid."""
    out = {}
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            out[pid] = (int(fields[11]) + int(fields[12])) / TICK
        except (OSError, IndexError, ValueError):
            pass
    return out


def spent(root, seconds):
    """CPU seconds the tree of `root` spends over `seconds`; a process that
    starts meanwhile counts whole."""
    before = cpu(tree(root))
    time.sleep(seconds)
    after = cpu(tree(root))
    return sum(t - before.get(pid, 0.0) for pid, t in after.items())


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def main():
    server = demo.http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    home = tempfile.mkdtemp(prefix="tarvena-bench-")
    env = dict(os.environ, LANG="C.UTF-8", NO_AT_BRIDGE="1", GIO_USE_VFS="local")
    for name in ("CONFIG", "DATA", "CACHE", "RUNTIME"):
        path = os.path.join(home, name.lower())
        os.makedirs(path, mode=0o700)
        env["XDG_%s_HOME" % name if name != "RUNTIME" else "XDG_RUNTIME_DIR"] = path
    cfg = os.path.join(env["XDG_CONFIG_HOME"], "Tarvena", "Admin")
    os.makedirs(cfg)
    with open(os.path.join(cfg, "config.json"), "w") as f:
        json.dump({"server": url.rstrip("/"), "view": "full",
                   "window": {"x": 0, "y": 0, "w": WIDTH, "h": HEIGHT, "max": False}}, f)
    log = open(os.path.join(home, "out.log"), "w")
    proc = subprocess.Popen([PROGRAM], env=env, stdout=log, stderr=subprocess.STDOUT)
    pids = []
    try:
        if not titled.wait(60):
            raise RuntimeError("the heavy panel never showed its title")
        windows = []
        end = time.monotonic() + 10
        while not windows and time.monotonic() < end:
            windows = xdotool("search", "--onlyvisible", "--pid", str(proc.pid))
            if not windows:
                time.sleep(0.05)
        if not windows:
            raise RuntimeError("the program showed no window")
        time.sleep(SETTLE)
        shown = spent(proc.pid, SECONDS)
        # What a window manager does to minimise a window.
        xdotool("windowunmap", "--sync", windows[0])
        time.sleep(SETTLE)
        minimised = spent(proc.pid, SECONDS)
        xdotool("windowmap", "--sync", windows[0])
        pids = tree(proc.pid)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        time.sleep(0.3)
        for pid in pids[1:]:
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        shutil.rmtree(home, ignore_errors=True)
        server.shutdown()
    ratio = minimised / shown if shown > 0 else float("inf")
    print("heavy panel, CPU time of the process tree over %.0f s: shown %.2f s, minimised %.2f s; "
          "ratio %.3f; minimised at most a quarter of shown: %s"
          % (SECONDS, shown, minimised, ratio, "yes" if ratio <= 0.25 else "NO"))
    return 0 if ratio <= 0.25 else 1


if __name__ == "__main__":
    sys.exit(main())
