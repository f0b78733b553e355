#!/usr/bin/env python3
"""The registry rows of the DLL's own registration, read from a Wine prefix.

capture_registration.sh saves the prefix's machine hive (system.reg) three
times: before regsvr32, after it registered the DLL and after it unregistered
it again. What registration added is what an installer must write; the
topmost keys it added that unregistration removed again are what an
installer removes on uninstall. The result, written as JSON:

  {"values": [{"view": 64, "key": "Software\\Classes\\CLSID\\{...}",
               "name": "", "type": "string", "data": "..."}, ...],
   "empty_keys": [{"view": 64, "key": "..."}],    keys without values or subkeys
   "removed_keys": [{"view": 64, "key": "..."}]}   removed with all beneath them

Keys are relative to HKEY_LOCAL_MACHINE. "view" names the registry view the
row belongs to on 64-bit Windows (32: Wow6432Node); a 32-bit prefix has one
view, 32. The DLL's path and folder stay as regsvr32 saw them: the package
maker replaces them with the installed file's reference.

usage: registration_rows.py BEFORE REGISTERED UNREGISTERED OUT.json
"""
import json
import re
import sys

HEX = "0123456789abcdefABCDEF"


def unescape(text):
    """Wine's escaping of key names and strings in its .reg files."""
    out = []
    i = 0
    simple = {"n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b", "f": "\f", "v": "\v", "e": "\x1b"}
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            j = i + 2
            while j < len(text) and j < i + 6 and text[j] in HEX:
                j += 1
            out.append(chr(int(text[i + 2:j], 16)))
            i = j
        elif n in "01234567":
            j = i + 1
            while j < len(text) and j < i + 4 and text[j] in "01234567":
                j += 1
            out.append(chr(int(text[i + 1:j], 8)))
            i = j
        else:
            out.append(simple.get(n, n))
            i += 2
    return "".join(out)


def split_quoted(text):
    """'"name"=rest' -> (name, rest); the quoted part ends at an unescaped quote."""
    i = 1
    while text[i] != '"':
        i += 2 if text[i] == "\\" else 1
    return unescape(text[1:i]), text[i + 1:]


def parse_data(raw):
    """A value's data as (type, data): string, expandable and multi-string
    texts, integer numbers, other types as hex bytes."""
    if raw.startswith('"'):
        return "string", split_quoted(raw + "=")[0]
    match = re.match(r"str\((\d+)\):(.*)$", raw)
    if match:
        text = split_quoted(match.group(2) + "=")[0]
        kind = {"2": "expandable", "7": "multiString"}.get(match.group(1))
        if kind is None:
            raise ValueError("unexpected string type " + raw)
        return kind, text
    if raw.startswith("dword:"):
        return "integer", int(raw[6:], 16)
    match = re.match(r"hex(?:\((\w+)\))?:(.*)$", raw)
    if match:
        data = bytes.fromhex(match.group(2).replace(",", ""))
        kind = match.group(1) or "3"
        if kind == "7":
            return "multiString", data.decode("utf-16-le")
        if kind == "2":
            return "expandable", data.decode("utf-16-le").rstrip("\0")
        if kind == "1":
            return "string", data.decode("utf-16-le").rstrip("\0")
        return "binary:" + kind, data.hex()
    raise ValueError("unknown value " + raw)


def read_hive(path):
    """{key: {value name: (type, data)}} of a Wine system.reg; key names as
    stored (case kept), compared without case as the registry does."""
    keys = {}
    current = None
    with open(path, encoding="utf-8", errors="surrogateescape") as hive:
        lines = hive.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        while line.endswith("\\") and i + 1 < len(lines):  # continued hex data
            i += 1
            line = line[:-1] + lines[i].strip()
        i += 1
        if line.startswith("["):
            end = line.rindex("]")
            current = unescape(line[1:end])
            keys[current] = {}
        elif current is None or not line or line.startswith((";", "#")):
            continue
        elif line.startswith("@="):
            keys[current][""] = parse_data(line[2:])
        elif line.startswith('"'):
            name, rest = split_quoted(line)
            keys[current][name] = parse_data(rest[1:])
    # Wine writes a key only when it has values or no subkeys: the others are
    # there as the ancestors of those it writes.
    for key in list(keys):
        parts = key.split("\\")
        for end in range(1, len(parts)):
            keys.setdefault("\\".join(parts[:end]), {})
    return keys


def wine_arch(path):
    """The prefix's architecture, from the hive's "#arch=" line."""
    with open(path, encoding="utf-8", errors="surrogateescape") as hive:
        for line in hive:
            if line.startswith("#arch="):
                return line.strip()[6:]
    return "win32"


def folded(keys):
    """Keys by their names in lower case. HKLM\\System is left out: Wine
    rewrites its device entries every time a prefix starts, and no COM
    registration writes there."""
    return {k.lower(): (k, v) for k, v in keys.items() if not k.lower().startswith("system\\")}


# Where a 64-bit prefix keeps the 32-bit view: HKLM\Software\Wow6432Node, and
# its classes under HKLM\Software\Classes\Wow6432Node.
VIEW32_PREFIXES = ("software\\classes\\wow6432node\\", "software\\wow6432node\\")


def view_of(key, has_wow64):
    if not has_wow64:
        return 32, key
    lower = key.lower()
    for prefix in VIEW32_PREFIXES:
        if lower.startswith(prefix):
            cut = len("software\\") if prefix.startswith("software\\wow") else len("software\\classes\\")
            return 32, key[:cut] + key[len(prefix):]
    return 64, key


def main(before_path, registered_path, unregistered_path, out_path):
    before = folded(read_hive(before_path))
    registered = folded(read_hive(registered_path))
    unregistered = folded(read_hive(unregistered_path))
    has_wow64 = wine_arch(registered_path) == "win64"
    values, empty, removed = [], [], []
    problems = []
    for lower, (key, content) in sorted(registered.items()):
        old = before.get(lower, (key, {}))[1]
        view, row_key = view_of(key, has_wow64)
        for name, (kind, data) in sorted(content.items()):
            if name in old and old[name] != (kind, data):
                problems.append("registration changed a value that was there before: %s\\%s" % (key, name))
            elif name not in old:
                values.append({"view": view, "key": row_key, "name": name, "type": kind, "data": data})
        children = any(other.startswith(lower + "\\") for other in registered)
        if lower not in before and not content and not children:
            empty.append({"view": view, "key": row_key})
        parent = lower.rsplit("\\", 1)[0]
        if lower not in before and lower not in unregistered and (parent in unregistered or parent in before):
            removed.append({"view": view, "key": row_key})
    # Unregistration must leave what was there before registration.
    for lower, (key, content) in before.items():
        if lower in registered and unregistered.get(lower, (key, None))[1] is None:
            problems.append("unregistration removed a key that was there before: " + key)
    if not values:
        problems.append("registration wrote nothing")
    for kind in {v["type"] for v in values} - {"string", "integer", "expandable", "multiString"}:
        problems.append("registration wrote a value of a type the package maker does not write: " + kind)
    if problems:
        sys.exit("registration_rows: " + "; ".join(problems))
    with open(out_path, "w", encoding="utf-8") as out:
        json.dump({"values": values, "empty_keys": empty, "removed_keys": removed}, out, indent=1, ensure_ascii=False)
        out.write("\n")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
