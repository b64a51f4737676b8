#!/usr/bin/env python3
"""Start-up work and closing of the Windows program under Wine.

wine.py WINDOWS_BUILD_DIR [ROUNDS], on an X display (bench/run.sh gives it
a private virtual one). The program runs with the WebView2 runtime's test
double installed as its runtime, so what is timed is the program's own
work, not a browser's.

- start: from CreateProcess to the program's first navigation request (the
  double writes each call to a file as it is made), against a minimal
  windowed program (bench/minimal_win32.c: registers a class, creates and
  shows a window, ends) from CreateProcess to its end. Both are started by
  the same Windows process (bench/wine_timer.c), one after the other in
  every round, so Wine's own cost of starting a process is in both alike.
- closing: from WM_CLOSE posted to the program's window to the end of its
  process, with a page that answers the question for unsaved work at once,
  with nothing unsaved.

The two helpers are built here with MinGW-w64; Wine runs in a prefix of
its own under the build folder, so the runtime registered for the
benchmark never reaches the tests' prefix.
"""
import os
import shutil
import statistics
import subprocess
import sys

BUILD = os.path.abspath(sys.argv[1])
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(BUILD, "bench")
WORK = os.path.join(OUT, "wine")
PREFIX = os.environ.get("TARVENA_WINEPREFIX") or os.path.join(OUT, "wineprefix")
ADMIN = os.path.join(BUILD, "TarvenaAdmin.exe")
DOUBLE = os.path.join(BUILD, "internal", "browser", "EmbeddedBrowserWebView.dll")
TARGET_RATIO = 1.2
TARGET_CLOSE_MS = 100


def windows(path):
    """The path as Wine's programs see it: the host's root is drive Z."""
    return "Z:" + path.replace("/", "\\")


def build(source, exe, *flags):
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-municode", *flags,
                    "-o", exe, source], check=True)


def summary(values):
    med = statistics.median(values)
    return med, f"{med:.1f} ms (spread {min(values):.1f}-{max(values):.1f})"


def main():
    for f in (ADMIN, DOUBLE):
        if not os.path.exists(f):
            sys.exit(f"wine.py: {f} is missing; build the windows preset with tests")
    os.makedirs(OUT, exist_ok=True)
    minimal = os.path.join(OUT, "minimal_win32.exe")
    timer = os.path.join(OUT, "wine_timer.exe")
    build(os.path.join(HERE, "minimal_win32.c"), minimal, "-mwindows")
    build(os.path.join(HERE, "wine_timer.c"), timer)

    shutil.rmtree(WORK, ignore_errors=True)
    roaming, local = os.path.join(WORK, "Roaming"), os.path.join(WORK, "Local")
    double_dir = os.path.join(WORK, "double")
    runtime = os.path.join(WORK, "runtime", "120.0.2210.91")
    dll_dir = os.path.join(runtime, "EBWebView", "x64")
    settings = os.path.join(roaming, "Tarvena", "Admin")
    for d in (local, double_dir, dll_dir, settings):
        os.makedirs(d, exist_ok=True)
    shutil.copy(DOUBLE, os.path.join(dll_dir, "EmbeddedBrowserWebView.dll"))
    with open(os.path.join(settings, "config.json"), "w") as f:
        f.write('{"server": "https://panel.example", "view": "full"}\n')

    env = dict(os.environ, TARVENA_WINEPREFIX=PREFIX)
    cmd = ["bash", os.path.join(ROOT, "scripts", "wine-run.sh"), timer, str(ROUNDS),
           windows(minimal), windows(ADMIN), windows(double_dir), windows(runtime),
           "AppData=" + windows(roaming), "LocalAppData=" + windows(local),
           "TARVENA_WEBVIEW2_DOUBLE_DIR=" + windows(double_dir)]
    run = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, text=True)
    times = {"minimal": [], "start": [], "close": []}
    for line in run.stdout.splitlines():
        name, _, value = line.partition(" ")
        if name in times:
            times[name].append(float(value))
    if run.returncode != 0 or not all(times.values()):
        sys.exit(f"wine.py: the timer failed (exit code {run.returncode})")

    floor, floor_text = summary(times["minimal"])
    start, start_text = summary(times["start"])
    close, close_text = summary(times["close"])
    # Each round's two starts come one after the other, so the ratio is
    # taken per round: load from elsewhere on the machine moves both alike.
    ratios = [s / m for s, m in zip(times["start"], times["minimal"])]
    ratio = statistics.median(ratios)
    print(f"Windows start-up under Wine, to the first navigation: {start_text}; "
          f"minimal Win32 window program {floor_text}; ratio {ratio:.2f} "
          f"(spread {min(ratios):.2f}-{max(ratios):.2f}; of the medians {start / floor:.2f}; "
          f"target {TARGET_RATIO}); {len(ratios)} rounds")
    print(f"closing under Wine, page answering at once: {close_text}; "
          f"target {TARGET_CLOSE_MS} ms; ratio {close / TARGET_CLOSE_MS:.2f}")


main()
