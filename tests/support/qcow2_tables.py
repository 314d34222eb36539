"""The L1 and L2 entries of a qcow2 image, read and patched in place, for tests that build damaged
images from sound ones. Read straight from the file's own header, not through the program."""
import struct

# Where an L1 or L2 entry keeps its cluster's offset, and the flag of a cluster counted once.
OFFSET_MASK = 0x00FFFFFFFFFFFE00
COPIED = 1 << 63


class Tables:
    def __init__(self, f):
        self.f = f
        f.seek(20)
        self.bits, = struct.unpack(">I", f.read(4))
        f.seek(40)
        self.l1, = struct.unpack(">Q", f.read(8))
        self.l2_bits = self.bits - 3

    def entry(self, at):
        self.f.seek(at)
        return struct.unpack(">Q", self.f.read(8))[0]

    def l1_entry_at(self, v):
        """Where the L1 entry of the guest offset v stands in the file."""
        return self.l1 + (v >> (self.bits + self.l2_bits)) * 8

    def l2_entry_at(self, v):
        """Where the L2 entry of the guest offset v stands (its L2 table must exist)."""
        table = self.entry(self.l1_entry_at(v)) & OFFSET_MASK
        return table + ((v >> self.bits) & ((1 << self.l2_bits) - 1)) * 8

    def cluster_of(self, v):
        """The cluster holding the guest offset v."""
        return self.entry(self.l2_entry_at(v)) & OFFSET_MASK

    def point(self, at, cluster):
        """Makes the entry at `at` name `cluster`, counted once."""
        self.f.seek(at)
        self.f.write(struct.pack(">Q", cluster | COPIED))
