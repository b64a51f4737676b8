#!/usr/bin/env bash
# Promises of the Linux program under load and faults, on a display (make
# test-reliability gives it a virtual one): reliability.sh BUILD_DIR.
#   - twenty simultaneous starts: exactly one window, and every other
#     process ends by itself with exit code 0;
#   - an engine that dies at every start (the test kills each web process
#     of the program a second after it appears, while the page still
#     waits for a server that never answers): at most two starts, then the
#     box, and exit code 1. (A web process killed at once, before it has
#     greeted the program, takes the program down inside WebKitGTK.)
# Artifacts (logs, settings) in BUILD_DIR/reliability.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "reliability: no display" >&2; exit 1; }
timeout 120 python3 - "$build" "$here" <<'PY'
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

BUILD = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from desk import CAPTION, check, desktop, finish, sh, wait, windows  # noqa: E402
import desk  # noqa: E402

EXE = os.path.join(BUILD, "cmd", "admin", "tarvena-admin")
WORK = os.path.join(BUILD, "reliability")

# A relaunched program is the child of one that has ended: as the
# subreaper of our tree we get it back, and with it its exit code.
ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER


def processes():
    """{pid: ppid} of every process on the machine."""
    out = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/stat" % pid) as f:
                    out[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    return out


def ours(env):
    """Our program's processes: its executable, with this scenario's folders."""
    mark = ("XDG_CONFIG_HOME=" + env["XDG_CONFIG_HOME"]).encode()
    found = []
    for pid in processes():
        try:
            if os.readlink("/proc/%d/exe" % pid) != EXE:
                continue
            with open("/proc/%d/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(pid)
        except OSError:
            pass
    return found


def reap(pids, timeout):
    """Waits for our children and adopted orphans: {pid: (exit code, seconds)}."""
    done, start, end = {}, time.monotonic(), time.monotonic() + timeout
    while not set(pids) <= set(done) and time.monotonic() < end:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            time.sleep(0.01)
            continue
        if pid in pids:  # not the engine's helpers that came to us too
            done[pid] = (os.waitstatus_to_exitcode(status), time.monotonic() - start)
    return done


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)

# --- twenty simultaneous starts -------------------------------------------------

home = os.path.join(WORK, "twenty")
env = desktop(home)
out = open(os.path.join(home, "program.out"), "w")
t0 = time.monotonic()
procs = [subprocess.Popen([EXE], env=env, stdout=out, stderr=subprocess.STDOUT)
         for _ in range(20)]
spawned = time.monotonic() - t0
ended = {}
deadline = time.monotonic() + 15
while time.monotonic() < deadline and len(ended) < 19:
    for p in procs:
        if p.pid not in ended and p.poll() is not None:
            ended[p.pid] = (p.returncode, time.monotonic() - t0)
    time.sleep(0.01)
check(len(ended) == 19, "19 of 20 simultaneous starts end (%d did; the 20 started in %.2f s)"
      % (len(ended), spawned))
codes = sorted(c for c, _ in ended.values())
check(all(c == 0 for c in codes), "each ends with exit code 0: %s" % codes)
# How long they took depends on the machine's load; it is reported, not
# judged (a start that never gave up is caught by the deadline above).
slowest = max([t for _, t in ended.values()] or [0])
print("info the last of them ended %.2f s after the starts" % slowest, flush=True)
check(wait(lambda: len(windows()) >= 1, 10) and len(windows()) == 1,
      "exactly one window: %s" % windows())
time.sleep(0.5)
check(len(windows()) == 1 and sum(p.poll() is None for p in procs) == 1,
      "still one window and one program a moment later")
for p in procs:
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

# --- an engine that dies at every start ------------------------------------------

home = os.path.join(WORK, "crashing")
env = desktop(home)
# A server that takes the connection and never answers: no page ever
# finishes loading, so each death of the engine is one before the page.
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(64)
server = "http://127.0.0.1:%d" % silent.getsockname()[1]
try:
    out = open(os.path.join(home, "program.out"), "w")
    first = subprocess.Popen([EXE, "--server=" + server], env=env, stdout=out,
                             stderr=subprocess.STDOUT)
    starts, killed, box, seen, candidates = {first.pid}, 0, None, {}, set()
    end = time.monotonic() + 40
    while time.monotonic() < end:
        mine = set(ours(env))
        starts |= mine
        # Every web process of the program dies a second after it appears: one
        # killed before it has greeted the program takes the program down
        # inside WebKitGTK, which a loaded machine's slow start made likely
        # at half a second.
        table = processes()
        for pid, ppid in table.items():
            if ppid in mine:
                try:
                    with open("/proc/%d/comm" % pid) as f:
                        web = f.read().startswith("WebKitWebProces")
                except OSError:
                    continue
                if web and time.monotonic() - seen.setdefault(pid, time.monotonic()) >= 1.0:
                    try:
                        os.kill(pid, signal.SIGKILL)
                        killed += 1
                    except OSError:
                        pass
        named = set(sh("xdotool", "search", "--onlyvisible", "--name",
                       "^" + CAPTION + "$").split())
        # A window of that name that is not the main window, seen on two
        # rounds running: a closing main window can slip between the two
        # searches once.
        boxes = named - set(windows())
        if boxes & candidates:
            box = sorted(boxes & candidates)[-1]
            break
        candidates = boxes
        time.sleep(0.01)
    check(box is not None, "the box appears (web processes killed: %d)" % killed)
    check(len(starts) == 2, "two starts, no more: %d" % len(starts))
    text = desk.read_log(env)
    check(text.count("перезапуск программы") == 1 and text.count("запуск 1.0.0") == 2,
          "one relaunch in the log, two starts")
    if box:
        sh("xdotool", "windowfocus", "--sync", box)
        time.sleep(0.2)
        sh("xdotool", "key", "--clearmodifiers", "Return")
    codes = reap(starts, 15)
    check(codes.get(first.pid, (None,))[0] == 0, "the first start ends with 0 after its relaunch")
    last = [c for pid, (c, _) in codes.items() if pid != first.pid]
    check(last == [1], "the relaunched start ends with exit code 1 after the box: %s" % last)
    check(len(starts) == 2 and not ours(env), "nothing of the program is left running")
finally:
    for pid in ours(env):
        os.kill(pid, signal.SIGKILL)
    silent.close()

finish("all reliability checks passed")
PY
