#!/usr/bin/env python3
"""An independent FATX reader and fixture writer for the tests.

Works on a raw disk file (qemu-img converts between it and qcow2). Written from the FATX byte
layout alone; it shares nothing with the program's own code.

  fatx_peer.py check RAW OFFSET SIZE          verify the volume; print header and tree
  fatx_peer.py ls RAW OFFSET SIZE PATH        every record of a directory, deleted ones too
  fatx_peer.py cat RAW OFFSET SIZE PATH OUT   copy a file out
  fatx_peer.py mkfs RAW OFFSET SIZE [SPC]     format (SPC sectors of 512 bytes per cluster)
  fatx_peer.py mkdir RAW OFFSET SIZE PATH [CLUSTERS]   a directory of CLUSTERS clusters
  fatx_peer.py put RAW OFFSET SIZE PATH HOSTFILE [--fragment]
                                              --fragment leaves a free cluster between clusters
  fatx_peer.py many RAW OFFSET SIZE DIR COUNT files f1.txt .. fCOUNT.txt holding "file N\n"
  fatx_peer.py first RAW OFFSET SIZE PATH     the first cluster of a file or directory
  fatx_peer.py fat RAW OFFSET SIZE N [VALUE]  print FAT entry N, or set it (to damage a volume)
Numbers may be written in hex (0x...). Errors go to stderr with exit status 1.
"""
import struct
import sys

HEADER = 4096
RECORD = 64


class Volume:
    def __init__(self, path, offset, size, write=False):
        self.f = open(path, "r+b" if write else "rb")
        self.offset = offset
        self.size = size
        self.f.seek(offset)
        head = self.f.read(16)
        if len(head) < 16 or head[:4] != b"FATX":
            raise SystemExit("no FATX volume at 0x%X" % offset)
        self.volume_id, self.spc = struct.unpack_from("<II", head, 4)
        self.copies, self.reserved = struct.unpack_from("<HH", head, 12)
        self.cluster = self.spc * 512
        self.entries = size // self.cluster + 1
        self.width = 2 if self.entries <= 65519 else 4
        self.fat_size = (self.entries * self.width + 4095) // 4096 * 4096
        self.total = (size - self.fat_size - HEADER) // self.cluster + 1
        self.data = offset + HEADER + self.fat_size
        self.f.seek(offset + HEADER)
        self.fat = bytearray(self.f.read(self.fat_size))
        self.end = 0xFFFF if self.width == 2 else 0xFFFFFFFF

    def all_entries(self):
        """Every FAT entry as one list (far quicker than entry() in a loop)."""
        count = len(self.fat) // self.width
        return list(struct.unpack_from("<%d%s" % (count, "H" if self.width == 2 else "I"), self.fat))

    def entry(self, n):
        fmt = "<H" if self.width == 2 else "<I"
        return struct.unpack_from(fmt, self.fat, n * self.width)[0]

    def set_entry(self, n, value):
        fmt = "<H" if self.width == 2 else "<I"
        struct.pack_into(fmt, self.fat, n * self.width, value)

    def is_end(self, value):
        return value >= (0xFFF0 if self.width == 2 else 0xFFFFFFF0)

    def chain(self, first, errors, what):
        out = []
        seen = set()
        n = first
        while True:
            if n < 1 or n >= self.total:
                errors.append("%s: cluster %d outside 1..%d" % (what, n, self.total - 1))
                break
            if n in seen:
                errors.append("%s: chain loops at %d" % (what, n))
                break
            seen.add(n)
            out.append(n)
            value = self.entry(n)
            if value == 0:
                errors.append("%s: chain runs into free cluster %d" % (what, n))
                break
            if self.is_end(value):
                break
            n = value
        return out

    def read_cluster(self, n):
        self.f.seek(self.data + (n - 1) * self.cluster)
        return self.f.read(self.cluster)

    def write_cluster(self, n, data):
        self.f.seek(self.data + (n - 1) * self.cluster)
        self.f.write(data)

    def records(self, first, errors, what):
        """(state, name, attributes, first cluster, size, cluster, slot) of every record."""
        out = []
        for n in self.chain(first, errors, what):
            block = self.read_cluster(n)
            for slot in range(0, self.cluster, RECORD):
                rec = block[slot:slot + RECORD]
                length = rec[0]
                if length in (0x00, 0xFF):
                    continue
                attributes = rec[1]
                cluster, size = struct.unpack_from("<II", rec, 44)
                if length == 0xE5:
                    name = rec[2:44].split(b"\xff")[0].decode("latin-1")
                    out.append(("deleted", name, attributes, cluster, size, n, slot))
                elif 1 <= length <= 42:
                    out.append(("live", rec[2:2 + length].decode("latin-1"), attributes, cluster, size, n, slot))
                else:
                    errors.append("%s: record with length byte 0x%02X" % (what, length))
        return out

    def lookup(self, path):
        """(attributes, first cluster, size, parent cluster) of a path, the root as cluster 1."""
        current = (0x10, 1, 0, 0)
        for name in [p for p in path.replace("\\", "/").split("/") if p]:
            found = None
            for state, rname, attributes, cluster, size, _, _ in self.records(current[1], [], path):
                if state == "live" and rname.lower() == name.lower():
                    found = (attributes, cluster, size, current[1])
                    break
            if found is None:
                raise SystemExit("%s: not found" % path)
            current = found
        return current

    def flush_fat(self):
        self.f.seek(self.offset + HEADER)
        self.f.write(self.fat)

    def allocate(self, count, gap=False):
        out = []
        n = 2
        while len(out) < count:
            if n >= self.total:
                raise SystemExit("volume full")
            if self.entry(n) == 0 and not (gap and out and n == out[-1] + 1):
                out.append(n)
            n += 1
        for a, b in zip(out, out[1:]):
            self.set_entry(a, b)
        self.set_entry(out[-1], self.end)
        return out

    def add_record(self, parent, name, attributes, first, size):
        """Into the first free slot of any cluster of the directory."""
        for n in self.chain(parent, [], name):
            block = bytearray(self.read_cluster(n))
            for slot in range(0, self.cluster, RECORD):
                if block[slot] in (0x00, 0xFF, 0xE5):
                    rec = bytearray(b"\xff" * RECORD)
                    rec[0] = len(name)
                    rec[1] = attributes
                    rec[2:2 + len(name)] = name.encode("latin-1")
                    struct.pack_into("<IIHHHHHH", rec, 44, first, size, 0x6000, 0x5A21, 0x6000, 0x5A21,
                                     0x6000, 0x5A21)
                    block[slot:slot + RECORD] = rec
                    self.write_cluster(n, bytes(block))
                    return
        raise SystemExit("directory full")

    def put(self, path, data, gap=False):
        parent, name = split(path)
        count = max(1, (len(data) + self.cluster - 1) // self.cluster)
        clusters = self.allocate(count, gap)
        for i, n in enumerate(clusters):
            piece = data[i * self.cluster:(i + 1) * self.cluster]
            self.write_cluster(n, piece + b"\0" * (self.cluster - len(piece)))
        self.add_record(self.lookup(parent)[1], name, 0x20, clusters[0], len(data))


def number(text):
    return int(text, 0)


def split(path):
    parts = [p for p in path.replace("\\", "/").split("/") if p]
    return "/".join(parts[:-1]), parts[-1]


def check(vol):
    errors = []
    print("volume id=0x%08X spc=%d copies=%d" % (vol.volume_id, vol.spc, vol.copies))
    print("fat entries=%d width=%d size=%d total=%d" % (vol.entries, vol.width * 8, vol.fat_size, vol.total))
    media = 0xFFF8 if vol.width == 2 else 0xFFFFFFF8
    if vol.entry(0) != media:
        errors.append("FAT[0] is 0x%X" % vol.entry(0))
    if not vol.is_end(vol.entry(1)):
        errors.append("FAT[1] (root) is 0x%X" % vol.entry(1))
    owner = {}

    def claim(clusters, what):
        for n in clusters:
            if n in owner:
                errors.append("cluster %d used by %s and %s" % (n, owner[n], what))
            owner[n] = what

    lines = []
    root_chain = vol.chain(1, errors, "/")
    claim(root_chain, "/")
    pending = [("", 1)]
    while pending:
        path, cluster = pending.pop()
        for state, name, attributes, first, size, _, _ in vol.records(cluster, errors, path or "/"):
            full = path + "/" + name
            if state == "deleted":
                lines.append("deleted %s" % full)
                continue
            if attributes & 0x10:
                lines.append("d %s" % full)
                chain = vol.chain(first, errors, full)
                claim(chain, full)
                pending.append((full, first))
            else:
                lines.append("f %s %d" % (full, size))
                chain = vol.chain(first, errors, full)
                claim(chain, full)
                want = max(1, (size + vol.cluster - 1) // vol.cluster)
                if len(chain) != want:
                    errors.append("%s: %d clusters for %d bytes" % (full, len(chain), size))
    fat = vol.all_entries()
    for n in range(2, vol.entries):
        if fat[n] == 0:
            continue
        if n >= vol.total:
            errors.append("FAT entry %d beyond the data area is in use" % n)
        elif n not in owner:
            errors.append("cluster %d is allocated but belongs to nothing" % n)
    for line in sorted(lines):
        print(line)
    print("free clusters=%d" % fat[2:vol.total].count(0))
    for e in errors:
        print("ERROR " + e)
    return 1 if errors else 0


def main(argv):
    if len(argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    cmd, raw, offset, size = argv[1], argv[2], number(argv[3]), number(argv[4])
    rest = argv[5:]
    if cmd == "mkfs":
        spc = number(rest[0]) if rest else 32
        cluster = spc * 512
        entries = size // cluster + 1
        width = 2 if entries <= 65519 else 4
        fat_size = (entries * width + 4095) // 4096 * 4096
        with open(raw, "r+b") as f:
            f.seek(offset)
            f.write(b"FATX" + struct.pack("<IIHH", 0x12345678, spc, 1, 0) + b"\xff" * (HEADER - 16))
            fat = bytearray(fat_size)
            if width == 2:
                struct.pack_into("<HH", fat, 0, 0xFFF8, 0xFFFF)
            else:
                struct.pack_into("<II", fat, 0, 0xFFFFFFF8, 0xFFFFFFFF)
            f.write(fat)
            f.write(b"\xff" * cluster)
        return 0
    vol = Volume(raw, offset, size, write=cmd in ("mkdir", "put", "many", "fat"))
    if cmd == "check":
        return check(vol)
    if cmd == "ls":
        attributes, first, _, _ = vol.lookup(rest[0])
        for state, name, attributes, cluster, size, _, _ in vol.records(first, [], rest[0]):
            kind = "d" if attributes & 0x10 else "f"
            print("%s %s %s %d %d" % (state, kind, name, cluster, size))
        return 0
    if cmd == "cat":
        attributes, first, size, _ = vol.lookup(rest[0])
        errors = []
        data = b"".join(vol.read_cluster(n) for n in vol.chain(first, errors, rest[0]))[:size]
        with open(rest[1], "wb") as out:
            out.write(data)
        return 1 if errors or len(data) != size else 0
    if cmd == "mkdir":
        parent, name = split(rest[0])
        count = number(rest[1]) if len(rest) > 1 else 1
        clusters = vol.allocate(count)
        for n in clusters:
            vol.write_cluster(n, b"\xff" * vol.cluster)
        vol.add_record(vol.lookup(parent)[1], name, 0x10, clusters[0], 0)
        vol.flush_fat()
        return 0
    if cmd == "put":
        with open(rest[1], "rb") as host:
            vol.put(rest[0], host.read(), gap="--fragment" in rest)
        vol.flush_fat()
        return 0
    if cmd == "first":
        print(vol.lookup(rest[0])[1])
        return 0
    if cmd == "fat":
        n = number(rest[0])
        if len(rest) > 1:
            vol.set_entry(n, number(rest[1]))
            vol.flush_fat()
        else:
            print(vol.entry(n))
        return 0
    if cmd == "many":
        for i in range(1, number(rest[1]) + 1):
            vol.put("%s/f%d.txt" % (rest[0], i), b"file %d\n" % i)
        vol.flush_fat()
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
