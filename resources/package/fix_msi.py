#!/usr/bin/env python3
"""Finishes an MSI that wixl built: the registry texts wixl cannot write, and
the same bytes on every build.

  fix_msi.py MSI TEXTS.json EPOCH

- TEXTS.json maps placeholders that make_wxs.py gave wixl to their non-ASCII
  texts: the database gets code page 936 (the texts are Chinese) and msibuild
  puts each text into its Registry row.
- The older product of a major upgrade is removed first.
- wixl stamps the summary stream with a random package code and the time it
  ran, and the cabinet's files with their modification times. The times
  become EPOCH (seconds since 1970) and the package code a GUID derived from
  the rest of the package's bytes, so equal content gives an equal package
  and changed content a new package code, as Windows Installer expects.
"""
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import uuid

FREE, END = 0xFFFFFFFF, 0xFFFFFFFE


class CompoundFile:
    """The streams of an OLE compound file, as lists of file offsets, so
    that their bytes can be changed in place (sizes never change)."""

    def __init__(self, data):
        self.data = data
        if data[:8] != bytes.fromhex("d0cf11e0a1b11ae1"):
            raise ValueError("not a compound file")
        self.sector = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini = 1 << struct.unpack_from("<H", data, 0x20)[0]
        self.cutoff = struct.unpack_from("<I", data, 0x38)[0]
        difat = list(struct.unpack_from("<109I", data, 0x4C))
        next_difat = struct.unpack_from("<I", data, 0x44)[0]
        per = self.sector // 4
        while next_difat not in (FREE, END):
            entries = struct.unpack_from("<%dI" % per, data, self.offset(next_difat))
            difat += entries[:-1]
            next_difat = entries[-1]
        self.fat = []
        for s in difat:
            if s in (FREE, END):
                continue
            self.fat += struct.unpack_from("<%dI" % per, data, self.offset(s))
        self.entries = []
        directory = self.chain_bytes(struct.unpack_from("<I", data, 0x30)[0])
        for i in range(0, len(directory), 128):
            e = directory[i:i + 128]
            length = struct.unpack_from("<H", e, 64)[0]
            name = e[:max(length - 2, 0)].decode("utf-16-le", "surrogatepass")
            kind = e[66]
            start, size = struct.unpack_from("<IQ", e, 116)
            self.entries.append((name, kind, start, size & 0xFFFFFFFF))
        minifat_bytes = self.chain_bytes(struct.unpack_from("<I", data, 0x3C)[0])
        self.minifat = list(struct.unpack_from("<%dI" % (len(minifat_bytes) // 4), minifat_bytes))
        root = self.entries[0]
        self.ministream = self.chain_offsets(root[2], self.sector)

    def offset(self, s):
        return (s + 1) * self.sector

    def chain(self, start, table):
        out = []
        while start not in (FREE, END):
            out.append(start)
            start = table[start]
        return out

    def chain_offsets(self, start, unit):
        offsets = []
        for s in self.chain(start, self.fat):
            offsets += range(self.offset(s), self.offset(s) + unit)
        return offsets

    def chain_bytes(self, start):
        return b"".join(self.data[self.offset(s):self.offset(s) + self.sector] for s in self.chain(start, self.fat))

    def stream_offsets(self, entry):
        """The file offset of each byte of a stream."""
        _, _, start, size = entry
        if size >= self.cutoff:
            return self.chain_offsets(start, self.sector)[:size]
        offsets = []
        for m in self.chain(start, self.minifat):
            offsets += self.ministream[m * self.mini:(m + 1) * self.mini]
        return offsets[:size]

    def streams(self):
        return [e for e in self.entries if e[1] == 2]


def filetime(epoch):
    return (epoch + 11644473600) * 10_000_000


def dos_date_time(epoch):
    t = time.gmtime(max(epoch, 315532800))
    return ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday, (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2)


def put_texts(msi, texts):
    """Each placeholder of the Registry table replaced by its text, in a
    database of code page 936 (wixl itself crashes on such text)."""
    for text in texts.values():
        text.encode("gbk")  # a text code page 936 cannot hold fails here, loudly
    with tempfile.TemporaryDirectory() as scratch:
        codepage = os.path.join(scratch, "_ForceCodepage.idt")
        with open(codepage, "w", newline="") as out:
            out.write("\r\n\r\n936\t_ForceCodepage\r\n")
        subprocess.run(["msibuild", msi, "-i", codepage], check=True)
        table = subprocess.run(["msiinfo", "export", msi, "Registry"], check=True, capture_output=True).stdout
        table = table.decode("utf-8")
        for placeholder, text in texts.items():
            if table.count("\t" + placeholder + "\t") != 1:
                sys.exit("fix_msi: placeholder %s is not one Registry value" % placeholder)
            table = table.replace("\t" + placeholder + "\t", "\t" + text + "\t")
        registry = os.path.join(scratch, "Registry.idt")
        with open(registry, "w", encoding="utf-8", newline="") as out:
            out.write(table)
        subprocess.run(["msibuild", msi, "-i", registry], check=True)


def fix_summary(data, cf, epoch, package_code):
    """The summary stream's times and package code (revision number)."""
    entry = next(e for e in cf.streams() if e[0] == "\x05SummaryInformation")
    at = cf.stream_offsets(entry)
    stream = bytes(data[o] for o in at)
    section = struct.unpack_from("<I", stream, 28 + 16)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    changed = bytearray(stream)
    for i in range(count):
        pid, where = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        where += section
        kind = struct.unpack_from("<I", stream, where)[0]
        if pid in (12, 13) and kind == 0x40:  # created, last saved: FILETIME
            struct.pack_into("<Q", changed, where + 4, filetime(epoch))
        elif pid == 9 and kind == 0x1E:  # revision number: the package code
            length = struct.unpack_from("<I", stream, where + 4)[0]
            text = ("{%s}" % package_code).encode("ascii") + b"\0"
            if length != len(text):
                sys.exit("fix_msi: unexpected package code field")
            changed[where + 8:where + 8 + length] = text
    for o, b in zip(at, changed):
        data[o] = b


def fix_cabinets(data, cf, epoch):
    """The modification time of every file in every cabinet stream."""
    stamp = struct.pack("<HH", *dos_date_time(epoch))
    for entry in cf.streams():
        at = cf.stream_offsets(entry)
        head = bytes(data[o] for o in at[:36])
        if head[:4] != b"MSCF":
            continue
        position = struct.unpack_from("<I", head, 16)[0]  # the first CFFILE
        for _ in range(struct.unpack_from("<H", head, 28)[0]):
            for k in range(4):  # its date and time, after size, offset and folder
                data[at[position + 10 + k]] = stamp[k]
            position += 16
            while data[at[position]] != 0:  # its name
                position += 1
            position += 1


def remove_older_first(msi):
    """A major upgrade removes the older product before it installs anything
    (after InstallValidate, as WiX's default schedule does; wixl ignores the
    schedule and removes it last). The registry components then need not be
    the same in both: their GUIDs follow their rows."""
    subprocess.run(["msibuild", msi, "-q",
                    "UPDATE InstallExecuteSequence SET Sequence=1450 WHERE Action='RemoveExistingProducts'"],
                   check=True)


def main(msi, texts_path, epoch_text):
    epoch = int(epoch_text)
    with open(texts_path, encoding="utf-8") as f:
        texts = json.load(f)
    if texts:
        put_texts(msi, texts)
    remove_older_first(msi)
    with open(msi, "rb") as f:
        data = bytearray(f.read())
    cf = CompoundFile(bytes(data))
    fix_cabinets(data, cf, epoch)
    fix_summary(data, cf, epoch, "00000000-0000-0000-0000-000000000000")
    code = str(uuid.UUID(bytes=hashlib.sha256(data).digest()[:16], version=4)).upper()
    fix_summary(data, cf, epoch, code)
    with open(msi, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
