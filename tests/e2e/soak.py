#!/usr/bin/env python3
"""The Linux program under the address and leak sanitizers through ten
thousand page messages and a thousand navigations.

soak.py BUILD_DIR [NAVIGATIONS] (a build of the asan preset), on a display. A loopback
panel serves pages that each post a round of messages (titles, unsaved
items nobody asked for, commands without the key, broken and oversized
messages, now and then a link to another site) and then go on to the next
page; every 50 pages one leads to a dead address, so the offline page
shows and its retry button is pressed, and one waits for the menu's server
item, so the setup page shows and Escape leaves it. The program's resident
size is sampled every hundred navigations; at the end the window is closed
and the program must end with code 0 and no sanitizer report. Artifacts in
BUILD_DIR/soak.
"""
import http.server
import os
import shutil
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from server import send_page  # noqa: E402
from desk import CAPTION, ROOT, check, click_close, desktop, finish, focus, keys, read_log, title, \
    wait, windows

BUILD = os.path.abspath(sys.argv[1])
EXE = os.path.join(BUILD, "cmd", "admin", "tarvena-admin")
WORK = os.path.join(BUILD, "soak")
NAVIGATIONS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
MESSAGES_PER_PAGE = 11  # posted by the page itself; the bridge adds its own titles
EVERY = 50              # one offline page and one setup page in each run of this many
SAMPLE = 100            # navigations between samples of the resident size
# Growth of the resident size allowed from the second sample to the last:
# the engine's own caches settle during the first hundreds of pages.
FLAT_KIB = 16 * 1024

PAGE = """<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>Шаг {n}</title></head>
<body><p>Шаг {n}: {kind}</p>
<script>
  var n = {n}, kind = '{kind}';
  function post(m) {{
    window.chrome.webview.postMessage(typeof m === 'string' ? m : JSON.stringify(m));
  }}
  window.addEventListener('load', function () {{
    for (var i = 1; i <= 4; i++) post({{type: 'title', title: 'Шаг ' + n + ' — ' + i}});
    post({{type: 'unsaved', items: ['Заказ ' + n, 'Черновик']}});
    post({{type: 'retry'}});
    post({{type: 'connect', token: 'чужой', server: 'evil.example'}});
    post('{{"type":');
    post({{type: 'title', title: new Array(16000).join('ы')}});
    post({{type: 'title', title: 'x'.repeat(70000)}});
    if (n % 10 === 0) post({{type: 'open', url: 'https://example.org/help/' + n}});
    else post({{type: 'title', title: 'Шаг ' + n}});
    setTimeout(function () {{
      if (kind === 'panel') location.href = '/p/' + (n + 1);
      else if (kind === 'offline') location.href = '{dead}';
      else if (kind === 'setup') document.title = 'Ждёт меню ' + n;
      else document.title = 'Конец';
    }}, 0);
  }});
</script></body></html>
"""


class Panel:
    """The loopback panel: which page was served last, and how many."""

    def __init__(self, dead):
        self.dead = dead
        self.lock = threading.Lock()
        self.served = 0
        self.kind = None
        self.navigations = 0  # pages served plus built-in pages shown
        self.opens = 0

    def next_page(self):
        with self.lock:
            self.served += 1
            self.navigations += 1
            n = self.served
            if self.navigations >= NAVIGATIONS:
                kind = "end"
            elif n % EVERY == EVERY // 2:
                kind = "offline"
            elif n % EVERY == 0:
                kind = "setup"
            else:
                kind = "panel"
            self.kind = kind
            if n % 10 == 0:
                self.opens += 1
            return PAGE.format(n=n, kind=kind, dead=self.dead).encode()

    def shown(self):
        """A built-in page came up in place of a served one."""
        with self.lock:
            self.navigations += 1


def dead_address():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return "http://127.0.0.1:%d/" % port


def serve(panel):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/favicon.ico":
                self.send_response(404)
                self.end_headers()
                return
            send_page(self, panel.next_page())

        def log_message(self, fmt, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
opened = os.path.join(WORK, "opened.txt")
env = desktop(WORK, opened=opened)
# Whole stacks (the libraries have no frame pointers), so that the
# suppressions match only the allocations they name.
env["ASAN_OPTIONS"] = "detect_leaks=1:quarantine_size_mb=1:halt_on_error=1:fast_unwind_on_malloc=0"
env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=1" % os.path.join(
    ROOT, "tests", "e2e", "lsan.supp")

panel = Panel(dead_address())
server = serve(panel)
address = "http://127.0.0.1:%d" % server.server_address[1]
out_path = os.path.join(WORK, "program.out")
prog = subprocess.Popen([EXE, "--server=" + address], env=env, stdout=open(out_path, "w"),
                        stderr=subprocess.STDOUT)
samples = []
try:
    wid = wait(lambda: (windows() or [None])[0], 60)
    check(wid is not None, "the main window appears")
    offline_seen = setup_seen = 0
    started = time.monotonic()
    while wid and prog.poll() is None:
        with panel.lock:
            kind, n, done = panel.kind, panel.served, panel.navigations
        while len(samples) * SAMPLE <= done - SAMPLE:
            samples.append((len(samples) * SAMPLE + SAMPLE, resident_kib(prog.pid)))
            print("%5d navigations: resident %d KiB" % samples[-1], flush=True)
        if kind == "end":
            break
        if kind == "offline" and read_log(env).count("нет связи с ") > offline_seen:
            # The offline page's own retry button has the focus.
            offline_seen += 1
            panel.shown()
            wait(lambda: title(wid) == CAPTION, 10)
            focus(wid)
            keys("Return")
            if not wait(lambda: panel.served > n, 30):
                check(False, "the offline page's retry leads back to the panel (page %d)" % n)
                break
        elif kind == "setup" and title(wid).startswith("Ждёт меню %d" % n):
            setup_seen += 1
            panel.shown()
            focus(wid)
            keys("alt+space")
            time.sleep(0.7)  # the menu opens with its first item, the server, selected
            keys("Return")
            if not wait(lambda: title(wid) == CAPTION, 10):
                check(False, "the menu's server item shows the setup page (page %d)" % n)
                break
            time.sleep(0.3)
            focus(wid)
            keys("Escape")
            if not wait(lambda: panel.served > n, 30):
                check(False, "Escape leaves the setup page for the panel (page %d)" % n)
                break
        elif time.monotonic() - started > 1200:
            check(False, "the run ends within 20 minutes")
            break
        else:
            time.sleep(0.05)

    pages = panel.served
    # The last page's messages may still be on their way.
    wait(lambda: read_log(env).count("команда \"retry\" без ключа отклонена") >= pages, 10)
    check(panel.navigations >= NAVIGATIONS,
          "%d navigations: %d panel pages, %d offline pages, %d setup pages"
          % (panel.navigations, pages, offline_seen, setup_seen))
    check(offline_seen > 0 and setup_seen > 0, "the offline and the setup page were among them")
    log = read_log(env)
    refused = log.count("команда \"retry\" без ключа отклонена")
    check(refused == pages, "every page's messages reached the program: %d of %d rounds judged"
          % (refused, pages))
    check(pages * MESSAGES_PER_PAGE >= NAVIGATIONS * 10,
          "%d messages posted by the pages" % (pages * MESSAGES_PER_PAGE))
    got = wait(lambda: len(open(opened).read().split()) if os.path.exists(opened) else 0, 10)
    check(got == panel.opens, "links handed to the desktop: %s of %d" % (got, panel.opens))
    if len(samples) >= 3:
        growth = samples[-1][1] - samples[1][1]
        check(growth <= FLAT_KIB, "the resident size from %d to %d navigations grew by %d KiB"
              % (samples[1][0], samples[-1][0], growth))
    if wid:
        click_close(wid)
    try:
        rc = prog.wait(120)
    except subprocess.TimeoutExpired:
        rc = None
    check(rc == 0, "closing ends the program with code 0 (got %s)" % rc)
finally:
    if prog.poll() is None:
        prog.kill()
    server.shutdown()

report = open(out_path, encoding="utf-8", errors="replace").read()
check("Sanitizer" not in report or "ERROR:" not in report,
      "no sanitizer report (see %s)" % out_path)
# What the suppressions held back, to compare between runs of different
# lengths: the same for sixty navigations as for a thousand.
if "Suppressions used:" in report:
    print(report[report.index("Suppressions used:"):].split("\n\n")[0])
finish("the soak passed")
