#!/usr/bin/env python3
"""End-to-end cases of the Linux program on the current X display.

drive.py BUILD_DIR [CASE...]: runs every case, or the ones named, one after
the other. Each case has a world of its own under BUILD_DIR/e2e/CASE: private
XDG folders (settings, log, browser profile, the single-instance socket), a
recording stand-in for the desktop's URL handler that GIO finds through the
private mimeapps.list, its own demo panel and its own program. It drives the
program with xdotool as a user would (keys, the header bar's buttons) and
checks what a user sees (the window's titles, its pixels, screenshots kept
in BUILD_DIR/e2e/shots), the log, the settings file and the addresses handed
to the URL handler. Nothing waits for a fixed time: every step waits, within
a bound, for what it expects to see.

A case that fails is reported and the others still run; whatever a case
started ends with it. The run ends with a summary line and exit code 1 when
a case failed.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import traceback

import desk
from desk import CAPTION, ROOT, check, focus, geometry, keys, sh, shows, wait

BUILD = os.path.abspath(sys.argv[1])
WORK = os.path.join(BUILD, "e2e")
SHOTS = os.path.join(WORK, "shots")
EXE = os.path.join(BUILD, "cmd", "admin", "tarvena-admin")
# The same program built to read its policy file in the build folder.
POLICY_EXE = os.path.join(BUILD, "cmd", "admin", "tarvena-admin-test")
POLICY_FILE = os.path.join(BUILD, "e2e-policy", "policy.json")

# Colours that tell what a window has drawn, each a filled area of its own.
PANEL_HEADER = 0x1F6F50   # the demo panel's header band
STAMP = 0x4C4FB0          # the primary button of the built-in setup and offline pages
STAMP_WASH = 0xEBEBFA     # the setup page's chosen view
MENU_SELECTED = 0x3584E4  # a selected menu item in GTK's own theme, the one in force here
BOX_TEXT = 0x2E3436       # text in GTK's own theme: a message box has drawn its question

# The demo panel's title changes by itself 0.8 s after the page has loaded:
# seeing it means the document is complete, its scripts have run and keys
# reach it.
LOADED = r" — новых заказов: 1$"

CERTIFICATE_REASONS = ("имя сервера не совпадает с именем в его сертификате",
                       "срок действия сертификата сервера истёк",
                       "сертификат сервера не прошёл проверку")


class CaseTimeout(Exception):
    pass


class World:
    """One case's private desktop, demo panel and program; close() ends
    everything it started, whatever state the case left it in."""

    def __init__(self, name):
        self.name = name
        self.dir = os.path.join(WORK, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.opened = os.path.join(self.dir, "opened.txt")
        self.env = desk.desktop(self.dir, opened=self.opened)
        self.config = desk.settings_path(self.env)
        self.out = os.path.join(self.dir, "program.out")
        self.demo_log = os.path.join(self.dir, "demo.log")
        self.helpers = []  # other processes of the case: servers, windows
        self.watches = []
        self.demo = None
        self.port = None
        self.prog = None
        self.programs = []

    # --- the demo panel -----------------------------------------------------

    def start_demo(self):
        """Starts the demo panel, on the port it had before if it ran already."""
        port_file = os.path.join(self.dir, "port")
        if os.path.exists(port_file):
            os.remove(port_file)
        args = [sys.executable, os.path.join(ROOT, "tests", "demo", "server.py"),
                "--port-file", port_file]
        if self.port:
            args += ["--port", str(self.port)]
        with open(self.demo_log, "a") as log:
            self.demo = subprocess.Popen(args, stderr=log)
        self.helpers.append(self.demo)
        if not wait(lambda: os.path.exists(port_file), 10):
            raise RuntimeError("the demo panel did not start")
        with open(port_file) as f:
            self.port = int(f.read())
        return "http://127.0.0.1:%d" % self.port

    def stop_demo(self):
        self.demo.terminate()
        self.demo.wait(5)

    def requests(self, path):
        """How many times the demo panel was asked for the page at path."""
        try:
            with open(self.demo_log) as f:
                return f.read().count('"GET %s HTTP/' % path)
        except FileNotFoundError:
            return 0

    def start_hostile(self, home):
        """Starts the panel with the hostile site beside it (tests/demo/hostile.py),
        the panel's home page being the one named; returns the panel's and
        the site's addresses."""
        port_file = os.path.join(self.dir, "ports")
        with open(self.demo_log, "a") as log:
            self.demo = subprocess.Popen(
                [sys.executable, os.path.join(ROOT, "tests", "demo", "hostile.py"),
                 "--home", home, "--port-file", port_file], stderr=log)
        self.helpers.append(self.demo)
        if not wait(lambda: os.path.exists(port_file), 10):
            raise RuntimeError("the hostile site did not start")
        with open(port_file) as f:
            ports = json.load(f)
        return "http://127.0.0.1:%d" % ports["panel"], "http://127.0.0.2:%d" % ports["site"]

    def hostile(self, home):
        """Starts the program on the panel beside the hostile site and waits
        until the home page (and whatever it holds) has loaded."""
        panel, site = self.start_hostile(home)
        self.start("--server=" + panel)
        wid, titles = self.window()
        if not check(titles.wait(" — готово$", timeout=30), "the panel's page loads"):
            raise RuntimeError("no panel to go on with: the title is %r" % titles.now())
        return wid, titles, panel, site

    # --- the program --------------------------------------------------------

    def start(self, *args, exe=EXE):
        """Starts the program; the first start of a case is its program."""
        with open(self.out, "a") as out:
            p = subprocess.Popen([exe, *args], env=self.env, stdout=out,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        if self.prog is None:
            self.prog = p
        self.programs.append(p)
        return p

    def window(self, timeout=30):
        """The program's main window once it shows, and a watch on its titles."""
        wid = wait(lambda: desk.window_of(self.prog.pid) or self.prog.poll() is not None,
                   timeout)
        if not check(isinstance(wid, str), "the main window appears"):
            raise RuntimeError("no window to go on with; the program's exit code: %s, its log:\n%s"
                               % (self.prog.poll(), self.log()))
        return wid, self.watch(wid)

    def watch(self, wid):
        """A watch on the window's titles, ended with the case."""
        titles = desk.Titles(wid)
        self.watches.append(titles)
        return titles

    def panel(self, *args):
        """Starts the program on the demo panel and waits until the panel's
        page has loaded."""
        self.start("--server=" + self.start_demo(), *args)
        wid, titles = self.window()
        if not check(titles.wait("^Панель — ", LOADED, timeout=30), "the panel's page loads"):
            raise RuntimeError("no panel to go on with: the title is %r" % titles.now())
        return wid, titles

    def log(self):
        return desk.read_log(self.env)

    def settings(self):
        try:
            with open(self.config) as f:
                return json.load(f)
        except (FileNotFoundError, ValueError):
            return {}

    def opened_urls(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def helper(self, *args):
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.helpers.append(p)
        return p

    # --- the end --------------------------------------------------------------

    def close(self, failed):
        if failed:
            shot(self.name + "-failed")
        for p in desk.processes_of(self.env):
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        check(wait(lambda: not desk.processes_of(self.env), 10),
              "no process of the program is left")
        for p in self.programs + self.helpers:
            if p.poll() is None:
                p.kill()
            p.wait()
        for w in self.watches:
            w.close()
        # The next case must not find this one's windows.
        wait(lambda: not desk.windows(), 10)
        # GLib, GTK and WebKit say on standard error when they are used
        # wrongly (a widget touched after it is gone, a menu opened without
        # its event).
        try:
            with open(self.out, encoding="utf-8", errors="replace") as f:
                out = f.read()
        except FileNotFoundError:
            out = ""
        noisy = [l for l in out.splitlines() if re.search(r"-(WARNING|CRITICAL) \*\*", l)]
        check(not noisy, "the program printed no GLib or GTK warnings: %s" % noisy[:3])


def shot(name):
    path = os.path.join(SHOTS, name + ".png")
    sh("import", "-window", "root", path)
    return path


def dialog(exclude):
    """The message box on show: a window titled as the program, not the main one."""
    named = sh("xdotool", "search", "--onlyvisible", "--name", "^" + CAPTION + "$").split()
    boxes = [w for w in named if w not in exclude]
    return boxes[-1] if boxes else None


def open_menu():
    """The window menu on show, of the program or of its test build, or None."""
    for w in sh("xdotool", "search", "--onlyvisible", "--classname",
                "^tarvena-admin(-test)?$").split():
        if "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" in sh("xprop", "-id", w, "_NET_WM_WINDOW_TYPE"):
            return w
    return None


def menu():
    """The window menu on show with an item selected, or None."""
    w = open_menu()
    return w if w is not None and shows(w, MENU_SELECTED) else None


def answer(wid, yes, what):
    """Answers the question about unsaved work that `what` asked: Yes or the
    default No. False when no question came."""
    box = wait(lambda: dialog([wid]), 10)
    if not check(box is not None, what + " asks about unsaved work"):
        return False
    wait(lambda: shows(box, BOX_TEXT), 5)
    focus(box)
    keys(*(("shift+Tab", "Return") if yes else ("Return",)))
    check(wait(lambda: dialog([wid]) is None, 5), "the question is gone after the answer")
    return True


def ended(p, timeout):
    """The process's exit code, or None if it is still running then."""
    try:
        return p.wait(timeout)
    except subprocess.TimeoutExpired:
        return None


def placement_stored(world):
    w = world.settings().get("window") or {}
    check(w.get("w", 0) >= 640 and w.get("h", 0) >= 420, "the placement is stored: %s" % w)


# --- the cases ----------------------------------------------------------------
# Each is a function of a fresh World, named by the behaviour it checks.

CASES = {}


def case(limit=60, alongside=False):
    """Registers a case, to end within limit seconds. A case alongside spends
    most of its time waiting for a timer of the program's: it runs in a
    process of its own on a display of its own while the others run."""
    def register(fn):
        CASES[fn.__name__.replace("_", "-")] = (fn, limit, alongside)
        return fn
    return register


@case()
def first_run_setup(world):
    """No settings yet: the setup page; the typed address opens the panel,
    is stored, and the caption follows the page's title."""
    address = world.start_demo()
    world.start()
    wid, titles = world.window()
    check(titles.wait("^" + CAPTION + "$"), "first run shows the setup page's caption")
    check("_NET_WM_ICON(CARDINAL)" in sh("xprop", "-id", wid, "_NET_WM_ICON"),
          "the window shows the program's icon")
    # The page has drawn itself once its script has run, and that script
    # put the caret in the address field: keys typed now reach it.
    check(wait(lambda: shows(wid, STAMP, STAMP_WASH), 30), "the setup page is drawn")
    shot("01-setup")
    focus(wid)
    sh("xdotool", "type", "--delay", "30", address)
    keys("Return")
    check(titles.wait("^Панель — "), "the typed address opens the panel")
    check(titles.wait("^Панель" + LOADED), "the caption follows the page's title")
    check(wait(lambda: world.settings().get("server") == address, 5),
          "the server is stored in config.json")
    check(wait(lambda: shows(wid, PANEL_HEADER), 10), "the panel is drawn")
    shot("02-panel")


@case()
def links_go_outside(world):
    """Another site, mail and telephone go to the desktop's URL handler, and
    so does window.open of another site; the page stays."""
    wid, titles = world.panel()
    focus(wid)
    want = ["https://example.org/docs?from=demo", "mailto:support@example.org",
            "tel:+78005550101", "https://example.com/report"]
    # From the top of the page: the third link, then each next one; each
    # address is awaited before the next key, so their order is the clicks'.
    for n, step in enumerate([("Tab", "Tab", "Tab", "Return")] + [("Tab", "Return")] * 3):
        keys(*step)
        wait(lambda: len(world.opened_urls()) > n, 10)
    got = world.opened_urls()
    check(len(got) == 4 and all(g.startswith(w) for g, w in zip(got, want)),
          "external addresses go to the URL handler: %s" % got)
    check(re.search("^Панель — ", titles.now()) and world.requests("/") == 1,
          "the panel stays after external links")


@case()
def reload_and_panel_link(world):
    """F5 loads the page again; a link to the panel's own page is followed
    inside the program and handed to no one."""
    wid, titles = world.panel()
    focus(wid)
    since = titles.mark()
    keys("F5")
    if not answer(wid, True, "F5"):
        return
    check(titles.wait("^Панель — Тарвена$", LOADED, since=since) and world.requests("/") == 2,
          "F5 loads the page again")
    # The reloaded document starts from its top: the second link is the orders.
    keys("Tab", "Tab", "Return")
    check(titles.wait("^Заказы — ", since=since), "a panel link opens inside the program")
    check(world.requests("/orders") == 1, "the panel page was asked for")
    check(world.opened_urls() == [], "the panel link was not handed out")


@case()
def reload_keys_ask(world):
    """Ctrl+R, as F5, asks the panel first: No keeps the page and what was
    typed in it, Yes loads it again."""
    wid, titles = world.panel()
    focus(wid)
    keys("ctrl+r")
    if not answer(wid, False, "Ctrl+R"):
        return
    check(world.requests("/") == 1 and world.prog.poll() is None,
          "No keeps the page as it was")
    since = titles.mark()
    focus(wid)
    keys("ctrl+shift+r")
    if not answer(wid, True, "Ctrl+Shift+R"):
        return
    check(titles.wait("^Панель — Тарвена$", LOADED, since=since) and world.requests("/") == 2,
          "Yes loads the page again")


@case(limit=90, alongside=True)
def offline_and_back(world):
    """The server goes away: the offline page names the reason; once it is
    back, the page's own retry returns to the page that was on show."""
    wid, titles = world.panel()
    focus(wid)
    keys("Tab", "Tab", "Return")
    check(titles.wait("^Заказы" + LOADED), "the orders page is on show")
    world.stop_demo()
    since = titles.mark()
    keys("F5")
    if not answer(wid, True, "F5"):
        return
    check(wait(lambda: "не удалось установить соединение с сервером" in world.log(), 15),
          "the offline page names the refused connection")
    check(titles.wait("^" + CAPTION + "$", since=since), "the offline page's caption")
    check(wait(lambda: shows(wid, STAMP), 10), "the offline page is drawn")
    shot("03-offline")
    since = titles.mark()
    world.start_demo()
    # The page counts down 15 s before it tries again by itself.
    check(titles.wait("^Заказы — ", since=since, timeout=25),
          "back on the panel page within the retry")


@case()
def renderer_crash(world):
    """The page's web process is killed: the program sees it, a new one
    starts and the page is shown again."""
    wid, titles = world.panel()

    def renderers():
        return [int(c.split()[0]) for c in sh("ps", "-o", "pid=,comm=", "--ppid",
                                              str(world.prog.pid)).splitlines()
                if "WebKitWebProces" in c]

    first = renderers()
    if not check(bool(first), "a web process runs for the page"):
        return
    since = titles.mark()
    os.kill(first[0], signal.SIGKILL)
    check(wait(lambda: "сбой вида 1" in world.log(), 10), "the renderer's end is seen")
    check(wait(lambda: set(renderers()) - set(first), 15), "a new renderer runs")
    check(titles.wait("^Панель — Тарвена$", LOADED, since=since) and world.requests("/") == 2,
          "the page is shown again")
    check(wait(lambda: shows(wid, PANEL_HEADER), 10), "the page is drawn again")
    shot("04-after-renderer")


@case()
def view_from_menu(world):
    """Alt+Space opens the window menu, as on Windows; its view item opens
    the compact view, which is stored."""
    wid, titles = world.panel()
    focus(wid)
    keys("alt+space")
    # The first item is selected on opening.
    check(wait(menu, 10), "Alt+Space opens the menu with its first item selected")
    shot("05-menu")
    keys("Down", "Return")
    if not answer(wid, True, "the view item"):
        return
    check(titles.wait("компакт"), "the menu's view item opens the compact view")
    check(wait(lambda: world.settings().get("view") == "compact", 5),
          "the compact view is stored")
    check(titles.wait("компакт.*" + LOADED) and wait(lambda: menu() is None, 5),
          "the compact page is on show, the menu gone")
    shot("06-compact")


@case()
def second_start(world):
    """A second start brings the first window forward and opens none."""
    wid, _ = world.panel()
    world.helper("xmessage", "-geometry", "+0+0", "другое окно")
    other = wait(lambda: sh("xdotool", "search", "--onlyvisible", "--name", "^xmessage$"), 10)
    if not check(bool(other), "another window is on show"):
        return
    other = other.split()[0]
    focus(other)
    check(sh("xdotool", "getwindowfocus") == other, "the other window has the focus")
    starts = world.log().count("запуск")
    check(ended(world.start(), 15) == 0, "the second start ends with code 0")
    check(len(desk.windows()) == 1, "still one main window")
    check(world.log().count("запуск") == starts, "the second start did not run the program")
    check(wait(lambda: sh("xdotool", "getwindowfocus") == wid, 5),
          "the first window has the focus again")


@case()
def close_asks(world):
    """Closing with unsaved work asks; No keeps the window, Yes closes it and
    the placement is stored."""
    wid, _ = world.panel()
    desk.click_close(wid)
    box = wait(lambda: dialog([wid]), 10)
    if not check(box is not None, "closing with unsaved work asks"):
        return
    check(wait(lambda: shows(box, BOX_TEXT), 5), "the question is drawn")
    shot("07-question")
    focus(box)
    keys("Return")  # No is the default
    check(wait(lambda: dialog([wid]) is None, 5), "the question is gone after No")
    desk.click_close(wid)
    box = wait(lambda: dialog([wid]), 10)
    if not check(box is not None, "the second close asks again"):
        return
    # Had No closed anything, there would have been nothing to ask again.
    check(world.prog.poll() is None and len(desk.windows()) == 1, "No keeps the window open")
    wait(lambda: shows(box, BOX_TEXT), 5)
    focus(box)
    keys("shift+Tab", "Return")
    check(ended(world.prog, 10) == 0, "Yes closes the program with code 0")
    placement_stored(world)


@case()
def session_end(world):
    """The signal a session's end sends saves the placement and ends with
    code 0, without the question: there is no time for one."""
    wid, _ = world.panel("--full")
    check("window" not in world.settings(), "no placement is stored before")
    world.prog.send_signal(signal.SIGTERM)
    rc = ended(world.prog, 10)
    check(rc == 0, "SIGTERM ends the program with code 0 (got %s)" % rc)
    check(dialog([wid]) is None, "no question on the way out")
    placement_stored(world)
    check("сеанс завершается — программа закрывается" in world.log(), "the log says why it ended")


@case()
def session_end_during_question(world):
    """The session ends while the close question is up: the question goes
    with the window, and the program still ends with code 0 and keeps the
    placement."""
    wid, _ = world.panel()
    desk.click_close(wid)
    box = wait(lambda: dialog([wid]), 10)
    if not check(box is not None, "closing with unsaved work asks"):
        return
    world.prog.send_signal(signal.SIGTERM)
    rc = ended(world.prog, 10)
    check(rc == 0, "SIGTERM during the question ends the program with code 0 (got %s)" % rc)
    check(dialog([wid]) is None, "the question is gone")
    placement_stored(world)


def write_policy(text):
    """The administrator's policy file, as root leaves it: root's, closed to others."""
    os.makedirs(os.path.dirname(POLICY_FILE), mode=0o755, exist_ok=True)
    os.chmod(os.path.dirname(POLICY_FILE), 0o755)
    with open(POLICY_FILE, "w") as f:
        f.write(text)
    os.chmod(POLICY_FILE, 0o644)


@case()
def policy_fixes_the_server(world):
    """The policy file's server opens over the user's own and --server, which
    stays in the settings, and the menu's server item is greyed; a wrong
    policy shows a box and ends with code 1."""
    address = world.start_demo()
    own = "http://127.0.0.3:8080"
    os.makedirs(os.path.dirname(world.config), exist_ok=True)
    with open(world.config, "w") as f:
        json.dump({"server": own, "view": "full"}, f)
    write_policy(json.dumps({"Server": address}))
    try:
        world.start("--server=http://127.0.0.4:8080", "--setup", exe=POLICY_EXE)
        wid, titles = world.window()
        check(titles.wait("^Панель — ", LOADED, timeout=30), "the policy's server opens")
        check('сервер "%s", вид full, адрес из политики %s' % (address, POLICY_FILE) in world.log(),
              "the start line names the policy")
        # The server's item is insensitive: the menu opens with nothing
        # selected, as its first item cannot be, and Home selects the first
        # that can be chosen, the view's.
        focus(wid)
        keys("alt+space")
        check(wait(open_menu, 10) and menu() is None,
              "Alt+Space opens the menu with no item selected")
        shot("11-fixed-menu")
        keys("Home")
        check(wait(menu, 5), "Home selects an item")
        keys("Return")
        answer(wid, True, "the view item")
        check(titles.wait("компакт.*" + LOADED) and wait(lambda: menu() is None, 5),
              "the menu's first choice is the view: the server's item is greyed")
        check(wait(lambda: world.settings().get("view") == "compact", 5),
              "the view is the user's to change")
        world.prog.send_signal(signal.SIGTERM)
        check(ended(world.prog, 10) == 0, "the program ends with code 0")
        placement_stored(world)
        check(world.settings().get("server") == own, "the user's own server stays in the settings")
        wait(lambda: not desk.windows(), 10)

        write_policy(json.dumps({"Server": "ftp://" + address[7:]}))
        p = world.start(exe=POLICY_EXE)
        box = wait(lambda: dialog([]), 15)
        if not check(box is not None, "a wrong policy is shown in a box"):
            return
        check(wait(lambda: shows(box, BOX_TEXT), 5), "the box is drawn")
        shot("12-wrong-policy")
        check("неверная политика Server (%s): Адрес должен начинаться с https:// или http:// — "
              "программа не запущена" % POLICY_FILE in world.log(), "the log says why")
        focus(box)
        keys("Return")
        check(ended(p, 10) == 1, "a wrong policy ends the program with code 1")
        check(world.settings().get("server") == own, "the settings are as they were")
    finally:
        os.remove(POLICY_FILE)


TLS_SERVER = r"""
import http.server, os, ssl, sys
cert, key, port_file = sys.argv[1:4]
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
open(port_file + ".tmp", "w").write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever()
"""


@case()
def self_signed_certificate(world):
    """A server whose certificate nobody vouches for: the offline page names
    a certificate reason, not a refused connection."""
    key, cert, port_file = (os.path.join(world.dir, n) for n in ("key.pem", "cert.pem", "port"))
    sh("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "1", "-subj", "/CN=tarvena.test", "-keyout", key, "-out", cert)
    world.helper(sys.executable, "-c", TLS_SERVER, cert, key, port_file)
    if not check(wait(lambda: os.path.exists(port_file), 10),
                 "the HTTPS server with a self-signed certificate is up"):
        return
    with open(port_file) as f:
        address = "https://127.0.0.1:" + f.read()
    world.start("--server=" + address)
    wid, _ = world.window()
    check(wait(lambda: "нет связи с " + address in world.log(), 30),
          "the panel on a server with a self-signed certificate fails")
    line = [l for l in world.log().splitlines() if "нет связи с " + address in l][-1:]
    check(line and any(r in line[0] for r in CERTIFICATE_REASONS),
          "the offline page names a certificate reason: %s" % (line[0] if line else ""))
    check(wait(lambda: shows(wid, STAMP), 10), "the offline page is drawn")
    shot("08-certificate")


# --- a hostile site beside the panel ---------------------------------------------
# The panel on 127.0.0.1, another site on 127.0.0.2 (tests/demo/hostile.py):
# an advertising frame inside a panel page, a foreign page in the main window.

BLANK_REFUSED = r"пустое окно со страницы \S+ не открыто"
NOT_HANDED = r"не отдана .* без нажатия пользователя"
HANDED = r"(?<!не )отдана .*: "


def click_middle(wid):
    """A click in the middle of the window, where each hostile page has what
    the user means to press."""
    x, y, w, h = desk.geometry(wid)
    sh("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def program_windows(world):
    """The windows on show that the program's own process has made."""
    return sh("xdotool", "search", "--all", "--onlyvisible", "--pid", str(world.prog.pid),
              "--name", ".*").split()


def new_windows(world, before):
    """The program's windows on show that were not among `before`."""
    return [w for w in program_windows(world) if w not in before]


def search(wid, word):
    """Ctrl+F in the window, then the word typed as a user types it."""
    focus(wid)
    keys("ctrl+f")
    sh("xdotool", "type", "--delay", "30", word)


def lines(world, pattern):
    return [l for l in world.log().splitlines() if re.search(pattern, l)]


def rss(pid):
    """The process's resident memory in bytes."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


@case()
def ad_frame_blank_window(world):
    """A click inside an advertising frame of another site, which opens an
    empty window to write a sign-in form into: no window appears."""
    wid, titles, panel, site = world.hostile("ad-blank")
    before = program_windows(world)
    click_middle(wid)
    check(wait(lambda: lines(world, BLANK_REFUSED), 10),
          "the log says the frame's empty window was not opened")
    check(program_windows(world) == before, "no pop-up window appears: %s" % program_windows(world))
    check(not lines(world, HANDED) and world.opened_urls() == [],
          "nothing was handed to the system: %s" % world.opened_urls())
    shot("09-ad-frame")


@case()
def panel_print_window(world):
    """The panel's own report: a click, an empty window the page writes into;
    it opens, with what the page wrote."""
    wid, titles, panel, site = world.hostile("print")
    click_middle(wid)
    report = wait(lambda: sh("xdotool", "search", "--onlyvisible", "--name",
                             "^Отчёт для печати$"), 15)
    check(bool(report), "the panel's print window opens with the report")
    check(not lines(world, BLANK_REFUSED), "the log refuses no window of the panel's")


@case()
def ad_frame_hands_over(world):
    """One click inside an advertising frame of another site that then asks
    for 40 addresses of other sites and mail: at most one goes to the
    system, and the log says so once."""
    wid, titles, panel, site = world.hostile("ad-handover")
    since = titles.mark()
    click_middle(wid)
    # The frame's click handler asks for all 40 before it tells the page.
    check(titles.wait("^Реклама — отправлено 40$", since=since),
          "the frame asked for its 40 windows")
    check(wait(lambda: lines(world, NOT_HANDED), 10), "the log says what was not handed over")
    handed = lines(world, HANDED)
    check(len(handed) <= 1, "at most one address went to the system: %s" % handed)
    check(len(lines(world, NOT_HANDED)) == 1, "one log line for the refused ones: %s"
          % lines(world, NOT_HANDED))
    if handed:
        wait(lambda: world.opened_urls(), 10)
    check(len(world.opened_urls()) == len(handed),
          "the URL handler was given what the log says: %s" % world.opened_urls())


@case()
def foreign_page_floods(world):
    """The panel's redirect brings another site's page into the main window;
    it posts large messages without end: the caption names the site, the
    log refuses its messages once and the program's memory stays flat."""
    wid, titles, panel, site = world.hostile("away")
    since = titles.mark()
    click_middle(wid)
    check(titles.wait("^Другой сайт — " + re.escape(site) + "$", since=since),
          "the caption names the other site: %r" % titles.now())
    refused = "сообщения со страницы %s пропускаются: это не страница «Тарвены»" % site
    check(wait(lambda: refused in world.log(), 10), "the log refuses the page's messages")
    start = rss(world.prog.pid)
    peak, end = start, time.monotonic() + 6
    while time.monotonic() < end:
        peak = max(peak, rss(world.prog.pid))
        time.sleep(0.25)
    check(peak - start < 50 << 20, "the program's memory stays flat under the flood: "
          "%.1f MB, at most %.1f MB" % (start / 1048576, peak / 1048576))
    check(world.log().count(refused) == 1, "one refusal line for the whole flood")
    check("запуск" in world.log(), "the log has the start line")
    check(re.search("^Другой сайт — ", titles.now()), "the caption still names the other site")
    shot("10-foreign-page")


@case()
def popup_sent_away(world):
    """A panel window that the server redirects to another site: it is
    closed, and the log says where it was sent."""
    wid, titles, panel, site = world.hostile("popup-away")
    before = program_windows(world)
    click_middle(wid)
    check(wait(lambda: ("переадресация во всплывающем окне на %s отменена" % site)
               in world.log(), 10), "the log says the pop-up's redirect was cancelled")
    check(wait(lambda: program_windows(world) == before, 10), "the pop-up is closed")
    check(world.requests("/flood") == 0, "the other site was never asked for the page")


@case()
def blank_frame_window_posts(world):
    """A window opened from an empty frame of a panel page, written into by
    the page, disowns its opener and asks, as the program's own pages do,
    for an address to be opened: nothing is."""
    wid, titles, panel, site = world.hostile("blank-frame")
    click_middle(wid)
    posted = wait(lambda: sh("xdotool", "search", "--onlyvisible", "--name",
                             "^Окно из рамки — отправлено$"), 15)
    check(bool(posted), "the window opened and its script asked")
    check(not lines(world, HANDED) and world.opened_urls() == [],
          "nothing was handed to the system: %s" % world.opened_urls())


@case()
def find_in_page(world):
    """Ctrl+F opens the find bar; the word typed is found far down the page,
    Enter finds it again, Escape closes the bar and the keys reach the page
    again."""
    wid, titles, panel, site = world.hostile("find")
    search(wid, "needle")
    check(titles.wait("^Отчёт — выбрано: needle$"), "the word is found and selected: %r"
          % titles.now())
    shot("11-find-bar")
    keys("Return", "shift+Return")
    check(re.search("needle$", titles.now()), "Enter and Shift+Enter keep to the one match")
    keys("Escape", "ctrl+a")
    check(titles.wait("^Отчёт — выбрано: Строка 0"), "after Escape the keys reach the page: %r"
          % titles.now())


@case()
def popup_find_in_page(world):
    """A window the panel opens has the browser's keys too: Ctrl+F there
    finds in its own page."""
    wid, titles, panel, site = world.hostile("popup-find")
    before = program_windows(world)
    click_middle(wid)
    opened = wait(lambda: new_windows(world, before), 15)
    if not check(bool(opened), "the panel's window opens"):
        return
    popup_titles = world.watch(opened[0])
    check(popup_titles.wait("^Отчёт — готово$", timeout=30), "its page loads: %r"
          % popup_titles.now())
    search(opened[0], "needle")
    check(popup_titles.wait("^Отчёт — выбрано: needle$"), "the word is found in the window: %r"
          % popup_titles.now())
    check(titles.now() == "Окно — готово", "the main window's page is left alone: %r"
          % titles.now())


@case()
def page_keeps_its_find(world):
    """A page with a search of its own on Ctrl+F keeps the key: no find bar
    takes what is typed next."""
    wid, titles, panel, site = world.hostile("find-own")
    search(wid, "иголка")
    check(titles.wait("^Свой поиск: иголка$"), "the page's own field gets the word: %r"
          % titles.now())


@case()
def zoom_keys(world):
    """Ctrl+plus and Ctrl with the wheel zoom in, Ctrl+minus zooms out and
    Ctrl+0 puts the page back as it was."""
    wid, titles, panel, site = world.hostile("zoom")
    width = int(re.search(r"— (\d+) — готово$", titles.now()).group(1))

    def now():
        m = re.search(r"^Масштаб — (\d+)", titles.now())
        return int(m.group(1)) if m else 0

    focus(wid)
    keys("ctrl+plus")
    check(wait(lambda: 0 < now() < width, 10), "Ctrl+plus zooms in: %d, was %d" % (now(), width))
    keys("ctrl+0")
    check(wait(lambda: now() == width, 10), "Ctrl+0 puts it back: %d" % now())
    keys("ctrl+minus")
    check(wait(lambda: now() > width, 10), "Ctrl+minus zooms out: %d" % now())
    keys("ctrl+0")
    check(wait(lambda: now() == width, 10), "Ctrl+0 puts it back again: %d" % now())
    x, y, w, h = geometry(wid)
    sh("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
    sh("xdotool", "keydown", "ctrl", "click", "4", "keyup", "ctrl")
    check(wait(lambda: 0 < now() < width, 10), "Ctrl with the wheel zooms in: %d" % now())


@case()
def back_and_forward(world):
    """Alt+Left goes back to the page before, Alt+Right forward again."""
    wid, titles, panel, site = world.hostile("history")
    since = titles.mark()
    click_middle(wid)
    check(titles.wait("^Вторая — готово$", since=since), "the link opens the second page")
    focus(wid)
    since = titles.mark()
    keys("alt+Left")
    check(titles.wait("^История — готово$", since=since), "Alt+Left goes back: %r" % titles.now())
    since = titles.mark()
    keys("alt+Right")
    check(titles.wait("^Вторая — готово$", since=since), "Alt+Right goes forward: %r"
          % titles.now())


@case()
def print_key(world):
    """Ctrl+P shows the system's print dialog over the window."""
    wid, titles, panel, site = world.hostile("history")
    before = program_windows(world)
    focus(wid)
    keys("ctrl+p")
    printing = wait(lambda: new_windows(world, before), 15)
    check(bool(printing), "a print dialog appears")
    shot("12-print")
    if printing:
        focus(printing[0])
        keys("Escape")
        check(wait(lambda: program_windows(world) == before, 10), "Escape closes it")


@case()
def permission_questions(world):
    """The panel's request for notifications asks the user, whose answer
    holds for the run; a frame of another site asking for the location is
    refused without a question."""
    wid, titles, panel, site = world.hostile("ask")
    check(re.search("frame: denied", titles.now()), "the frame is refused: %r" % titles.now())
    check(dialog([wid]) is None, "the frame got no question")
    refused = ("запрос разрешения «определять ваше местоположение» со страницы %s отклонён: "
               "это не страница сервера" % site)
    check(wait(lambda: refused in world.log(), 5), "the log says why the frame was refused")
    since = titles.mark()
    click_middle(wid)
    box = wait(lambda: dialog([wid]), 10)
    if not check(box is not None, "the panel's request asks"):
        return
    check(wait(lambda: shows(box, BOX_TEXT), 5), "the question is drawn")
    shot("13-permission")
    focus(box)
    keys("shift+Tab", "Return")  # Yes
    check(titles.wait(" — сайт 1: granted$", since=since), "Yes grants it: %r" % titles.now())
    since = titles.mark()
    click_middle(wid)
    check(titles.wait(" — сайт 2: granted$", since=since), "asked again, the answer holds: %r"
          % titles.now())
    check(dialog([wid]) is None, "without a second question")


@case()
def full_screen_inside(world):
    """An element put into full screen fills the view; the window keeps its
    size and is not made full screen."""
    wid, titles, panel, site = world.hostile("full")
    before = geometry(wid)
    since = titles.mark()
    click_middle(wid)
    check(titles.wait("^Экран — весь ", since=since), "the element goes full screen: %r"
          % titles.now())
    shot("14-full-screen")
    check(geometry(wid) == before, "the window keeps its size: %s, was %s"
          % (geometry(wid), before))
    check("FULLSCREEN" not in sh("xprop", "-id", wid, "_NET_WM_STATE"),
          "the window is not made full screen")
    focus(wid)
    since = titles.mark()
    keys("Escape")
    check(titles.wait("^Экран — обычный$", since=since), "Escape leaves full screen: %r"
          % titles.now())


# --- the run --------------------------------------------------------------------

def run(name):
    fn, limit, _ = CASES[name]
    print("\n--- %s: %s" % (name, " ".join(fn.__doc__.split())), flush=True)
    before = len(desk.failures)
    started = time.monotonic()

    def too_long(signum, frame):
        raise CaseTimeout("the case took longer than %d s" % limit)

    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(limit)
    world = None
    try:
        world = World(name)
        fn(world)
    except Exception:  # the case's failure, reported with the others
        check(False, "the case ran to its end:\n" + traceback.format_exc().rstrip())
    finally:
        signal.alarm(0)
        if world:
            world.close(len(desk.failures) > before)
    ok = len(desk.failures) == before
    print("%s %s (%.1f s)" % ("PASS" if ok else "FAIL", name, time.monotonic() - started),
          flush=True)
    return ok


def display_ready():
    # A virtual display started a moment ago on a busy machine may not take
    # connections yet; the program would end at once without one.
    return wait(lambda: subprocess.run(["xdotool", "getdisplaygeometry"],
                                       capture_output=True).returncode == 0, 30)


def start_alongside(name):
    with open(os.path.join(WORK, name + ".out"), "w") as out:
        return subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "with-display.sh"),
                                 sys.executable, "-B", os.path.abspath(__file__), BUILD,
                                 "--alongside", name],
                                stdout=out, stderr=subprocess.STDOUT, start_new_session=True)


def join_alongside(name, p):
    """Waits for a case run alongside, shows its report and tells whether it passed."""
    limit = CASES[name][1]
    # It ends itself at its limit; this bound is for a process that hangs.
    rc = ended(p, limit + 60)
    if rc is None:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        for pid in desk.processes_of({"XDG_CONFIG_HOME": os.path.join(WORK, name, "config")}):
            os.kill(pid, signal.SIGKILL)
    with open(os.path.join(WORK, name + ".out"), encoding="utf-8", errors="replace") as f:
        print(f.read(), end="", flush=True)
    if rc is None:
        print("FAIL %s: did not end within %d s" % (name, limit + 60), flush=True)
    return rc == 0


def main():
    args = sys.argv[2:]
    if args[:1] == ["--alongside"]:
        # One case for start_alongside, in the run's folder as it is.
        if not display_ready():
            sys.exit("FAIL %s: its display %s takes no connection"
                     % (args[1], os.environ.get("DISPLAY")))
        sys.exit(0 if run(args[1]) else 1)
    names = args or list(CASES)
    unknown = [n for n in names if n not in CASES]
    if unknown:
        sys.exit("no such case: %s (cases: %s)" % (", ".join(unknown), ", ".join(CASES)))
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(SHOTS)
    if not display_ready():
        sys.exit("e2e: the display %s takes no connection" % os.environ.get("DISPLAY"))
    side = {n: start_alongside(n) for n in names if CASES[n][2] and len(names) > 1}
    failed = [n for n in names if n not in side and not run(n)]
    if side:
        print("\n=== run alongside on a display of their own: " + ", ".join(side), flush=True)
    failed += [n for n, p in side.items() if not join_alongside(n, p)]
    print("\nscreenshots in " + SHOTS)
    if failed:
        print("failed: " + ", ".join(failed))
    print("e2e: %d passed, %d failed" % (len(names) - len(failed), len(failed)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
