"""Settles what lld writes into a PE file that zig's linker driver gives no
option for:

- the link time, set to 0 as GNU ld's --no-insert-timestamp does, so that
  linking the same objects twice gives the same bytes. It lies in the COFF
  file header and in each debug directory entry; the export directory's is
  already 0.
- the PDB's name in the CodeView entry, cut to the file name alone, as
  lld's /pdbaltpath:%_PDB% would: lld writes the output path the link was
  given (bin/lumboExt.pdb), and debuggers look for the file name beside the
  DLL anyway. The PDB is matched by its GUID and age, which stay.

usage: settle_link_output.py FILE.dll|FILE.exe
"""
import struct
import sys


CODEVIEW = 2


def shorten_pdb_name(image, start, end):
    terminator = image.index(b"\0", start, end)
    name = bytes(image[start:terminator]).replace(b"\\", b"/").rsplit(b"/", 1)[-1]
    image[start:terminator] = name + b"\0" * (terminator - start - len(name))


def settle(path):
    with open(path, "r+b") as pe:
        image = bytearray(pe.read())
        if image[:2] != b"MZ":
            sys.exit(f"{path}: not a PE file")
        header = struct.unpack_from("<I", image, 0x3C)[0]
        if image[header:header + 4] != b"PE\0\0":
            sys.exit(f"{path}: not a PE file")
        coff = header + 4
        sections, optional_size = struct.unpack_from("<H", image, coff + 2)[0], struct.unpack_from("<H", image, coff + 16)[0]
        struct.pack_into("<I", image, coff + 4, 0)
        optional = coff + 20
        directories = optional + (112 if struct.unpack_from("<H", image, optional)[0] == 0x20B else 96)
        debug_rva, debug_size = struct.unpack_from("<II", image, directories + 6 * 8)
        table = optional + optional_size
        for index in range(sections):
            entry = table + index * 40
            size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", image, entry + 8)
            if debug_size and rva <= debug_rva < rva + max(size, raw_size):
                start = raw_offset + debug_rva - rva
                for offset in range(start, start + debug_size, 28):
                    struct.pack_into("<I", image, offset + 4, 0)
                    kind, data_size, _, data_offset = struct.unpack_from("<IIII", image, offset + 12)
                    if kind == CODEVIEW and image[data_offset:data_offset + 4] == b"RSDS":
                        shorten_pdb_name(image, data_offset + 24, data_offset + data_size)
        pe.seek(0)
        pe.write(image)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    settle(sys.argv[1])
