"""Builds an MSI from a WiX source with wixl, then finishes what wixl cannot.

usage: python3 build.py SOURCE.wxs FIXES.sql OUTPUT.msi [WIXL OPTION ...]

The options go to wixl as they are (-D NAME=VALUE for the source's
variables). wixl runs in the current folder and finds the files that the
source names from there. Runs on Debian's own Python, which has the libmsi
bindings (python3-gi, gir1.2-libmsi-1.0).

wixl saves the database with no code page, and every non-ASCII text in it
comes out empty. So the texts are taken out of the source first, each
replaced by an ASCII marker; after wixl the database gets code page 1251 and
every marker is replaced by its text wherever wixl put it (a property, a
shortcut's name, a launch condition's message ...). The summary stream holds
wixl's UTF-8 and is marked so (code page 65001); it gets the product's
language in its template, which wixl leaves at 1033.

Then the statements of FIXES.sql are run on the database, and the result is
read back: no marker may be left and every text must read as written (a
character that code page 1251 lacks would not).

wixl skips attributes and elements it does not know with a warning only; any
warning fails the build here, so that nothing of the source is lost unseen.
"""
import os
import re
import subprocess
import sys
import tempfile

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import GLib, Libmsi  # noqa: E402

CODEPAGE = 1251
MARK = "ZQX{:03d}QZ"
SUMMARY_TEXTS = (Libmsi.Property.TITLE, Libmsi.Property.SUBJECT, Libmsi.Property.AUTHOR,
                 Libmsi.Property.KEYWORDS, Libmsi.Property.COMMENTS)

# An element's start tag and, in it, one attribute.
TAG = re.compile(r"<(\w+)((?:\s+[\w:]+\s*=\s*\"[^\"]*\")*)\s*/?>")
ATTR = re.compile(r"([\w:]+)(\s*=\s*\")([^\"]*)(\")")


def fail(msg):
    sys.exit("build.py: " + msg)


def take_texts(source):
    """Replaces every non-ASCII attribute value by a marker; gives the new
    source and the texts by marker."""
    texts = {}

    def attr(m):
        value = m.group(3)
        if value.isascii():
            return m.group(0)
        if "$(" in value:
            fail("a text may hold no variable: " + value)
        try:
            value.encode("cp{}".format(CODEPAGE))
        except UnicodeEncodeError:
            # libmsi would crash on it.
            fail("a text has a character that code page {} lacks: {}".format(CODEPAGE, value))
        mark = MARK.format(len(texts))
        texts[mark] = value
        return m.group(1) + m.group(2) + mark + m.group(4)

    def tag(m):
        start, end = m.start(2) - m.start(0), m.end(2) - m.start(0)
        return m.group(0)[:start] + ATTR.sub(attr, m.group(2)) + m.group(0)[end:]

    return TAG.sub(tag, source), texts


def unmark(value, texts):
    for mark, text in texts.items():
        value = value.replace(mark, text)
    return value


def cell(record, i, typ):
    """A field as text or number; a stream (the icon, a binary) as None."""
    if record.is_null(i) or typ[0] in "vV":
        return None
    return record.get_int(i) if typ[0] in "iI" else record.get_string(i)


def query(db, sql, params=()):
    """Runs a statement, with "?" taking the params in turn; gives its rows
    as lists, with the column names and types."""
    rec = None
    if params:
        rec = Libmsi.Record.new(len(params))
        for i, p in enumerate(params, 1):
            if isinstance(p, int):
                rec.set_int(i, p)
            else:
                rec.set_string(i, p)
    q = Libmsi.Query.new(db, sql)
    q.execute(rec)
    rows, names, types = [], [], []
    if sql.lstrip().upper().startswith("SELECT"):
        n = q.get_column_info(Libmsi.ColInfo.NAMES)
        t = q.get_column_info(Libmsi.ColInfo.TYPES)
        names = [n.get_string(i) for i in range(1, n.get_field_count() + 1)]
        types = [t.get_string(i) for i in range(1, t.get_field_count() + 1)]
        while (r := q.fetch()) is not None:
            rows.append([cell(r, i, types[i - 1]) for i in range(1, len(names) + 1)])
    q.close()
    return rows, names, types


def tables(db):
    return [r[0] for r in query(db, "SELECT `Name` FROM `_Tables`")[0]]


def strings(db):
    """Every text cell of every table and of the summary stream."""
    for table in tables(db):
        rows, names, types = query(db, "SELECT * FROM `{}`".format(table))
        for row in rows:
            for i, cell in enumerate(row):
                if isinstance(cell, str):
                    yield table, names, types, row, i
    info = Libmsi.SummaryInfo.new(db, 20)
    for prop in SUMMARY_TEXTS:
        yield "", [], [], [info.get_string(prop)], 0


def put_texts(db, texts):
    changes = []
    for table, names, types, row, i in strings(db):
        if table and any(m in row[i] for m in texts):
            keys = db.get_primary_keys(table)
            keys = [keys.get_string(k) for k in range(1, keys.get_field_count() + 1)]
            where, params = [], [unmark(row[i], texts)]
            for k in keys:
                v = row[names.index(k)]
                if v is None:
                    where.append("`{}` IS NULL".format(k))
                else:
                    where.append("`{}` = ?".format(k))
                    params.append(v)
            changes.append(("UPDATE `{}` SET `{}` = ? WHERE {}".format(table, names[i], " AND ".join(where)),
                            params))
    for sql, params in changes:
        query(db, sql, params)


def put_summary(db, texts, language):
    info = Libmsi.SummaryInfo.new(db, 20)
    for prop in SUMMARY_TEXTS:
        info.set_string(prop, unmark(info.get_string(prop), texts))
    platform = info.get_string(Libmsi.Property.TEMPLATE).split(";")[0]
    info.set_string(Libmsi.Property.TEMPLATE, platform + ";" + language)
    info.set_int(Libmsi.Property.CODEPAGE, 65001)
    info.persist()


def main():
    if len(sys.argv) < 4:
        fail(__doc__.splitlines()[2])
    source_path, fixes_path, out = (os.path.abspath(a) for a in sys.argv[1:4])
    options = sys.argv[4:]
    with open(source_path, encoding="utf-8") as f:
        original = f.read()
    source, texts = take_texts(original)
    language = re.search(r'<Product\b[^>]*\bLanguage="(\d+)"', original).group(1)

    with tempfile.TemporaryDirectory() as tmp:
        marked = os.path.join(tmp, os.path.basename(source_path))
        with open(marked, "w", encoding="utf-8") as f:
            f.write(source)
        if os.path.exists(out):
            os.remove(out)
        r = subprocess.run(["wixl", "-a", "x64", "-o", out] + options + [marked],
                           capture_output=True, text=True)
        if r.returncode != 0 or re.search(r"WARNING|CRITICAL|ERROR", r.stderr):
            if os.path.exists(out):
                os.remove(out)
            fail("wixl did not take {} whole ({}):\n{}".format(source_path, r.returncode, r.stderr))

        codepage = os.path.join(tmp, "_ForceCodepage.idt")
        with open(codepage, "w", newline="") as f:
            f.write("\r\n\r\n{}\t_ForceCodepage\r\n".format(CODEPAGE))

        try:
            db = Libmsi.Database.new(out, Libmsi.DbFlags.TRANSACT, None)
            db.import_(codepage)
            put_texts(db, texts)
            put_summary(db, texts, language)
            with open(fixes_path, encoding="utf-8") as f:
                for line in f:
                    line = line.strip()
                    if line and not line.startswith("--"):
                        query(db, line)
            db.commit()
            del db

            db = Libmsi.Database.new(out, Libmsi.DbFlags.READONLY, None)
            found = [row[i] for _, _, _, row, i in strings(db)]
        except GLib.Error as e:
            os.remove(out)
            fail("finishing {}: {}".format(out, e.message))
        left = [m for m in texts if any(m in s for s in found)]
        lost = [t for t in texts.values() if not any(t in s for s in found)]
        if left or lost:
            os.remove(out)
            fail("texts not put back: " + "; ".join([texts[m] for m in left] + lost))


if __name__ == "__main__":
    main()
