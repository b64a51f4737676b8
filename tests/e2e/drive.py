#!/usr/bin/env python3
"""End-to-end run of the Linux program on the current X display.

drive.py BUILD_DIR: starts the demo panel and the program with private XDG
folders under BUILD_DIR/e2e, drives it with xdotool as a user would (keys,
the header bar's buttons) and checks what a user sees (window titles,
screenshots kept in BUILD_DIR/e2e/shots), the log, the settings file and
what was handed to the desktop's URL handler (a recording stand-in that GIO
finds through the private mimeapps.list).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from desk import (CAPTION, ROOT, check, click_close, desktop, finish, focus, keys, sh, title,
                  wait, windows)
import desk

BUILD = os.path.abspath(sys.argv[1])
WORK = os.path.join(BUILD, "e2e")
SHOTS = os.path.join(WORK, "shots")
EXE = os.path.join(BUILD, "cmd", "admin", "tarvena-admin")


def shot(name):
    path = os.path.join(SHOTS, name + ".png")
    sh("import", "-window", "root", path)
    return path


# --- the private desktop ----------------------------------------------------

shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(SHOTS)
opened = os.path.join(WORK, "opened.txt")
env = desktop(WORK, opened=opened)
cfg_path = desk.settings_path(env)

demo = None
port = None


def start_demo():
    global demo, port
    port_file = os.path.join(WORK, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    args = [sys.executable, os.path.join(ROOT, "tests", "demo", "server.py"), "--port-file", port_file]
    if port:
        args += ["--port", str(port)]
    demo = subprocess.Popen(args, stderr=open(os.path.join(WORK, "demo.log"), "a"))
    wait(lambda: os.path.exists(port_file), 10)
    port = int(open(port_file).read())


def stop_demo():
    demo.send_signal(signal.SIGTERM)
    demo.wait(5)


def start_program(*args):
    return subprocess.Popen([EXE, *args], env=env, stdout=open(os.path.join(WORK, "program.out"), "a"),
                            stderr=subprocess.STDOUT)


def wait_title(wid, pattern, timeout=15):
    return wait(lambda: re.search(pattern, title(wid)), timeout, step=0.2)


def log_text():
    return desk.read_log(env)


def dialog():
    out = sh("xdotool", "search", "--onlyvisible", "--name", "^" + CAPTION + "$")
    ids = [w for w in out.split() if w]
    return ids[-1] if ids else None


def opened_urls():
    try:
        return open(opened).read().split()
    except FileNotFoundError:
        return []


# --- the run ------------------------------------------------------------------

start_demo()
panel = "http://127.0.0.1:%d" % port
prog = start_program()
try:
    # First run: no settings, so the setup page; the typed address opens the
    # panel and the caption follows the page's title.
    wid = wait(lambda: (windows() or [None])[0], 20)
    check(wid is not None, "the main window appears")
    check(wait_title(wid, "^" + CAPTION + "$"), "first run shows the setup page's caption")
    check("_NET_WM_ICON(CARDINAL)" in sh("xprop", "-id", wid, "_NET_WM_ICON"),
          "the window shows the program's icon")
    time.sleep(3)  # the first page waits for the first web process
    shot("01-setup")
    focus(wid)
    sh("xdotool", "type", "--delay", "30", panel)
    keys("Return")
    check(wait_title(wid, "^Панель — "), "the typed address opens the panel")
    check(wait_title(wid, "новых заказов: 1"), "the caption follows the page's title")
    cfg = json.load(open(cfg_path))
    check(cfg.get("server") == panel, "the server is stored in config.json")
    shot("02-panel")

    # Links: another site, mail and telephone go to the desktop's handler;
    # window.open of another site too; the page stays.
    focus(wid)
    keys("Tab", "Tab", "Tab", "Return", "Tab", "Return", "Tab", "Return", "Tab", "Return")
    want = ["https://example.org/docs?from=demo", "mailto:", "tel:+78005550101",
            "https://example.com/report"]
    got = wait(lambda: len(opened_urls()) >= 4 and opened_urls(), 10) or opened_urls()
    check(len(got) == 4 and all(g.startswith(w) for g, w in zip(got, want)),
          "external addresses go to the URL handler: %s" % got)
    check(re.search("^Панель — ", title(wid)), "the panel stays after external links")

    # F5 reloads; a panel link is followed inside the program.
    keys("F5")
    time.sleep(1.5)
    focus(wid)
    keys("Tab", "Tab", "Return")
    check(wait_title(wid, "^Заказы — "), "a panel link opens inside the program")
    check(len(opened_urls()) == 4, "the panel link was not handed out")

    # The server goes away: the offline page names the reason; once it is
    # back, the page's own retry returns to the panel.
    stop_demo()
    keys("F5")
    check(wait(lambda: "не удалось установить соединение с сервером" in log_text(), 15),
          "the offline page names the refused connection")
    check(wait_title(wid, "^" + CAPTION + "$"), "the offline page's caption")
    time.sleep(1)
    shot("03-offline")
    start_demo()
    check(wait_title(wid, "^Заказы — ", 25), "back on the panel page within the retry")

    # The renderer is killed: the page comes back.
    children = sh("ps", "-o", "pid=,comm=", "--ppid", str(prog.pid)).splitlines()
    renderer = [c.split()[0] for c in children if "WebKitWebProces" in c]
    check(bool(renderer), "a web process runs for the page")
    if renderer:
        os.kill(int(renderer[0]), signal.SIGKILL)
        check(wait(lambda: "сбой вида 1" in log_text(), 10), "the renderer's end is seen")
        check(wait(lambda: any("WebKitWebProces" in c for c in sh(
            "ps", "-o", "comm=", "--ppid", str(prog.pid)).splitlines()), 15),
            "a new renderer runs")
        check(wait_title(wid, "^Заказы — "), "the page is shown again")
        time.sleep(1)
        shot("04-after-renderer")

    # The view is switched from the menu (Alt+Space, as on Windows).
    focus(wid)
    keys("alt+space")
    time.sleep(0.7)
    shot("05-menu")
    keys("Down", "Return")  # the first item is selected on opening
    check(wait_title(wid, "компакт"), "the menu's view item opens the compact view")
    check(wait(lambda: json.load(open(cfg_path)).get("view") == "compact", 5),
          "the compact view is stored")
    shot("06-compact")

    # A second start brings the first window forward and opens none.
    other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "другое окно"])
    time.sleep(1)
    xm = sh("xdotool", "search", "--onlyvisible", "--name", "xmessage")
    if xm:
        sh("xdotool", "windowfocus", "--sync", xm.split()[0])
    starts = log_text().count("запуск")
    second = start_program()
    try:
        rc = second.wait(15)
    except subprocess.TimeoutExpired:
        second.kill()
        rc = None
    check(rc == 0, "the second start ends with code 0")
    check(len(windows()) == 1, "still one main window")
    check(log_text().count("запуск") == starts, "the second start did not run the program")
    check(wait(lambda: sh("xdotool", "getwindowfocus") == wid, 5),
          "the first window has the focus again")
    other.kill()

    # Closing with unsaved work asks; No keeps the window, Yes closes it and
    # the placement is stored.
    click_close(wid)
    box = wait(dialog, 10)
    check(box is not None, "closing with unsaved work asks")
    time.sleep(0.5)
    shot("07-question")
    if box:
        focus(box)
        keys("Return")  # No is the default
        check(wait(lambda: dialog() is None, 5), "the question is gone after No")
        time.sleep(0.5)
        check(prog.poll() is None and len(windows()) == 1, "No keeps the window open")
        click_close(wid)
        box = wait(dialog, 10)
        if check(box is not None, "the second close asks again"):
            focus(box)
            keys("shift+Tab", "Return")
            try:
                check(prog.wait(10) == 0, "Yes closes the program with code 0")
            except subprocess.TimeoutExpired:
                check(False, "Yes closes the program")
    cfg = json.load(open(cfg_path))
    w = cfg.get("window") or {}
    check(w.get("w", 0) >= 640 and w.get("h", 0) >= 420, "the placement is stored: %s" % w)
finally:
    if prog.poll() is None:
        shot("99-left-open")
        prog.kill()
    if demo and demo.poll() is None:
        stop_demo()

# --- the end of the session --------------------------------------------------
# The signal a session's end sends saves the placement and ends with code 0,
# without the question: there is no time for one.

start_demo()
# No placement stored: the one found afterwards is the signal's doing.
stored = json.load(open(cfg_path))
stored.pop("window", None)
json.dump(stored, open(cfg_path, "w"))
prog = start_program("--server=http://127.0.0.1:%d" % port, "--full")
try:
    wid = wait(lambda: (windows() or [None])[0], 20)
    check(wid is not None and wait_title(wid, "^Панель — "), "the panel is on show again")
    prog.send_signal(signal.SIGTERM)
    try:
        rc = prog.wait(10)
    except subprocess.TimeoutExpired:
        rc = None
    check(rc == 0, "SIGTERM ends the program with code 0 (got %s)" % rc)
    check(dialog() is None, "no question on the way out")
    w = json.load(open(cfg_path)).get("window") or {}
    check(w.get("w", 0) >= 640 and w.get("h", 0) >= 420, "the placement is stored: %s" % w)
    check("сеанс завершается — программа закрывается" in log_text(), "the log says why it ended")
finally:
    if prog.poll() is None:
        shot("99-left-open-after-signal")
        prog.kill()
    if demo and demo.poll() is None:
        stop_demo()

# --- a server whose certificate nobody vouches for ---------------------------
# The offline page names a certificate reason, not a refused connection.

TLS_SERVER = r"""
import http.server, ssl, sys
cert, key, port_file = sys.argv[1:4]
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
open(port_file, "w").write(str(server.server_address[1]))
server.serve_forever()
"""
CERTIFICATE_REASONS = ("имя сервера не совпадает с именем в его сертификате",
                       "срок действия сертификата сервера истёк",
                       "сертификат сервера не прошёл проверку")
tls = os.path.join(WORK, "tls")
os.makedirs(tls)
key, cert, tls_port = (os.path.join(tls, n) for n in ("key.pem", "cert.pem", "port"))
sh("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
   "-subj", "/CN=tarvena.test", "-keyout", key, "-out", cert)
tls_server = subprocess.Popen([sys.executable, "-c", TLS_SERVER, cert, key, tls_port],
                              stderr=open(os.path.join(tls, "server.log"), "w"))
prog = None
try:
    check(wait(lambda: os.path.exists(tls_port) and open(tls_port).read(), 10),
          "the HTTPS server with a self-signed certificate is up")
    address = "https://127.0.0.1:%s" % open(tls_port).read()
    prog = start_program("--server=" + address)
    check(wait(lambda: "нет связи с " + address in log_text(), 30),
          "the panel on a server with a self-signed certificate fails")
    line = [l for l in log_text().splitlines() if "нет связи с " + address in l][-1:]
    check(line and any(r in line[0] for r in CERTIFICATE_REASONS),
          "the offline page names a certificate reason: %s" % (line[0] if line else ""))
    time.sleep(1)
    shot("08-certificate")
finally:
    if prog and prog.poll() is None:
        prog.kill()
    tls_server.kill()

# GLib, GTK and WebKit say on standard error when they are used wrongly
# (a widget touched after it is gone, a menu opened without its event).
out = open(os.path.join(WORK, "program.out"), encoding="utf-8", errors="replace").read()
noisy = [l for l in out.splitlines() if re.search(r"-(WARNING|CRITICAL) \*\*", l)]
check(not noisy, "the program printed no GLib or GTK warnings: %s" % noisy[:3])

print("screenshots in " + SHOTS)
finish("all checks passed")
