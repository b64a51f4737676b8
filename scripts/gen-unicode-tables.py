#!/usr/bin/env python3
"""Generates internal/text/unicode_tables.cpp from UnicodeData.txt, and its
host name tables from the UTS #46 mapping table.

Usage: /usr/bin/python3 scripts/gen-unicode-tables.py [UnicodeData.txt [output.cpp]]

Defaults: /usr/share/unicode/UnicodeData.txt (Debian package unicode-data)
and internal/text/unicode_tables.cpp beside this script's repository.
The host name tables (the UTS #46 mapping, normalisation form C, joining
types) come from Debian's python3-idna (its uts46data and idnadata) and the
unicodedata module of Debian's own Python, which must be of the same Unicode
version: run it with /usr/bin/python3.
The output is committed; the build never runs this script.
"""

import os
import re
import sys
import unicodedata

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


def emit_table(out, decl, rows, fmt):
    out.append("%s[] = {" % decl)
    line = "   "
    for row in rows:
        item = " " + fmt % row + ","
        if len(line) + len(item) > 78:
            out.append(line)
            line = "   "
        line += item
    if line.strip():
        out.append(line)
    out.append("};")
    out.append("")


def emit_ranges(out, name, rs):
    emit_table(out, "const Range " + name, rs, "{0x%X, 0x%X}")


def emit_case(out, name, table):
    emit_table(out, "const CaseRange " + name, table, "{0x%X, 0x%X, %d, %d}")


def idna_tables():
    """The UTS #46 mapping as processed for non-transitional use with
    UseSTD3ASCIIRules=false, normalisation form C and joining types; gives
    (version, rows, pool, ccc, decomp, decomp_pool, compose, joining)."""
    try:
        import idna.idnadata as idnadata
        import idna.uts46data as uts46data
    except ImportError:
        raise SystemExit("python3-idna is missing: apt-get install python3-idna")
    version = idnadata.__version__
    if unicodedata.unidata_version != version:
        raise SystemExit("python3-idna's data is Unicode %s, this Python's %s: run with "
                         "Debian's /usr/bin/python3" % (version, unicodedata.unidata_version))
    data = uts46data.uts46data
    # Kinds: 0 valid, 1 mapped to one code point (value: its distance),
    # 2 mapped to a sequence, the same for the whole row (value: offset * 32
    # + length in the pool),
    # 3 ignored, 4 disallowed. A row holds from its code point to the next
    # row's.
    rows, pool, seqs = [], [], {}
    for i, r in enumerate(data):
        lo = r[0]
        hi = data[i + 1][0] - 1 if i + 1 < len(data) else MAX_RUNE
        status, mapping = r[1], (r[2] if len(r) > 2 else None)
        if status == "3":  # disallowed_STD3_*: valid or mapped without STD3 rules
            status = "M" if mapping is not None else "V"
        if status == "D":  # deviation: kept in non-transitional processing
            status = "V"
        if status == "M":
            cps = [ord(c) for c in mapping]
            if len(cps) == 1 and hi == lo:
                kind, value = 1, cps[0] - lo
            else:
                key = tuple(cps)
                if key not in seqs:
                    seqs[key] = len(pool)
                    pool.extend(cps)
                if len(cps) >= 32:
                    raise SystemExit("a mapping too long at U+%04X" % lo)
                kind, value = 2, seqs[key] * 32 + len(cps)
        else:
            kind, value = {"V": 0, "I": 3, "X": 4}[status], 0
        if rows and rows[-1][1] == kind and rows[-1][2] == value and kind != 2:
            continue  # the same rule goes on (one distance for a run)
        rows.append((lo, kind, value))

    ccc = []
    for c in range(MAX_RUNE + 1):
        k = unicodedata.combining(chr(c))
        if not k:
            continue
        if ccc and ccc[-1][1] + 1 == c and ccc[-1][2] == k:
            ccc[-1][1] = c
        else:
            ccc.append([c, c, k])

    def canonical(c):
        d = unicodedata.decomposition(chr(c))
        if not d or d.startswith("<"):
            return None
        return [int(x, 16) for x in d.split()]

    def full(c):
        d = canonical(c)
        if d is None:
            return [c]
        out = []
        for x in d:
            out.extend(full(x))
        return out

    decomp, decomp_pool, compose = [], [], []
    for c in range(MAX_RUNE + 1):
        if 0xAC00 <= c <= 0xD7A3 or canonical(c) is None:
            continue  # Hangul syllables are decomposed by rule
        f = full(c)
        decomp.append((c, len(decomp_pool) * 8 + len(f)))
        decomp_pool.extend(f)
        d = canonical(c)
        if len(d) == 2 and unicodedata.normalize("NFC", chr(d[0]) + chr(d[1])) == chr(c):
            compose.append((d[0], d[1], c))
    compose.sort()

    joining = []
    for c, t in sorted(idnadata.joining_types.items()):
        t = chr(t)
        if joining and joining[-1][1] + 1 == c and joining[-1][2] == t:
            joining[-1][1] = c
        else:
            joining.append([c, c, t])
    return version, rows, pool, ccc, decomp, decomp_pool, compose, joining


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

    idna_version, rows, pool, ccc, decomp, decomp_pool, compose, joining = idna_tables()
    out.append("// Host names: the UTS #46 mapping table (Unicode %s) as python3-idna"
               % idna_version)
    out.append("// ships it, and normalisation form C and joining types of the same version.")
    emit_table(out, "const IdnaRow kIdnaRow", rows, "{0x%X, %d, %d}")
    emit_table(out, "const char32_t kIdnaPool", [(c,) for c in pool], "0x%X")
    emit_table(out, "const ClassRange kCombiningClass", [tuple(r) for r in ccc],
               "{0x%X, 0x%X, %d}")
    emit_table(out, "const Decomposition kDecomposition", decomp, "{0x%X, %d}")
    emit_table(out, "const char32_t kDecompositionPool", [(c,) for c in decomp_pool], "0x%X")
    emit_table(out, "const Composition kComposition", compose, "{0x%X, 0x%X, 0x%X}")
    emit_table(out, "const ClassRange kJoiningType", [(a, b, ord(t)) for a, b, t in joining],
               "{0x%X, 0x%X, '%c'}")
    out += [
        "const Table<Range> kLetters{kLetter, sizeof kLetter / sizeof kLetter[0]};",
        "const Table<Range> kMarks{kMark, sizeof kMark / sizeof kMark[0]};",
        "const Table<Range> kDigits{kDigit, sizeof kDigit / sizeof kDigit[0]};",
        "const Table<CaseRange> kUpper{kToUpper, sizeof kToUpper / sizeof kToUpper[0]};",
        "const Table<CaseRange> kLower{kToLower, sizeof kToLower / sizeof kToLower[0]};",
        "const Table<IdnaRow> kIdna{kIdnaRow, sizeof kIdnaRow / sizeof kIdnaRow[0]};",
        "const Table<char32_t> kIdnaMapped{kIdnaPool, sizeof kIdnaPool / sizeof kIdnaPool[0]};",
        "const Table<ClassRange> kCombining{kCombiningClass,",
        "                                  sizeof kCombiningClass / sizeof kCombiningClass[0]};",
        "const Table<Decomposition> kDecompositions{kDecomposition,",
        "                                           sizeof kDecomposition / sizeof kDecomposition[0]};",
        "const Table<char32_t> kDecomposed{kDecompositionPool,",
        "                                  sizeof kDecompositionPool / sizeof kDecompositionPool[0]};",
        "const Table<Composition> kCompositions{kComposition,",
        "                                       sizeof kComposition / sizeof kComposition[0]};",
        "const Table<ClassRange> kJoining{kJoiningType, sizeof kJoiningType / sizeof kJoiningType[0]};",
        "",
        "}  // namespace text::tables",
        "",
    ]
    with open(dst, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
