#!/usr/bin/env python3
"""Generates internal/conf/idna_cases.inc: what a browser makes of every code
point from U+0080 up as a host label ("<c>.example"), by node's
url.domainToASCII, the browsers' rule, for the host name tests.

Usage: /usr/bin/python3 scripts/gen-idna-cases.py [output.inc]

Node's tables and the program's (python3-idna's UTS #46 table, see
gen-unicode-tables.py) are of different Unicode versions. Where they
disagree, the code point goes to a second table with the program's answer,
as the same processing of python3-idna's table gives it, and node's. Run with
Debian's /usr/bin/python3 (its unicodedata is of python3-idna's version).
The output is committed; the build never runs this script.
"""

import json
import os
import subprocess
import sys
import unicodedata

import idna.idnadata as idnadata
import idna.uts46data as uts46data

NODE = r"""
const url = require("url");
const out = [];
for (let c = 0x80; c <= 0x10ffff; c++) {
  if (c >= 0xd800 && c <= 0xdfff) { out.push(null); continue; }
  const a = url.domainToASCII(String.fromCodePoint(c) + ".example");
  out.push(a === "" ? null : url.domainToUnicode(a));
}
process.stdout.write(JSON.stringify({
  versions: "node " + process.versions.node + ", ada " + process.versions.ada +
            ", ICU " + process.versions.icu + ", Unicode " + process.versions.unicode,
  cases: out}));
"""

SUFFIX = ".example"


def status(c):
    rows = uts46data.uts46data
    lo, hi = 0, len(rows) - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if rows[mid][0] <= c:
            lo = mid
        else:
            hi = mid - 1
    r = rows[lo]
    st, m = r[1], (r[2] if len(r) > 2 else None)
    if st == "3":
        st = "M" if m is not None else "V"
    if st == "D":
        st = "V"
    return st, m


def joining(c):
    return chr(idnadata.joining_types.get(c, ord("U")))


def valid_label(label):
    if not label:
        return True
    if unicodedata.normalize("NFC", label) != label:
        return False
    if unicodedata.category(label[0]).startswith("M"):
        return False
    if any(status(ord(ch))[0] != "V" for ch in label):
        return False
    for i, ch in enumerate(label):
        if ch not in "\u200c\u200d":
            continue
        if i > 0 and unicodedata.combining(label[i - 1]) == 9:
            continue
        if ch == "\u200d":
            return False
        l = i
        while l > 0 and joining(ord(label[l - 1])) == "T":
            l -= 1
        if l == 0 or joining(ord(label[l - 1])) not in "LD":
            return False
        r = i + 1
        while r < len(label) and joining(ord(label[r])) == "T":
            r += 1
        if r == len(label) or joining(ord(label[r])) not in "RD":
            return False
    return True


def takes(host):
    """The program's own rule for the ASCII of a name: letters, digits, "-"
    and "_", and dots between labels; the host tests apply it to node's
    answers too."""
    if host is None or host.startswith(".") or ".." in host:
        return None
    for ch in host:
        if ord(ch) < 0x80 and not (ch.isalnum() or ch in "-._"):
            return None
    return host


def ours(c):
    """The program's Unicode form of "<c>.example", None when refused."""
    st, m = status(c)
    if st == "X":
        return None
    mapped = "" if st == "I" else (m if st == "M" else chr(c))
    host = unicodedata.normalize("NFC", mapped + SUFFIX)
    if not all(valid_label(label) for label in host.split(".")):
        return None
    return takes(host)


def label_of(host):
    """A host's form as stored in the table: the part before ".example"."""
    if host is None:
        return None
    return host[: -len(SUFFIX)] if host.endswith(SUFFIX) else host + "\0"


def encode(c, label):
    """(kind, value) of one code point's answer."""
    if label is None:
        return ("Refused", "")
    if label == chr(c):
        return ("Same", "")
    if len(label) == 1:
        return ("Delta", ord(label) - c)
    return ("Text", label)


def rows(answers):
    """Runs of code points with one rule: refused, themselves, one distance."""
    out = []
    for c, (kind, value) in answers:
        if (out and kind != "Text" and out[-1][2] == kind and out[-1][3] == value
                and out[-1][1] + 1 == c):
            out[-1][1] = c
        else:
            out.append([c, c, kind, value])
    return out


def cpp_text(s):
    return 'U"' + "".join("\\U%08X" % ord(ch) for ch in s) + '"'


def emit(out, name, rs):
    out.append("const IdnaCase %s[] = {" % name)
    for lo, hi, kind, value in rs:
        v = "0, nullptr" if kind in ("Refused", "Same") else (
            "%d, nullptr" % value if kind == "Delta" else "0, " + cpp_text(value))
        out.append("    {0x%X, 0x%X, IdnaAnswer::%s, %s}," % (lo, hi, kind, v))
    out.append("};")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    dst = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "internal", "conf", "idna_cases.inc")
    version = idnadata.__version__
    if unicodedata.unidata_version != version:
        raise SystemExit("run with Debian's /usr/bin/python3 (Unicode %s)" % version)
    got = json.loads(subprocess.run(["node", "-e", NODE], check=True, capture_output=True,
                                    text=True).stdout)
    node_answers, differ = [], []
    for i, host in enumerate(got["cases"]):
        c = 0x80 + i
        if 0xD800 <= c <= 0xDFFF:
            continue
        n, o = label_of(host), label_of(ours(c))
        node_answers.append((c, encode(c, n)))
        if label_of(takes(host)) != o:
            differ.append((c, encode(c, o), encode(c, n)))
    out = [
        "// Generated by scripts/gen-idna-cases.py: each code point from U+0080 up",
        "// as the label of \"<c>.example\", by %s." % got["versions"],
        "// Do not edit; run the script again instead.",
        "// The program follows the UTS #46 table of Unicode %s (python3-idna); where"
        % version,
        "// that and node's table disagree, kProgram has the program's answer and",
        "// kNode node's, for the same code points.",
        "",
    ]
    emit(out, "kBrowser", rows(node_answers))
    out.append("")
    emit(out, "kProgram", rows([(c, o) for c, o, _ in differ]))
    out.append("")
    emit(out, "kNode", rows([(c, n) for c, _, n in differ]))
    out.append("")
    with open(dst, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))
    print("%d code points differ" % len(differ), file=sys.stderr)


if __name__ == "__main__":
    main()
