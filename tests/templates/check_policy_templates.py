#!/usr/bin/env python3
"""Checks the Group Policy templates against the program's policy table.

check_policy_templates.py POLICY_TABLE TEMPLATES_DIR

POLICY_TABLE is the policy_table tool, which prints the program's table
(cmd/admin/policy.h); TEMPLATES_DIR holds TarvenaAdmin.admx and, for each
language the program ships, <language>/TarvenaAdmin.adml. The check:
  - every file is well-formed XML of the Group Policy schema's namespace;
  - every policy of the program is in the ADMX, for the computer and the
    user, under the program's key, with a value of its name and type; and
    the ADMX sets no value the program does not read;
  - every string and presentation the ADMX names is defined in every ADML,
    each presentation with a control for each of its policy's values, and
    the languages define the same strings;
  - categories and the supported-on entry the policies name exist.

--self-test instead breaks copies of the templates in the ways a hand edit
would, and expects the check to report each.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"
NAME = "TarvenaAdmin"
LANGUAGES = ("ru-RU", "en-US")
REF = re.compile(r"^\$\((string|presentation)\.([A-Za-z0-9_]+)\)$")
# The element of a policy's value for each type of the table, and the
# presentation control that edits it.
ELEMENTS = {"text": ("text", "textBox")}


def q(tag):
    return "{%s}%s" % (NS, tag)


def value_elements(policy):
    elements = policy.find(q("elements"))
    return list(elements) if elements is not None else []


def policy_table(tool):
    out = subprocess.run([tool], capture_output=True, text=True, check=True).stdout
    table = []
    for line in out.splitlines():
        name, kind, key = line.split("\t")
        table.append((name, kind, key))
    if not table:
        raise SystemExit("the policy table is empty")
    return table


def check(table, folder):
    """The faults found, as lines."""
    faults = []
    docs = {}
    paths = {"admx": os.path.join(folder, NAME + ".admx")}
    for lang in LANGUAGES:
        paths[lang] = os.path.join(folder, lang, NAME + ".adml")
    for what, path in paths.items():
        try:
            docs[what] = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            faults.append("%s: %s" % (os.path.relpath(path, folder), e))
    if faults:
        return faults
    admx = docs["admx"]
    if admx.tag != q("policyDefinitions"):
        faults.append("the ADMX's root is %s, not policyDefinitions of %s" % (admx.tag, NS))
    for lang in LANGUAGES:
        if docs[lang].tag != q("policyDefinitionResources"):
            faults.append("%s: the root is %s, not policyDefinitionResources of %s" % (lang, docs[lang].tag, NS))
    if faults:
        return faults
    if admx.find(q("policyNamespaces") + "/" + q("target")) is None:
        faults.append("the ADMX has no target namespace")

    # --- the policies against the table ---------------------------------
    values = {}  # value name -> (policy element, value element)
    for policy in admx.iter(q("policy")):
        for element in value_elements(policy):
            values[element.get("valueName")] = (policy, element)
        if policy.get("valueName"):
            values[policy.get("valueName")] = (policy, None)
    known = {name for name, _, _ in table}
    for name, kind, key in table:
        if name not in values:
            faults.append("policy %s: no value %s in the ADMX" % (name, name))
            continue
        policy, element = values[name]
        if policy.get("key") != key or (element is not None and element.get("key") not in (None, key)):
            faults.append("policy %s: key %s, the program reads %s" % (
                name, element.get("key") if element is not None and element.get("key") else policy.get("key"), key))
        if policy.get("class") != "Both":
            faults.append("policy %s: class %s; the program reads the computer's and the user's" % (
                name, policy.get("class")))
        want = ELEMENTS.get(kind)
        if want is None:
            faults.append("policy %s: the check knows no type %s; teach it" % (name, kind))
        elif element is None or element.tag != q(want[0]) or element.get("expandable") == "true":
            got = "the policy's own value" if element is None else element.tag.split("}")[1]
            if element is not None and element.get("expandable") == "true":
                got += " (expandable)"
            faults.append("policy %s: %s, the program reads a %s" % (name, got, kind))
    for name in values:
        if name not in known:
            faults.append("the ADMX sets %s, which the program does not read" % name)

    # --- names and references within the ADMX -----------------------------
    categories = {c.get("name") for c in admx.iter(q("category"))}
    supported = {d.get("name") for d in admx.iter(q("definition"))}
    for policy in admx.iter(q("policy")):
        parent = policy.find(q("parentCategory"))
        if parent is None or parent.get("ref") not in categories:
            faults.append("policy %s: no category of the ADMX" % policy.get("name"))
        on = policy.find(q("supportedOn"))
        if on is None or on.get("ref") not in supported:
            faults.append("policy %s: no supported-on entry of the ADMX" % policy.get("name"))

    # --- strings and presentations in every language -----------------------
    wanted = {"string": set(), "presentation": {}}
    for node in admx.iter():
        for attr, value in node.attrib.items():
            m = REF.match(value)
            if value.startswith("$(") and not m:
                faults.append("ADMX: %s=\"%s\" is no reference to a string or presentation" % (attr, value))
            elif m and m.group(1) == "string":
                wanted["string"].add(m.group(2))
            elif m:
                wanted["presentation"][m.group(2)] = node
    strings = {}
    for lang in LANGUAGES:
        doc = docs[lang]
        defined = {s.get("id"): (s.text or "").strip() for s in doc.iter(q("string"))}
        strings[lang] = set(defined)
        for sid in sorted(wanted["string"]):
            if not defined.get(sid):
                faults.append("%s: no text for string %s" % (lang, sid))
        presentations = {p.get("id"): p for p in doc.iter(q("presentation"))}
        for pid, policy in sorted(wanted["presentation"].items()):
            shown = presentations.get(pid)
            if shown is None:
                faults.append("%s: no presentation %s" % (lang, pid))
                continue
            controls = {c.get("refId"): c.tag.split("}")[1] for c in shown if c.get("refId")}
            for element in value_elements(policy):
                control = {e: c for e, c in ELEMENTS.values()}.get(element.tag.split("}")[1])
                if controls.get(element.get("id")) != control:
                    faults.append("%s: presentation %s has no %s for %s" % (lang, pid, control, element.get("id")))
    first, *others = LANGUAGES
    for lang in others:
        if strings[lang] != strings[first]:
            faults.append("%s and %s define different strings: %s" % (
                first, lang, " ".join(sorted(strings[lang] ^ strings[first]))))
    return faults


# Each a fault a hand edit could bring: the file, the text replaced (once),
# its replacement, and words the report must hold.
BREAKS = [
    ("admx", 'valueName="Server"', 'valueName="ServerUrl"', "no value Server"),
    ("admx", 'key="SOFTWARE\\Policies\\Tarvena\\Admin"', 'key="SOFTWARE\\Policies\\Tarvena"', "key SOFTWARE"),
    ("admx", 'class="Both"', 'class="Machine"', "class Machine"),
    ("admx", 'required="true"', 'required="true" expandable="true"', "(expandable)"),
    ("admx", '<text id="Server" valueName="Server" required="true"/>',
     '<text id="Server" valueName="Server" required="true"/><text id="Extra" valueName="Extra"/>',
     "sets Extra"),
    ("admx", '<parentCategory ref="TarvenaAdmin"/>', '<parentCategory ref="Tarvena"/>', "no category"),
    ("admx", 'explainText="$(string.Server_Explain)"', 'explainText="$(string.Server_Help)"',
     "no text for string Server_Help"),
    ("admx", "</policies>", "</policy>", "TarvenaAdmin.admx"),
    ("en-US", '<string id="Server">', '<string id="Server_">', "no text for string Server"),
    ("ru-RU", '<presentation id="Server">', '<presentation id="Address">', "ru-RU: no presentation Server"),
    ("en-US", '<textBox refId="Server">', '<textBox refId="Address">', "has no textBox for Server"),
    ("ru-RU", "</stringTable>", '<string id="Spare">x</string></stringTable>', "define different strings"),
    ("en-US", 'xmlns="http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"',
     'xmlns="https://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"', "not policyDefinitionResources"),
]


def self_test(table, folder):
    failed = 0
    for what, old, new, words in BREAKS:
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "policy")
            shutil.copytree(folder, copy)
            path = os.path.join(copy, NAME + ".admx") if what == "admx" else os.path.join(copy, what, NAME + ".adml")
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if text.count(old) < 1:
                print("FAIL %s: the text to break is not there: %s" % (what, old))
                failed += 1
                continue
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
            faults = check(table, copy)
            if any(words in f for f in faults):
                print("ok   %s %s -> reported" % (what, new[:60]))
            else:
                print("FAIL %s %s -> not reported (%s)" % (what, new[:60], "; ".join(faults) or "no fault"))
                failed += 1
    return failed


def main():
    args = [a for a in sys.argv[1:] if a != "--self-test"]
    if len(args) != 2:
        raise SystemExit(__doc__)
    table = policy_table(args[0])
    faults = check(table, args[1])
    for f in faults:
        print("FAIL " + f)
    if not faults:
        print("ok   %d polic%s of the program in the ADMX and its texts in %s" % (
            len(table), "y" if len(table) == 1 else "ies", ", ".join(LANGUAGES)))
    failed = len(faults)
    if "--self-test" in sys.argv and not faults:
        failed += self_test(table, args[1])
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
