#!/usr/bin/env python3
"""A heavy admin panel for the benchmarks, served under /heavy/ by server.py.

A single-page application the size of a real panel: about 2.5 MB of
JavaScript in a graph of modules that import one another, a table of a few
thousand rows rendered from JSON, a chart on a canvas, three sections in
same-origin frames, a live connection (server-sent events) that updates the
page every second, a title that follows the section ("Заказы — Тарвена"),
and `tarvenaUnsaved` answering from the sections' forms.

Everything is generated here, deterministically, the first time it is
asked for, and kept in memory; nothing generated is stored in the project.
The section follows the address's fragment (#/orders, #/stock, #/clients);
the live connection can ask for another section too (Live.post("go", ...)),
which is how the benchmark turns the pages the same way in every browser.

    python3 tests/demo/heavy.py --check   the generated files hang together
"""
import json
import random
import sys
import threading
import time

MODULES = 120          # generated modules; about 22 KB each
ROWS = 3000            # rows of each section's table
SECTIONS = {"orders": "Заказы", "stock": "Склад", "clients": "Клиенты"}
TITLE = "{} — Тарвена"

WORDS = ("заказ склад клиент счёт оплата доставка возврат остаток партия цена скидка "
         "отгрузка поставщик договор накладная резерв категория филиал менеджер касса "
         "позиция артикул упаковка маршрут курьер претензия акция бонус баланс лимит").split()
CITIES = ("Москва Казань Самара Пермь Омск Томск Тула Курск Орёл Псков Тверь Рязань "
          "Уфа Сочи Калуга Иваново Вологда Кострома").split()
NAMES = ("Ромашка Вектор Альфа Северный Лотос Гранит Кедр Полюс Сигма Заря Меридиан "
         "Орбита Радуга Феникс Янтарь Восход Континент Атлант").split()
STATUSES = ("новый", "в работе", "собран", "отгружен", "доставлен", "отменён")

INDEX = """<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Тарвена</title>
<link rel="stylesheet" href="/heavy/app.css">
<script type="module" src="/heavy/js/app.js"></script>
</head>
<body>
<header>
  <span class="brand">Тарвена</span>
  <nav>
{nav}
  </nav>
  <span id="live" class="live">нет связи</span>
</header>
<main>
  <section class="top">
    <canvas id="chart" width="960" height="240"></canvas>
    <div id="summary">Загрузка…</div>
  </section>
  <section class="frames">
{frames}
  </section>
  <section class="grid"><table id="grid"><thead></thead><tbody></tbody></table></section>
</main>
</body>
</html>
"""

APP_CSS = """
body { font: 14px/1.4 sans-serif; margin: 0; background: #f2f5f1; color: #1d2a24; }
header { display: flex; align-items: center; gap: 24px; background: #1f6f50; color: #fff;
         padding: 10px 20px; position: sticky; top: 0; }
.brand { font-size: 20px; }
nav a { color: #d8efe4; margin-right: 14px; text-decoration: none; }
nav a.on { color: #fff; border-bottom: 2px solid #fff; }
.live { margin-left: auto; font-size: 12px; }
main { padding: 12px 20px; }
section { background: #fff; border-radius: 8px; padding: 10px 14px; margin: 10px 0;
          box-shadow: 0 1px 3px rgba(0,0,0,.12); }
.top { display: flex; gap: 16px; align-items: flex-start; }
#summary { font-size: 13px; white-space: pre-line; }
.frames iframe { width: 100%; height: 260px; border: 0; }
.frames iframe.off { display: none; }
table { border-collapse: collapse; width: 100%; font-size: 12px; }
th { position: sticky; top: 44px; background: #e4ece7; text-align: left; padding: 3px 6px; }
td { padding: 2px 6px; border-top: 1px solid #edf1ee; }
tr:nth-child(even) td { background: #fafcfb; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
"""

FRAME_CSS = """
body { font: 13px/1.4 sans-serif; margin: 8px; color: #1d2a24; }
form { display: flex; gap: 12px; align-items: flex-end; flex-wrap: wrap; }
label { display: flex; flex-direction: column; font-size: 12px; }
textarea { width: 280px; height: 40px; }
ul { columns: 3; font-size: 12px; padding-left: 18px; }
#last { color: #557; font-size: 12px; }
"""

# The application: routing by the fragment, the table, the chart, the frames
# and the live connection. The generated modules are its "libraries": every
# one of them registers itself, and the table's formatters come from them.
APP_JS = r"""
import * as graph from '/heavy/js/m/000.js';

const SECTIONS = %(sections)s;
const reg = { seen: new Set(), fn: Object.create(null), fmt: [], count: 0, sum: 0 };
graph.register(reg);

const grid = document.getElementById('grid');
const chart = document.getElementById('chart');
const summary = document.getElementById('summary');
const liveEl = document.getElementById('live');
const frames = {};
for (const name of Object.keys(SECTIONS)) frames[name] = document.getElementById('frame-' + name);

const money = new Intl.NumberFormat('ru-RU', { style: 'currency', currency: 'RUB' });
const whole = new Intl.NumberFormat('ru-RU');
let current = null, series = null, bars = null, token = 0, ticks = 0;

function wanted() {
  const m = /^#\/(\w+)/.exec(location.hash);
  return m && SECTIONS[m[1]] ? m[1] : 'orders';
}

function cell(kind, value, i) {
  switch (kind) {
    case 'money': return money.format(value);
    case 'int': return whole.format(value);
    case 'date': return value.slice(8, 10) + '.' + value.slice(5, 7) + '.' + value.slice(0, 4);
    case 'code': return reg.fmt[i %% reg.fmt.length](value);
    default: return String(value);
  }
}

function renderTable(d) {
  const head = document.createElement('thead');
  const hr = document.createElement('tr');
  for (const c of d.columns) {
    const th = document.createElement('th');
    th.textContent = c.title;
    hr.appendChild(th);
  }
  head.appendChild(hr);
  const body = document.createElement('tbody');
  d.rows.forEach((row, r) => {
    const tr = document.createElement('tr');
    row.forEach((v, i) => {
      const td = document.createElement('td');
      const kind = d.columns[i].kind;
      if (kind === 'money' || kind === 'int') td.className = 'num';
      td.textContent = cell(kind, v, r);
      tr.appendChild(td);
    });
    body.appendChild(tr);
  });
  grid.replaceChild(head, grid.tHead);
  grid.replaceChild(body, grid.tBodies[0]);
}

function drawChart() {
  const g = chart.getContext('2d');
  const w = chart.width, h = chart.height, pad = 30;
  g.clearRect(0, 0, w, h);
  g.strokeStyle = '#c9d6cf';
  g.fillStyle = '#557';
  g.font = '11px sans-serif';
  const max = Math.max(...series, ...bars) * 1.1;
  for (let k = 0; k <= 4; k++) {
    const y = h - pad - (h - 2 * pad) * k / 4;
    g.beginPath(); g.moveTo(pad, y); g.lineTo(w - 8, y); g.stroke();
    g.fillText(whole.format(Math.round(max * k / 4)), 2, y - 2);
  }
  const bw = (w - pad - 8) / bars.length;
  g.fillStyle = 'rgba(31,111,80,.18)';
  bars.forEach((b, i) => {
    const bh = (h - 2 * pad) * b / max;
    g.fillRect(pad + i * bw + 2, h - pad - bh, bw - 4, bh);
  });
  g.strokeStyle = '#1f6f50';
  g.lineWidth = 1.5;
  g.beginPath();
  series.forEach((v, i) => {
    const x = pad + (w - pad - 8) * i / (series.length - 1);
    const y = h - pad - (h - 2 * pad) * v / max;
    if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
  });
  g.stroke();
}

function frameReady(name) {
  const w = frames[name].contentWindow;
  if (w && w.sectionReady) return Promise.resolve();
  return new Promise(done => {
    addEventListener('message', function heard(e) {
      if (e.origin === location.origin && e.data && e.data.type === 'frame-ready' &&
          e.data.section === name) {
        removeEventListener('message', heard);
        done();
      }
    });
  });
}

async function show(name) {
  const mine = ++token;
  const d = await (await fetch('/heavy/api/' + name + '.json')).json();
  if (mine !== token) return;
  current = name;
  for (const a of document.querySelectorAll('nav a'))
    a.classList.toggle('on', a.dataset.section === name);
  for (const [n, f] of Object.entries(frames)) f.classList.toggle('off', n !== name);
  renderTable(d);
  series = d.series.slice();
  bars = d.bars;
  drawChart();
  let total = 0;
  for (const row of d.rows) total += row[6];
  summary.textContent = SECTIONS[name] + ': ' + whole.format(d.rows.length) + ' строк\n' +
    'сумма ' + money.format(total) + '\nмодулей ' + reg.count + ', контроль ' + reg.sum;
  await frameReady(name);
  if (mine !== token) return;
  // The title once the section is drawn: after the next frame.
  requestAnimationFrame(() => setTimeout(() => {
    if (mine === token) document.title = SECTIONS[name] + ' — Тарвена';
  }, 0));
}

// The program asks this before it closes: the sections' unsaved work.
window.tarvenaUnsaved = function () {
  const items = [];
  for (const f of Object.values(frames)) {
    const w = f.contentWindow;
    if (w && typeof w.sectionUnsaved === 'function') items.push(...w.sectionUnsaved());
  }
  return items;
};

addEventListener('hashchange', () => show(wanted()));

const live = new EventSource('/heavy/api/live');
live.onmessage = e => {
  const m = JSON.parse(e.data);
  ticks += 1;
  liveEl.textContent = 'на связи · в очереди ' + m.queue + ' · операторов ' + m.online;
  if (series) {
    series.push(m.value);
    series.shift();
    drawChart();
  }
  const f = current && frames[current].contentWindow;
  if (f) f.postMessage({ type: 'live', tick: ticks, ...m }, location.origin);
};
live.onerror = () => { liveEl.textContent = 'нет связи'; };
live.addEventListener('go', e => { location.hash = '#/' + e.data; });

show(wanted());
"""

FRAME_HTML = """<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>{title}</title>
<link rel="stylesheet" href="/heavy/frame.css">
<script type="module" src="/heavy/js/frame.js"></script>
</head>
<body data-section="{name}" data-title="{title}">
<form id="edit">
  <label>Комментарий <textarea name="comment"></textarea></label>
  <label>Статус <select name="status">{options}</select></label>
  <label>Сумма <input name="amount" inputmode="decimal"></label>
  <button type="button" id="save">Записать</button>
</form>
<p id="last">Событий пока нет</p>
<ul id="list"></ul>
</body>
</html>
"""

# A section: its own form, whose edits are the unsaved work, and a list
# drawn with the same libraries the main page has.
FRAME_JS = r"""
import * as lib from '/heavy/js/m/%(lib)03d.js';

const section = document.body.dataset.section;
const title = document.body.dataset.title;
const form = document.getElementById('edit');
const reg = { seen: new Set(), fn: Object.create(null), fmt: [], count: 0, sum: 0 };
lib.register(reg);
let dirty = new Set();

form.addEventListener('input', e => { if (e.target.name) dirty.add(e.target.name); });
document.getElementById('save').addEventListener('click', () => { dirty = new Set(); });

window.sectionUnsaved = function () {
  return dirty.size ? [title + ': не записано (' + [...dirty].join(', ') + ')'] : [];
};

const list = document.getElementById('list');
for (let i = 0; i < 240; i++) {
  const li = document.createElement('li');
  li.textContent = reg.fmt[i %% reg.fmt.length](1000 + i);
  list.appendChild(li);
}

addEventListener('message', e => {
  if (e.origin !== location.origin || !e.data || e.data.type !== 'live') return;
  document.getElementById('last').textContent =
    'Событие ' + e.data.tick + ': в очереди ' + e.data.queue + ', значение ' + e.data.value;
});

window.sectionReady = true;
parent.postMessage({ type: 'frame-ready', section }, location.origin);
"""


def _phrase(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def _imports(i, rng):
    """A tree through all modules (each reaches its three children) and a
    few links across it, always to a later module so the graph ends."""
    kids = [k for k in (3 * i + 1, 3 * i + 2, 3 * i + 3) if k < MODULES]
    later = list(range(i + 1, MODULES))
    extra = rng.sample(later, min(len(later), rng.randint(1, 3)))
    return sorted(set(kids + extra))


def _module(i, rng):
    deps = _imports(i, rng)
    out = ["// Generated by tests/demo/heavy.py: module %03d of the heavy panel." % i]
    for d in deps:
        out.append("import * as m%03d from './%03d.js';" % (d, d))
    rows = []
    for k in range(48):
        ident = rng.randint(1000, 99999)
        rows.append('  { id: %d, code: "%s-%04d", name: "%s", rate: %.4f, tags: [%s], note: "%s" }'
                    % (ident, rng.choice("АБВГДЕЖЗ") + rng.choice("КЛМНПРСТ"), ident % 10000,
                       _phrase(rng, 2), rng.random() * 3,
                       ", ".join('"%s"' % w for w in rng.sample(WORDS, 3)), _phrase(rng, 6)))
    out.append("const T = [\n" + ",\n".join(rows) + "\n];")
    msgs = ",\n".join('  %s_%d: "%s"' % (rng.choice(WORDS[:8]).replace("ё", "e"), k,
                                          _phrase(rng, 7).capitalize())
                      for k in range(24))
    out.append("export const M = {\n" + msgs + "\n};")
    first = deps[0] if deps else None
    # f0: a number the module's readers check; it folds in a child's.
    child = " + m%03d.f0(x >> 1)" % first if first is not None else ""
    out.append("export function f0(x) {\n  let s = %d;\n  for (let i = 0; i < T.length; i++)"
               " s = (s * 31 + T[i].id + x) %% 1000003;\n  return (s%s) %% 1000003;\n}"
               % (rng.randint(1, 999), child))
    # f1: a formatter of codes, used by the table.
    out.append("export function f1(v) {\n  const p = T[(v | 0) %% T.length];\n"
               "  return p.code.slice(0, 2) + '-' + String(v).padStart(%d, '0');\n}"
               % rng.randint(5, 8))
    for j in range(2, 26):
        kind = rng.randrange(6)
        if kind == 0:
            body = ("export function f%d(q) {\n  q = String(q).toLowerCase();\n"
                    "  return T.filter(r => r.name.includes(q) || r.tags.some(t => t === q))"
                    ".map(r => r.id + %d);\n}" % (j, rng.randint(0, 99)))
        elif kind == 1:
            body = ("export class W%d {\n  constructor(el) { this.el = el; this.state = { n: 0, items: [] }; }\n"
                    "  update(v) {\n    this.state.n += v;\n    this.state.items.push(v);\n"
                    "    if (this.state.items.length > %d) this.state.items.shift();\n"
                    "    return this.state.n;\n  }\n"
                    "  render() { return '<div class=\"w%d\">' + this.state.items.join(', ') + '</div>'; }\n}"
                    % (j, rng.randint(8, 64), j))
        elif kind == 2:
            body = ("export function f%d(s) {\n  if (!/^[А-ЯA-Z]{2}-\\d{4,8}$/.test(s)) return M.%s;\n"
                    "  return s.length > %d ? '%s' : null;\n}"
                    % (j, msgs.split(":")[0].strip(), rng.randint(7, 10), _phrase(rng, 3)))
        elif kind == 3:
            cases = "\n".join("    case '%s': return '%s';" % (st, _phrase(rng, 4)) for st in STATUSES)
            body = ("export function f%d(status) {\n  switch (status) {\n%s\n"
                    "    default: return '%s';\n  }\n}" % (j, cases, _phrase(rng, 2)))
        elif kind == 4:
            dep = rng.choice(deps) if deps else None
            call = "m%03d.f1(v)" % dep if dep is not None else "f1(v)"
            body = ("export function f%d(rows) {\n  const out = new Map();\n"
                    "  for (const v of rows) {\n    const k = %s;\n"
                    "    out.set(k, (out.get(k) || 0) + v * %.3f);\n  }\n"
                    "  return [...out.entries()].sort((a, b) => b[1] - a[1]).slice(0, %d);\n}"
                    % (j, call, rng.random() * 2, rng.randint(5, 20)))
        else:
            body = ("export function f%d(d) {\n  const t = new Date(d);\n"
                    "  const dd = String(t.getDate()).padStart(2, '0');\n"
                    "  const mm = String(t.getMonth() + 1).padStart(2, '0');\n"
                    "  return dd + '.' + mm + '.' + t.getFullYear() + ' %s';\n}" % (j, rng.choice(WORDS)))
        out.append(body)
    reg = ["export function register(reg) {",
           "  if (reg.seen.has(%d)) return;" % i,
           "  reg.seen.add(%d);" % i,
           "  reg.count += 1;",
           "  reg.fn['m%03d'] = f0;" % i,
           "  reg.fmt.push(f1);",
           "  reg.sum = (reg.sum + f0(%d)) %% 1000003;" % i]
    reg += ["  m%03d.register(reg);" % d for d in deps]
    reg.append("}")
    out.append("\n".join(reg))
    return "\n\n".join(out) + "\n", deps


def _table(name, seed):
    rng = random.Random(seed)
    columns = [("№", "int"), ("Дата", "date"), ("Клиент", "text"), ("Город", "text"),
               ("Статус", "text"), ("Позиций", "int"), ("Сумма", "money"), ("Код", "code")]
    rows = []
    for r in range(ROWS):
        rows.append([100000 + r,
                     "2024-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28)),
                     "ООО «%s %s»" % (rng.choice(NAMES), rng.choice(WORDS)),
                     rng.choice(CITIES),
                     rng.choice(STATUSES),
                     rng.randint(1, 40),
                     round(rng.uniform(300, 250000), 2),
                     rng.randint(1000, 999999)])
    series = [round(5000 + 3000 * rng.random() + 20 * k, 1) for k in range(365)]
    bars = [round(rng.uniform(2000, 9000)) for _ in range(30)]
    return {"section": name, "columns": [{"title": t, "kind": k} for t, k in columns],
            "rows": rows, "series": series, "bars": bars}


def generate():
    """Every file of the heavy panel: path -> (content type, bytes)."""
    rng = random.Random(20240615)
    files = {}
    js = "text/javascript; charset=utf-8"
    graph = {}
    for i in range(MODULES):
        text, deps = _module(i, rng)
        graph[i] = deps
        files["/heavy/js/m/%03d.js" % i] = (js, text.encode())
    files["/heavy/js/app.js"] = (js, (APP_JS % {"sections": json.dumps(SECTIONS, ensure_ascii=False)}).encode())
    # The sections' libraries: a subtree of a few dozen modules.
    files["/heavy/js/frame.js"] = (js, (FRAME_JS % {"lib": 4}).encode())
    nav = "\n".join('    <a href="#/%s" data-section="%s">%s</a>' % (n, n, t) for n, t in SECTIONS.items())
    frames = "\n".join('    <iframe id="frame-%s" class="off" src="/heavy/frame/%s" title="%s"></iframe>'
                       % (n, n, t) for n, t in SECTIONS.items())
    html_type = "text/html; charset=utf-8"
    files["/heavy/"] = (html_type, INDEX.format(nav=nav, frames=frames).encode())
    options = "".join("<option>%s</option>" % s for s in STATUSES)
    for seed, (name, title) in enumerate(SECTIONS.items()):
        files["/heavy/frame/" + name] = (html_type, FRAME_HTML.format(
            name=name, title=title, options=options).encode())
        files["/heavy/api/%s.json" % name] = ("application/json", json.dumps(
            _table(name, seed), ensure_ascii=False, separators=(",", ":")).encode())
    files["/heavy/app.css"] = ("text/css; charset=utf-8", APP_CSS.encode())
    files["/heavy/frame.css"] = ("text/css; charset=utf-8", FRAME_CSS.encode())
    return files, graph


_files = None
_lock = threading.Lock()


def files():
    global _files
    with _lock:
        if _files is None:
            _files = generate()[0]
        return _files


class Live:
    """The events of the live connection: a tick every second for every
    listener, and events posted by anyone (post) to those listening now."""

    def __init__(self):
        self._cond = threading.Condition()
        self._events = []  # (number, event, data)
        self._next = 0

    def post(self, event, data):
        with self._cond:
            self._events.append((self._next, event, data))
            self._events = self._events[-16:]
            self._next += 1
            self._cond.notify_all()

    def serve(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "text/event-stream; charset=utf-8")
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        rng = random.Random(7)
        with self._cond:
            seen = self._next
        tick = time.monotonic()
        try:
            handler.wfile.write(b"retry: 1000\n\n")
            while True:
                with self._cond:
                    self._cond.wait_for(lambda: self._next > seen,
                                        max(0.0, tick + 1.0 - time.monotonic()))
                    fresh = [e for e in self._events if e[0] >= seen]
                    seen = self._next
                out = "".join("event: %s\ndata: %s\n\n" % (ev, data) for _, ev, data in fresh)
                if time.monotonic() >= tick + 1.0:
                    tick += 1.0
                    out += "data: %s\n\n" % json.dumps({
                        "queue": rng.randint(0, 40), "online": rng.randint(3, 12),
                        "value": round(rng.uniform(5000, 15000), 1)})
                if out:
                    handler.wfile.write(out.encode())
        except (BrokenPipeError, ConnectionResetError, OSError):
            return


live = Live()


def serve(handler, path):
    """Answers a request for the heavy panel; False when the path is not one."""
    if path == "/heavy":
        path = "/heavy/"
    if path == "/heavy/api/live":
        live.serve(handler)
        return True
    found = files().get(path)
    if found is None:
        return False
    kind, body = found
    handler.send_response(200)
    handler.send_header("Content-Type", kind)
    handler.send_header("Content-Length", str(len(body)))
    handler.send_header("Cache-Control", "no-cache")
    handler.end_headers()
    handler.wfile.write(body)
    return True


def check():
    """The generated panel hangs together: the same bytes every time, every
    import names a generated module, every module is reached from the
    application's, and the sizes are those of a heavy panel."""
    first, graph = generate()
    again, _ = generate()
    problems = []
    if first != again:
        problems.append("two generations differ")
    for i, deps in graph.items():
        for d in deps:
            if "/heavy/js/m/%03d.js" % d not in first:
                problems.append("module %03d imports a missing %03d" % (i, d))
    reached, todo = set(), [0]
    while todo:
        i = todo.pop()
        if i not in reached:
            reached.add(i)
            todo.extend(graph[i])
    if len(reached) != MODULES:
        problems.append("%d modules are never imported" % (MODULES - len(reached)))
    js = sum(len(b) for p, (_, b) in first.items() if p.endswith(".js"))
    if not 2_000_000 <= js <= 3_000_000:
        problems.append("%d bytes of JavaScript, not 2-3 MB" % js)
    for name in SECTIONS:
        rows = json.loads(first["/heavy/api/%s.json" % name][1])["rows"]
        if len(rows) != ROWS:
            problems.append("%s has %d rows" % (name, len(rows)))
    data = sum(len(b) for p, (_, b) in first.items() if p.endswith(".json"))
    print("heavy panel: %d modules, %d bytes of JavaScript, %d bytes of JSON (%d rows a section)"
          % (MODULES, js, data, ROWS))
    for p in problems:
        print("problem: " + p)
    return not problems


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(0 if check() else 1)
    sys.exit(__doc__)
