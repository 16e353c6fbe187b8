#!/usr/bin/python3
"""An index walker written from the file layout alone, sharing no code with the
engine: prints one line per entry, "recno<TAB>key-hex", in index order."""
import struct
import sys


def walk(path):
    data = open(path, "rb").read()
    _type, _version, root, _free, item, key, _dec, maxk, _half = struct.unpack_from("<HHIIHHHHH", data, 0)
    assert item == key + 8
    out = []

    def page(off, depth):
        assert depth < 40 and off % 1024 == 0 and off + 1024 <= len(data)
        n = struct.unpack_from("<H", data, off)[0]
        assert n <= maxk
        offs = struct.unpack_from("<%dH" % (n + 1), data, off + 2)
        for i in range(n + 1):
            child, recno = struct.unpack_from("<II", data, off + offs[i])
            if child:
                page(child, depth + 1)
            if i < n:
                out.append((recno, data[off + offs[i] + 8: off + offs[i] + 8 + key]))

    page(root, 0)
    return out


for recno, k in walk(sys.argv[1]):
    print("%d\t%s" % (recno, k.hex()))
