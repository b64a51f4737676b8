"""What the runs of the Linux program on a display share: checks, waiting,
private XDG folders, and finding and driving the program's windows with
xdotool as a user would."""
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLASS = "TarvenaAdminWindow"
CAPTION = "Тарвена: Админка"

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def finish(passed):
    """Ends the run: the count of failed checks, or the given line."""
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    print(passed)


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout.strip()


def wait(cond, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(step)
    return cond()


def desktop(home, opened=None):
    """Private XDG folders under home; the environment to start the program in.

    With opened, a recording stand-in takes the addresses the desktop is
    asked to open (web, mail, telephone) and appends them to that file: GIO
    finds it through the private mimeapps.list."""
    env = dict(os.environ, LANG="C.UTF-8", NO_AT_BRIDGE="1", GIO_USE_VFS="local")
    for var, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        env[var] = os.path.join(home, sub)
        os.makedirs(env[var], mode=0o700)
    if opened:
        opener = os.path.join(home, "opener.sh")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        os.chmod(opener, 0o755)
        apps = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        schemes = ("http", "https", "mailto", "tel")
        with open(os.path.join(apps, "tarvena-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Opener\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=%s\n" % (opener, "".join("x-scheme-handler/%s;" % s for s in schemes)))
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(
                "x-scheme-handler/%s=tarvena-opener.desktop\n" % s for s in schemes))
    return env


def settings_path(env):
    return os.path.join(env["XDG_CONFIG_HOME"], "Tarvena", "Admin", "config.json")


def log_path(env):
    return os.path.join(env["XDG_DATA_HOME"], "Tarvena", "Admin", "admin.log")


def read_log(env):
    try:
        with open(log_path(env), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def windows(cls=CLASS):
    return [w for w in sh("xdotool", "search", "--onlyvisible", "--class", cls).split() if w]


def title(wid):
    return sh("xdotool", "getwindowname", wid)


def focus(wid):
    sh("xdotool", "windowfocus", "--sync", wid)
    time.sleep(0.2)


def keys(*names):
    for k in names:
        sh("xdotool", "key", "--clearmodifiers", k)
        time.sleep(0.15)


def geometry(wid):
    out = sh("xdotool", "getwindowgeometry", "--shell", wid)
    g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def click_close(wid):
    # The header bar's close button sits at its right end.
    x, y, w, _ = geometry(wid)
    sh("xdotool", "mousemove", "--sync", str(x + w - 24), str(y + 22), "click", "1")
