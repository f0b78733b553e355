#!/usr/bin/env python3
"""Packs the Windows 11 sparse package (win11\\ of the zip) as an MSIX, the
same bytes on every build, or checks one.

  pack_msix.py pack EPOCH OUTPUT.msix FOLDER
      Every file of FOLDER but README.txt (the installer team's text), then
      AppxBlockMap.xml (the SHA-256 of each 64 KiB block of each file) and
      [Content_Types].xml, in the order Microsoft's packer writes them. The
      files are stored, not deflated: the block map then gives no block
      sizes. Entries are stamped with EPOCH. Unsigned: scripts/sign.sh signs
      it (osslsigncode adds AppxSignature.p7x).
  pack_msix.py stamp EPOCH PACKAGE.msix
      Stamps the signature entry osslsigncode added (with the wall clock)
      with EPOCH, in its local header and in the central directory, so that
      a signed package is the same on every build. The signature covers
      neither.
  pack_msix.py check PACKAGE.msix
      Re-reads every block of every file against the block map, and each
      file's header size and length; fails on any difference, on a file the
      map lacks or a file of the map the package lacks.
"""
import base64
import hashlib
import os
import struct
import sys
import time
import zipfile
from xml.etree import ElementTree
from xml.sax.saxutils import quoteattr

BLOCK = 65536
BLOCKMAP_NS = "http://schemas.microsoft.com/appx/2010/blockmap"
SHA256 = "http://www.w3.org/2001/04/xmlenc#sha256"
# The package's own parts, which the block map does not list.
FOOTPRINT = {"AppxBlockMap.xml", "[Content_Types].xml", "AppxSignature.p7x", "AppxMetadata/CodeIntegrity.cat"}
CONTENT_TYPES = {"png": "image/png", "xml": "application/xml", "txt": "text/plain", "dll": "application/x-msdownload"}


def block_hashes(data):
    return [base64.b64encode(hashlib.sha256(data[i:i + BLOCK]).digest()).decode("ascii")
            for i in range(0, len(data), BLOCK)] or []


def entry(name, epoch):
    info = zipfile.ZipInfo(name, time.gmtime(max(epoch, 315532800))[:6])  # zip times begin in 1980
    info.compress_type = zipfile.ZIP_STORED
    info.create_system = 0
    info.external_attr = 0
    return info


def pack(epoch_text, output, folder):
    epoch = int(epoch_text)
    names = []
    for root, _, files in os.walk(folder):
        for f in files:
            name = os.path.relpath(os.path.join(root, f), folder).replace(os.sep, "/")
            if name != "README.txt":
                names.append(name)
    if "AppxManifest.xml" not in names:
        sys.exit("pack_msix: %s has no AppxManifest.xml" % folder)
    # The payload, then the manifest, then the footprint files.
    names = sorted(n for n in names if n != "AppxManifest.xml") + ["AppxManifest.xml"]
    blockmap = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>',
                '<BlockMap xmlns="%s" HashMethod="%s">' % (BLOCKMAP_NS, SHA256)]
    extensions = set()
    with zipfile.ZipFile(output + ".part", "w") as package:
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            info = entry(name, epoch)
            package.writestr(info, data)
            header = 30 + len(info.filename.encode("utf-8")) + len(info.extra)
            blockmap.append('<File Name=%s Size="%d" LfhSize="%d">' % (
                quoteattr(name.replace("/", "\\")), len(data), header))
            blockmap += ['<Block Hash="%s"/>' % h for h in block_hashes(data)]
            blockmap.append("</File>")
            if name != "AppxManifest.xml":
                extensions.add(name.rsplit(".", 1)[-1].lower())
        blockmap.append("</BlockMap>")
        package.writestr(entry("AppxBlockMap.xml", epoch), "\r\n".join(blockmap).encode("utf-8"))
        types = ['<?xml version="1.0" encoding="UTF-8"?>',
                 '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">']
        types += ['<Default Extension=%s ContentType=%s/>' % (
            quoteattr(e), quoteattr(CONTENT_TYPES.get(e, "application/octet-stream"))) for e in sorted(extensions)]
        types += ['<Override PartName="/AppxManifest.xml" ContentType="application/vnd.ms-appx.manifest+xml"/>',
                  '<Override PartName="/AppxBlockMap.xml" ContentType="application/vnd.ms-appx.blockmap+xml"/>',
                  "</Types>"]
        package.writestr(entry("[Content_Types].xml", epoch), "\r\n".join(types).encode("utf-8"))
    os.replace(output + ".part", output)


def dos_stamp(epoch):
    t = time.gmtime(max(epoch, 315532800))
    return (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2), ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday


def stamp(epoch_text, path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    clock, date = dos_stamp(int(epoch_text))
    with zipfile.ZipFile(path) as package:
        names = {i.filename: i.header_offset for i in package.infolist()}
    if "AppxSignature.p7x" not in names:
        sys.exit("pack_msix: %s is not signed" % path)
    struct.pack_into("<HH", data, names["AppxSignature.p7x"] + 10, clock, date)
    record = data.find(b"PK\x01\x02")
    while record >= 0:
        length = struct.unpack_from("<H", data, record + 28)[0]
        if data[record + 46:record + 46 + length] == b"AppxSignature.p7x":
            struct.pack_into("<HH", data, record + 12, clock, date)
        record = data.find(b"PK\x01\x02", record + 4)
    with open(path, "wb") as f:
        f.write(data)


def check(path):
    problems = []
    with open(path, "rb") as f:
        raw = f.read()
    with zipfile.ZipFile(path) as package:
        infos = {i.filename: i for i in package.infolist()}
        root = ElementTree.fromstring(package.read("AppxBlockMap.xml"))
        if root.get("HashMethod") != SHA256:
            problems.append("hash method " + str(root.get("HashMethod")))
        listed = set()
        blocks = 0
        for file in root.findall("{%s}File" % BLOCKMAP_NS):
            name = file.get("Name").replace("\\", "/")
            listed.add(name)
            info = infos.get(name)
            if info is None:
                problems.append(name + ": in the block map, not in the package")
                continue
            # The local header as it lies in the package: its size, then the data.
            start = info.header_offset
            header = 30 + int.from_bytes(raw[start + 26:start + 28], "little") + \
                int.from_bytes(raw[start + 28:start + 30], "little")
            if header != int(file.get("LfhSize")):
                problems.append("%s: local header of %d bytes, block map says %s" % (name, header, file.get("LfhSize")))
            if info.compress_type != zipfile.ZIP_STORED:
                problems.append(name + ": compressed, but the block map gives no block sizes")
                continue
            data = raw[start + header:start + header + info.compress_size]
            if len(data) != int(file.get("Size")):
                problems.append("%s: %d bytes, block map says %s" % (name, len(data), file.get("Size")))
            wanted = [b.get("Hash") for b in file.findall("{%s}Block" % BLOCKMAP_NS)]
            found = block_hashes(data)
            blocks += len(found)
            for i, (w, h) in enumerate(zip(wanted, found)):
                if w != h:
                    problems.append("%s: block %d does not match its hash" % (name, i))
            if len(wanted) != len(found):
                problems.append("%s: %d blocks, block map lists %d" % (name, len(found), len(wanted)))
        for name in set(infos) - listed - FOOTPRINT:
            problems.append(name + ": in the package, not in the block map")
    for p in problems:
        print("  " + p)
    if not problems:
        print("%s: %d files, %d blocks match the block map" % (os.path.basename(path), len(listed), blocks))
    return not problems


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "pack":
        pack(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "stamp":
        stamp(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(0 if check(sys.argv[2]) else 1)
    else:
        sys.exit(__doc__)
