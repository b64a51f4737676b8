"""What the runs of the Linux program on a display share: checks, waiting,
private XDG folders, finding and driving the program's windows with xdotool
as a user would, following a window's title and looking at its pixels."""
import codecs
import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import threading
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
    # --sync returns once the server has moved the focus: the toolkit sees
    # that before any key sent afterwards, as both come in one event queue.
    sh("xdotool", "windowfocus", "--sync", wid)


def keys(*names):
    """Presses the keys one after the other at a quick typist's pace; each
    reaches the page after the one before it."""
    sh("xdotool", "key", "--clearmodifiers", "--delay", "30", *names)


def geometry(wid):
    out = sh("xdotool", "getwindowgeometry", "--shell", wid)
    g = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def click_close(wid):
    # The header bar's close button sits at its right end. The server takes
    # the move before the click that follows it on the same connection; a
    # move that waits to see the pointer go (--sync) waits for long when the
    # pointer is there already, as on a second close.
    x, y, w, _ = geometry(wid)
    sh("xdotool", "mousemove", str(x + w - 24), str(y + 22), "click", "1")


def window_of(pid, cls=CLASS):
    """The visible window of that class that the process pid shows, or None."""
    out = sh("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--class", cls)
    ids = out.split()
    return ids[0] if ids else None


def processes_of(env):
    """Every process started with this environment's private folders: the
    program, the engine's helpers and whatever they started."""
    mark = ("XDG_CONFIG_HOME=" + env["XDG_CONFIG_HOME"]).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return [p for p in found if p != os.getpid()]


class Titles:
    """Every title a window is given, as it is given: xprop reports each
    change, so a title that stays for a moment is not missed as polling
    could miss it."""

    LINE = re.compile(r'^_NET_WM_NAME\(UTF8_STRING\) = "(.*)"$')

    def __init__(self, wid):
        self.seen = []
        self.changed = threading.Condition()
        self.spy = subprocess.Popen(["xprop", "-id", wid, "-spy", "_NET_WM_NAME"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    env=dict(os.environ, LC_ALL="C.UTF-8"))
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.spy.stdout:
            m = self.LINE.match(raw.decode("utf-8", "replace").rstrip("\n"))
            if m:
                # xprop escapes quotes, backslashes and unprintable bytes.
                value = codecs.escape_decode(m.group(1).encode())[0].decode("utf-8", "replace")
                with self.changed:
                    self.seen.append(value)
                    self.changed.notify_all()

    def mark(self):
        """A point in the titles' history to wait from."""
        with self.changed:
            return len(self.seen)

    def now(self):
        with self.changed:
            return self.seen[-1] if self.seen else ""

    def wait(self, *patterns, since=0, timeout=15):
        """Waits for titles matching the patterns, one after the other, given
        after the mark since; returns whether they came."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                i = since
                for p in patterns:
                    while i < len(self.seen) and not re.search(p, self.seen[i]):
                        i += 1
                    i += 1
                if i <= len(self.seen):
                    return True
                left = end - time.monotonic()
                if left <= 0 or self.spy.poll() is not None:
                    return False
                self.changed.wait(left)

    def close(self):
        if self.spy.poll() is None:
            self.spy.kill()
        self.spy.wait()


# --- pixels --------------------------------------------------------------------
# What a window shows, read from the screen as a screenshot would: Xlib's
# XGetImage through ctypes, a few milliseconds a look, with no tool to start.

class _Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class _X:
    def __init__(self):
        x = ctypes.CDLL(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                            ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_ulong)]
        x.XGetImage.restype = ctypes.POINTER(_Image)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window may go between two calls: its errors are answers, not
        # reasons for Xlib's default handler to end the process.
        self.ignore = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda d, e: 0)
        x.XSetErrorHandler(self.ignore)
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no display to look at: DISPLAY=%s" % os.environ.get("DISPLAY"))
        self.root = x.XDefaultRootWindow(self.display)

    def rgb(self, wid):
        """The window's area of the screen as packed RGB bytes, None when it
        cannot be read (the window is gone)."""
        x, d = self.x, self.display
        root, u, i = ctypes.c_ulong(), [ctypes.c_uint() for _ in range(4)], ctypes.c_int()
        if not x.XGetGeometry(d, int(wid), ctypes.byref(root), ctypes.byref(i), ctypes.byref(i),
                              *[ctypes.byref(v) for v in u]):
            return None
        w, h = u[0].value, u[1].value
        left, top, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        screen = [ctypes.c_uint() for _ in range(4)]
        x.XGetGeometry(d, self.root, ctypes.byref(root), ctypes.byref(i), ctypes.byref(i),
                       *[ctypes.byref(v) for v in screen])
        if not x.XTranslateCoordinates(d, int(wid), self.root, 0, 0, ctypes.byref(left),
                                       ctypes.byref(top), ctypes.byref(child)):
            return None
        x0, y0 = max(0, left.value), max(0, top.value)
        x1 = min(screen[0].value, left.value + w)
        y1 = min(screen[1].value, top.value + h)
        if x1 <= x0 or y1 <= y0:
            return None
        image = x.XGetImage(d, self.root, x0, y0, x1 - x0, y1 - y0, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            im = image.contents
            if im.bits_per_pixel != 32 or im.byte_order != 0:
                raise RuntimeError("only a 32-bit little-endian screen is read here")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        finally:
            x.XFree(image.contents.data)
            x.XFree(image)
        # Blue, green, red and a spare byte a pixel: red, green, blue packed.
        out = bytearray(len(raw) // 4 * 3)
        out[0::3], out[1::3], out[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return bytes(out)


_x = None


def shows(wid, *colours):
    """Whether the window shows every colour given (0xRRGGBB) as a filled
    area, not only as the edge of a letter: a run of pixels of it in a row."""
    global _x
    if _x is None:
        _x = _X()
    rgb = _x.rgb(wid)
    if rgb is None:
        return False
    for c in colours:
        run = bytes([c >> 16 & 255, c >> 8 & 255, c & 255]) * 8
        at = rgb.find(run)
        while at >= 0 and at % 3:
            at = rgb.find(run, at + 1)
        if at < 0:
            return False
    return True
