#!/usr/bin/python3
"""The built-in pages in the real WebKitGTK: a page whose content fits the
view has nothing to scroll, so the view shows no scroll bar.

pages_fit.py BUILD_DIR, on a display: fills the offline page with the
program's own render_page, loads it into a WebKitGTK view in a window of a
desktop's and of a phone's size, in the light and the dark scheme (GTK's
prefer-dark setting, which the program sets too), and compares the
document's scroll height with the view's height. Headless Chromium lays the
page out differently here (it leaves a margin that collapses through the
body out of the scrollable area, WebKit does not), so only the real engine
can tell. Debian's Python: it has the GObject bindings.
"""
import json
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
RENDER = os.path.join(BUILD, "tests", "pages", "render_page")

# The longest texts the page shows in practice, so the phone's width wraps.
DATA = {
    "token": "0123456789abcdef0123456789abcdef", "version": "1.0.0",
    "server": "https://admin.company.ru",
    "error": "не удалось установить соединение с сервером",
    "hint": "Проверьте, что компьютер подключён к сети и сервер включён. "
            "Если адрес изменился, укажите новый.",
    "retry": 15,
}
SIZES = {"desktop": (1280, 800), "phone": (375, 667)}
MEASURE = """JSON.stringify({
  dark: matchMedia('(prefers-color-scheme: dark)').matches,
  width: innerWidth, height: innerHeight,
  scroll: document.documentElement.scrollHeight,
  client: document.documentElement.clientHeight,
  scrollWidth: document.documentElement.scrollWidth,
  clientWidth: document.documentElement.clientWidth,
})"""

html = subprocess.run([RENDER, "offline"], input=json.dumps(DATA), capture_output=True,
                      text=True, check=True).stdout
cases = [(page, size, dark) for page in ("offline",) for size in SIZES for dark in (False, True)]
failures = []
window = Gtk.Window()
view = WebKit2.WebView()
window.add(view)


def run(i):
    if i == len(cases):
        Gtk.main_quit()
        return
    page, size, dark = cases[i]
    name = "%s page, %s, %s scheme" % (page, size, "dark" if dark else "light")
    Gtk.Settings.get_default().props.gtk_application_prefer_dark_theme = dark
    width, height = SIZES[size]
    window.resize(width, height)

    def measured(_view, result):
        got = json.loads(view.evaluate_javascript_finish(result).to_string())
        if (got["width"], got["height"]) != (width, height) or got["dark"] != dark:
            failures.append("%s: the view is %dx%d, dark %s" % (name, got["width"], got["height"],
                                                                 got["dark"]))
        elif got["scroll"] > got["client"] or got["scrollWidth"] > got["clientWidth"]:
            failures.append("%s: the document is %dx%d in a view of %dx%d" % (
                name, got["scrollWidth"], got["scroll"], got["clientWidth"], got["client"]))
        else:
            print("ok   %s: nothing to scroll" % name)
        run(i + 1)

    def loaded(_view, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        view.disconnect(handler)
        view.evaluate_javascript(MEASURE, -1, None, None, None, measured)

    # The window takes its size before the page is laid out in it.
    def load():
        alloc = view.get_allocation()
        if (alloc.width, alloc.height) != (width, height):
            return True
        view.load_html(html, "about:blank")
        return False

    handler = view.connect("load-changed", loaded)
    GLib.timeout_add(20, load)


window.set_default_size(*SIZES["desktop"])
window.show_all()
GLib.idle_add(lambda: run(0))
# A bound for a run that hangs; each step waits for what it needs.
GLib.timeout_add_seconds(60, lambda: (failures.append("timed out"), Gtk.main_quit()))
Gtk.main()
for f in failures:
    print("FAIL " + f)
sys.exit(1 if failures else 0)
