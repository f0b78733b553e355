#!/usr/bin/env python3
"""Registry comparisons of the MSI test (tests/msi_test.sh).

  msi_registry.py diff BEFORE.reg AFTER.reg
      What changed between two saves of a Wine prefix's machine hive, one
      sorted line each, in both registry views: "+key VIEW KEY",
      "-key VIEW KEY", "+value VIEW KEY|NAME=TYPE:DATA", "-value ...",
      "~value ..." (changed). Windows Installer's own records of installed
      products are left out: they are the installer's, not the package's.
  msi_registry.py count DIFF_FILE
      "VIEW-bit view: K keys, V values" for each view of a diff's + lines.
  msi_registry.py fragment WXS MSI
      Whether the WiX fragment of the zip has exactly the MSI's components
      and Registry rows (the fragment's RegistryKey create and
      RemoveRegistryKey rows are the table's "+" and "-" rows).
"""
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "package"))
from registration_rows import folded, read_hive, view_of  # noqa: E402

# Where Windows Installer keeps what it installed (per view, lower case).
INSTALLER_RECORDS = (
    "software\\classes\\installer\\",
    "software\\microsoft\\windows\\currentversion\\installer\\",
    "software\\microsoft\\windows\\currentversion\\uninstall\\",
)


def installer_record(key):
    lower = key.lower() + "\\"
    return any(lower.startswith(prefix) for prefix in INSTALLER_RECORDS)


def views(path):
    hive = read_hive(path)
    wow64 = any(k.lower() == "software\\wow6432node" for k in hive)
    out = {}
    for key, values in folded(hive).values():
        view, row_key = view_of(key, wow64)
        if installer_record(row_key):
            continue
        out[(view, row_key.lower())] = (row_key, {n.lower(): (n, t, d) for n, (t, d) in values.items()})
    return out


def value_text(view, key, name, kind, data):
    return "%d %s|%s=%s:%s" % (view, key, name or "@", kind, data)


def diff(before_path, after_path):
    before, after = views(before_path), views(after_path)
    lines = []
    for ident in sorted(set(before) | set(after)):
        view = ident[0]
        old = before.get(ident)
        new = after.get(ident)
        if old is None:
            lines.append("+key %d %s" % (view, new[0]))
        elif new is None:
            lines.append("-key %d %s" % (view, old[0]))
        key = (new or old)[0]
        old_values = old[1] if old else {}
        new_values = new[1] if new else {}
        for name in sorted(set(old_values) | set(new_values)):
            if name not in old_values:
                lines.append("+value " + value_text(view, key, *new_values[name]))
            elif name not in new_values:
                lines.append("-value " + value_text(view, key, *old_values[name]))
            elif old_values[name] != new_values[name]:
                lines.append("~value " + value_text(view, key, *new_values[name]))
    print("\n".join(lines))


def count(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for view in ("64", "32"):
        keys = sum(1 for line in lines if line.startswith("+key " + view + " "))
        values = sum(1 for line in lines if line.startswith("+value " + view + " "))
        if keys or values:
            print("%s-bit view: %d keys, %d values" % (view, keys, values))


def fragment(wxs_path, msi_path):
    ns = "{http://schemas.microsoft.com/wix/2006/wi}"
    wanted = set()
    components = set()
    for component in ElementTree.parse(wxs_path).getroot().iter(ns + "Component"):
        name = component.get("Id")
        components.add(name)
        for row in component:
            tag = row.tag[len(ns):]
            key = row.get("Key")
            if tag == "RegistryValue":
                wanted.add((key, row.get("Name", ""), row.get("Value"), name))
            elif tag == "RegistryKey" and row.get("Action") == "create":
                wanted.add((key, "+", "", name))
            elif tag == "RemoveRegistryKey" and row.get("Action") == "removeOnUninstall":
                wanted.add((key, "-", "", name))

    def table(name):
        text = subprocess.run(["msiinfo", "export", msi_path, name], check=True,
                              capture_output=True).stdout.decode("utf-8")
        return [line.split("\t") for line in text.splitlines()[3:]]

    found = {(r[2], r[3], r[4], r[5]) for r in table("Registry")}
    found_components = {r[0] for r in table("Component")}
    ok = True
    for row in sorted(wanted - found):
        print("  only in the fragment: %r" % (row,))
        ok = False
    for row in sorted(found - wanted):
        print("  only in the MSI: %r" % (row,))
        ok = False
    if components != found_components:
        print("  components: fragment %s, MSI %s" % (sorted(components), sorted(found_components)))
        ok = False
    print("%d registry rows, %d components" % (len(found), len(found_components)))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    commands = {"diff": (diff, 2), "count": (count, 1), "fragment": (fragment, 2)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != commands[sys.argv[1]][1] + 2:
        sys.exit(__doc__)
    commands[sys.argv[1]][0](*sys.argv[2:])
