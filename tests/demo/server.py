#!/usr/bin/env python3
"""A stand-in for a Тарвена server's admin panel, on loopback only.

Serves a full view at "/" and a compact one at "/m": pages that change
their title, link inside the panel, to other sites, to mail and telephone,
open windows, and report unsaved work through `tarvenaUnsaved`. Only the
Python standard library is used. Under /heavy/ it serves a panel the size
of a real one for the benchmarks (heavy.py).

    python3 tests/demo/server.py [--port N] [--port-file FILE]
"""
import argparse
import html
import http.server
import importlib.util
import os
import sys
import threading

_heavy = None
_heavy_lock = threading.Lock()


def heavy():
    """The heavy panel's module (heavy.py beside this file), loaded at its
    first request so the small panel starts as fast as ever."""
    global _heavy
    with _heavy_lock:
        if _heavy is None:
            found = importlib.util.spec_from_file_location(
                "heavy", os.path.join(os.path.dirname(os.path.abspath(__file__)), "heavy.py"))
            module = importlib.util.module_from_spec(found)
            found.loader.exec_module(module)
            _heavy = module
        return _heavy

PAGE = """<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
  body {{ font: 15px/1.5 sans-serif; margin: 0; background: #f2f5f1; color: #1d2a24; }}
  header {{ background: #1f6f50; color: #fff; padding: 14px 24px; font-size: 20px; }}
  main {{ padding: 16px 24px; max-width: {width}; }}
  section {{ background: #fff; border-radius: 8px; padding: 12px 18px; margin: 12px 0;
             box-shadow: 0 1px 3px rgba(0,0,0,.12); }}
  a {{ color: #1f6f50; }}
  button {{ font: inherit; padding: 4px 12px; margin: 2px 4px 2px 0; }}
  li {{ margin: 4px 0; }}
</style>
<script>
  // The program asks this before it closes: the names of unsaved items.
  window.tarvenaUnsaved = function () {{
    return document.getElementById('dirty').checked
      ? ['Заказ № 1042 (не отправлен)', 'Черновик письма клиенту', 'Прайс-лист: 3 правки']
      : [];
  }};
  var count = 0;
  function retitle() {{
    count += 1;
    document.title = '{base} — новых заказов: ' + count;
  }}
  // The title changes by itself once the page is up, as the panel's does.
  window.addEventListener('load', function () {{ setTimeout(retitle, 800); }});
</script>
</head>
<body>
<header>Тарвена · {heading}</header>
<main>
<section>
  <h3>Ссылки</h3>
  <ul>
    <li><a id="inside" href="{other}">{other_text}</a> — страница панели, открывается здесь же</li>
    <li><a id="orders" href="/orders">Заказы</a> — тоже внутри программы</li>
    <li><a id="external" href="https://example.org/docs?from=demo">Справка на другом сайте</a>
        — откроется в браузере системы</li>
    <li><a id="mail" href="mailto:support@example.org?subject=Тарвена">Написать в поддержку</a></li>
    <li><a id="phone" href="tel:+78005550101">Позвонить: 8 800 555-01-01</a></li>
  </ul>
</section>
<section>
  <h3>Окна</h3>
  <button id="open-external" onclick="window.open('https://example.com/report')">
    Отчёт на другом сайте (window.open)</button>
  <button id="open-inside" onclick="window.open('/orders', '_blank', 'width=700,height=500')">
    Заказы в новом окне</button>
</section>
<section>
  <h3>Заголовок и несохранённое</h3>
  <button id="retitle" onclick="retitle()">Сменить заголовок</button>
  <label><input type="checkbox" id="dirty" checked> есть несохранённые изменения
    (программа спросит при закрытии)</label>
</section>
<p id="path">Адрес: {path}</p>
</main>
</body>
</html>
"""


def page(path):
    if path == "/m":
        return PAGE.format(title="Тарвена — компактный вид", base="Тарвена (компактно)",
                           heading="компактный вид", width="420px", other="/",
                           other_text="Полная версия", path=html.escape(path))
    if path == "/orders":
        return PAGE.format(title="Заказы — Тарвена", base="Заказы", heading="заказы",
                           width="900px", other="/", other_text="На главную",
                           path=html.escape(path))
    return PAGE.format(title="Панель — Тарвена", base="Панель", heading="панель управления",
                       width="900px", other="/m", other_text="Компактный вид",
                       path=html.escape(path))


def send_page(handler, body):
    """Answers a request with an HTML page that no cache keeps."""
    handler.send_response(200)
    handler.send_header("Content-Type", "text/html; charset=utf-8")
    handler.send_header("Content-Length", str(len(body)))
    handler.send_header("Cache-Control", "no-store")
    handler.end_headers()
    handler.wfile.write(body)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if (path == "/heavy" or path.startswith("/heavy/")) and heavy().serve(self, path):
            return
        if path not in ("/", "/m", "/orders"):
            self.send_response(404)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.end_headers()
            self.wfile.write("нет такой страницы\n".encode())
            return
        send_page(self, page(path).encode())

    def log_message(self, fmt, *args):
        sys.stderr.write("demo: " + (fmt % args) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=0, help="0: any free port")
    ap.add_argument("--port-file", help="write the port chosen here once listening")
    args = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, args.port_file)
    sys.stderr.write("demo panel: http://127.0.0.1:%d/\n" % port)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
