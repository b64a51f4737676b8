#!/usr/bin/env python3
"""Generates internal/text/unicode_tables.cpp from UnicodeData.txt.

Usage: scripts/gen-unicode-tables.py [UnicodeData.txt [output.cpp]]

Defaults: /usr/share/unicode/UnicodeData.txt (Debian package unicode-data)
and internal/text/unicode_tables.cpp beside this script's repository.
The output is committed; the build never runs this script.
"""

import os
import re
import sys

MAX_RUNE = 0x10FFFF


def read_unicode_data(path):
    """Returns {code point: (category, upper, lower)} with ranges expanded."""
    chars = {}
    range_start = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            fields = line.split(";")
            cp = int(fields[0], 16)
            name, cat = fields[1], fields[2]
            upper = int(fields[12], 16) if fields[12] else None
            lower = int(fields[13], 16) if fields[13] else None
            if name.endswith(", First>"):
                range_start = cp
                continue
            if name.endswith(", Last>"):
                for c in range(range_start, cp + 1):
                    chars[c] = (cat, None, None)
                range_start = None
                continue
            chars[cp] = (cat, upper, lower)
    return chars


def ranges(points):
    """Sorted code points -> list of inclusive (lo, hi) runs."""
    out = []
    for c in sorted(points):
        if out and out[-1][1] + 1 == c:
            out[-1][1] = c
        else:
            out.append([c, c])
    return [tuple(r) for r in out]


def case_ranges(mapping):
    """{from: to} -> list of (lo, hi, stride, delta).

    A run covers lo, lo+stride, ... hi, all mapped by the same delta; the
    code points between the strides (stride 2) map to themselves, which is
    how the alternating upper/lower pairs of Latin Extended and Cyrillic
    are laid out.
    """
    items = sorted(mapping.items())
    out = []
    i = 0
    while i < len(items):
        lo, to = items[i]
        delta = to - lo
        hi = lo
        stride = 1
        j = i + 1
        if j < len(items) and items[j][1] - items[j][0] == delta:
            step = items[j][0] - lo
            if step in (1, 2):
                stride = step
                while (j < len(items) and items[j][0] == hi + stride
                       and items[j][1] - items[j][0] == delta):
                    # A stride-2 run must not skip a code point that has a
                    # mapping of its own.
                    if stride == 2 and (hi + 1) in mapping:
                        break
                    hi = items[j][0]
                    j += 1
        out.append((lo, hi, stride, delta))
        i = j if hi != lo else i + 1
    return out


def check_case(table, mapping):
    def apply(c):
        for lo, hi, stride, delta in table:
            if lo <= c <= hi and (c - lo) % stride == 0:
                return c + delta
        return c
    for c in range(MAX_RUNE + 1):
        if apply(c) != mapping.get(c, c):
            raise SystemExit("case table wrong at U+%04X" % c)


def emit_ranges(out, name, rs):
    out.append("const Range %s[] = {" % name)
    line = "   "
    for lo, hi in rs:
        item = " {0x%X, 0x%X}," % (lo, hi)
        if len(line) + len(item) > 78:
            out.append(line)
            line = "   "
        line += item
    if line.strip():
        out.append(line)
    out.append("};")
    out.append("")


def emit_case(out, name, table):
    out.append("const CaseRange %s[] = {" % name)
    line = "   "
    for lo, hi, stride, delta in table:
        item = " {0x%X, 0x%X, %d, %d}," % (lo, hi, stride, delta)
        if len(line) + len(item) > 78:
            out.append(line)
            line = "   "
        line += item
    if line.strip():
        out.append(line)
    out.append("};")
    out.append("")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/UnicodeData.txt"
    dst = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        here, "..", "internal", "text", "unicode_tables.cpp")

    chars = read_unicode_data(src)
    version = ""
    age = os.path.join(os.path.dirname(src), "DerivedAge.txt")
    if os.path.exists(age):
        with open(age, encoding="utf-8") as f:
            m = re.search(r"DerivedAge-([0-9.]+)\.txt", f.readline())
            if m:
                version = m.group(1)

    letters = [c for c, v in chars.items() if v[0].startswith("L")]
    marks = [c for c, v in chars.items() if v[0].startswith("M")]
    digits = [c for c, v in chars.items() if v[0] == "Nd"]
    to_upper = {c: v[1] for c, v in chars.items() if v[1] is not None and v[1] != c}
    to_lower = {c: v[2] for c, v in chars.items() if v[2] is not None and v[2] != c}

    upper_table = case_ranges(to_upper)
    lower_table = case_ranges(to_lower)
    check_case(upper_table, to_upper)
    check_case(lower_table, to_lower)

    out = [
        "// Generated by scripts/gen-unicode-tables.py from UnicodeData.txt%s."
        % (" (Unicode %s)" % version if version else ""),
        "// Do not edit; run the script again instead.",
        "",
        '#include "internal/text/unicode_tables.h"',
        "",
        "namespace text::tables {",
        "",
    ]
    emit_ranges(out, "kLetter", ranges(letters))
    emit_ranges(out, "kMark", ranges(marks))
    emit_ranges(out, "kDigit", ranges(digits))
    emit_case(out, "kToUpper", upper_table)
    emit_case(out, "kToLower", lower_table)
    out += [
        "const Table<Range> kLetters{kLetter, sizeof kLetter / sizeof kLetter[0]};",
        "const Table<Range> kMarks{kMark, sizeof kMark / sizeof kMark[0]};",
        "const Table<Range> kDigits{kDigit, sizeof kDigit / sizeof kDigit[0]};",
        "const Table<CaseRange> kUpper{kToUpper, sizeof kToUpper / sizeof kToUpper[0]};",
        "const Table<CaseRange> kLower{kToLower, sizeof kToLower / sizeof kToLower[0]};",
        "",
        "}  // namespace text::tables",
        "",
    ]
    with open(dst, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
