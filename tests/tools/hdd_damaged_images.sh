#!/usr/bin/env bash
# Damaged console hard-disk images, made with qemu-img and the independent FATX writer
# (tests/support/fatx_peer.py), are never made worse: a write that would damage them further is
# refused with a line saying why, and the image file stays as it was, byte for byte. qemu-img check
# (and the independent FATX reader) find no more errors after than before. Writes that touch no
# damage still work.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
hddtool="$QOR_TOOLS_DIR/hddtool"
peer="$QOR_SOURCE_DIR/tests/support/fatx_peer.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/qor-hdd-damaged-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
log="$work/log"

fail() { echo "FAIL: $*"; [ -f "$log" ] && tail -n 20 "$log"; exit 1; }
hdd() { "$hddtool" "$@" 2>>"$log"; }
# What qemu-img check finds: "ERRORS LEAKS", or its refusal when it cannot open the image.
qemu_findings() {
  local out e l
  out="$(qemu-img check "$1" 2>&1)" || true
  if grep -q "^qemu-img: Could not open" <<<"$out"; then
    grep "^qemu-img: Could not open" <<<"$out"
    return
  fi
  e=$(sed -n 's/^\([0-9]*\) errors were found.*/\1/p' <<<"$out")
  l=$(sed -n 's/^\([0-9]*\) leaked clusters were found.*/\1/p' <<<"$out")
  echo "${e:-0} ${l:-0}"
}
# A write that must be refused: hddtool fails, saying WHY, and the image file is unchanged (its
# size, and its first 64 MiB, which hold everything the fixtures wrote: the rest is a hole).
refused() {  # WHY IMAGE hddtool-arguments...
  local why="$1" img="$2" size err
  shift 2
  size="$(stat -c %s "$img")"
  head -c $((64 << 20)) "$img" >before.head
  if err="$("$hddtool" "$@" 2>&1)"; then fail "accepted on $img: $*"; fi
  grep -q -- "$why" <<<"$err" || fail "refusal of '$*' does not say '$why': $err"
  if grep -q "out of memory" <<<"$err"; then fail "ran out of memory: $err"; fi
  [ "$(stat -c %s "$img")" = "$size" ] && cmp -s -n $((64 << 20)) before.head "$img" ||
    fail "the refused '$*' changed $img"
  rm -f before.head
}
seq 1 40000 >first.bin && truncate -s 100000 first.bin
seq 50000 90000 >second.bin && truncate -s 200000 second.bin
seq 100000 300000 >big.bin && truncate -s 1100000 big.bin
head -c 16384 /dev/zero >zeros.bin

# The partitions of every fixture (X: and E: formatted on an 8 GB disk), written and damaged by
# the independent writer in one run, with the errors the independent reader finds in E: then:
#   cut    /UDATA/first.bin, for a copy cut short below
#   into   /saves, its first cluster full of 256 files, runs on into the cluster of /F.bin
#          (zeros: free slots a new record would take)
#   freed  /UDATA/4d530004 with 20 saves, its cluster marked free in the FAT
#   loop   /full, its first cluster full, its chain leading back to itself
python3 - "$peer" <<'EOF' >>"$log" 2>&1 || fail "making the fixtures"
import contextlib, io, os, sys
sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import fatx_peer as peer
E = ["0xABE80000", "0x1312D6000"]
X = ["0x80000", "0x2EE00000"]

def run(*args, damaged=False):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        # A check of a damaged volume fails: that is what it is there to show.
        if peer.main(["fatx_peer.py", *args]) != 0 and not damaged:
            raise SystemExit("fatx_peer %s failed" % " ".join(args))
    return out.getvalue()

def first(raw, path):
    return run("first", raw, *E, path).strip()

def new_raw(raw):
    with open(raw, "wb") as f:
        f.truncate(8 << 30)
    run("mkfs", raw, *E)
    run("mkfs", raw, *X)

new_raw("cut.raw")
run("mkdir", "cut.raw", *E, "/UDATA")
run("put", "cut.raw", *E, "/UDATA/first.bin", "first.bin")
new_raw("into.raw")
run("mkdir", "into.raw", *E, "/saves")
run("many", "into.raw", *E, "/saves", "256")
run("put", "into.raw", *E, "/F.bin", "zeros.bin")
run("fat", "into.raw", *E, first("into.raw", "/saves"), first("into.raw", "/F.bin"))
new_raw("freed.raw")
run("mkdir", "freed.raw", *E, "/UDATA")
run("mkdir", "freed.raw", *E, "/UDATA/4d530004")
run("many", "freed.raw", *E, "/UDATA/4d530004", "20")
run("fat", "freed.raw", *E, first("freed.raw", "/UDATA/4d530004"), "0")
new_raw("loop.raw")
run("mkdir", "loop.raw", *E, "/full")
run("many", "loop.raw", *E, "/full", "256")
run("fat", "loop.raw", *E, first("loop.raw", "/full"), first("loop.raw", "/full"))
new_raw("twice.raw")
run("mkdir", "twice.raw", *E, "/UDATA")
run("put", "twice.raw", *E, "/UDATA/h.txt", "first.bin")
new_raw("plain.raw")
run("put", "plain.raw", *X, "/first.bin", "first.bin")
run("put", "plain.raw", *E, "/first.bin", "first.bin")
for name in ("into", "freed", "loop", "twice"):
    with open(name + ".peer", "w") as f:
        f.writelines(line + "\n" for line in run("check", name + ".raw", *E, damaged=True).splitlines() if line.startswith("ERROR"))
EOF
for name in cut into freed loop twice plain; do
  qemu-img convert -f raw -O qcow2 "$name.raw" "$name.qcow2"
  rm -f "$name.raw"
done
[ -s into.peer ] && [ -s freed.peer ] && [ -s loop.peer ] || fail "the independent reader sees no damage"

# --- A copy cut short: the image file lacks its last cluster, which a table still names -------
# The next cluster the file grows by would be that one, shared with the file cut off there.
truncate -s $(($(stat -c %s cut.qcow2) - 65536)) cut.qcow2
qemu_before="$(qemu_findings cut.qcow2)"
[ "$qemu_before" = "1 0" ] || fail "the cut image: qemu-img check finds '$qemu_before'"
hdd get cut.qcow2 E: /UDATA/first.bin first.before || fail "reading the cut image"
refused "past the end of the file" cut.qcow2 put cut.qcow2 X: second.bin /second.bin
refused "past the end of the file" cut.qcow2 mkdir cut.qcow2 E: /UDATA/new
[ "$(qemu_findings cut.qcow2)" = "$qemu_before" ] || fail "the cut image: qemu-img check after: $(qemu_findings cut.qcow2)"
hdd get cut.qcow2 E: /UDATA/first.bin first.after && cmp -s first.before first.after || fail "first.bin changed"
hdd ls cut.qcow2 E: /UDATA >ls.txt && grep -q " first.bin$" ls.txt || fail "the cut image is not listed"

# --- A refcount table the header claims at 1 TiB (a sparse file of that size) ----------------
qemu-img create -q -f qcow2 huge.qcow2 8G
python3 - <<'EOF'
import struct
with open("huge.qcow2", "r+b") as f:
    f.seek(0x10000)
    entry = f.read(8)
    f.seek(0x1000000)
    f.write(entry)
    f.seek(48)
    f.write(struct.pack(">QI", 0x1000000, 16 << 20))
EOF
truncate -s $((0x1000000 + (1 << 40))) huge.qcow2
qemu_before="$(qemu_findings huge.qcow2)"
grep -q "Reference count table too large" <<<"$qemu_before" || fail "qemu-img opens the 1 TiB table: $qemu_before"
refused "refcount table too large" huge.qcow2 put huge.qcow2 E: first.bin /first.bin
[ "$(qemu_findings huge.qcow2)" = "$qemu_before" ] || fail "the 1 TiB table: qemu-img check after"

# --- A folder whose cluster chain runs on into a file's cluster -------------------------------
[ "$(qemu_findings into.qcow2)" = "0 0" ] || fail "the crossed image: qemu-img check finds $(qemu_findings into.qcow2)"
refused "'/F.bin'" into.qcow2 put into.qcow2 E: second.bin /saves/second.bin
refused "'/F.bin'" into.qcow2 mkdir into.qcow2 E: /saves/new
# Elsewhere the partition is still written.
hdd put into.qcow2 E: second.bin /second.bin || fail "a write beside the damage"
[ "$(qemu_findings into.qcow2)" = "0 0" ] || fail "the crossed image: qemu-img check after"
hdd get into.qcow2 E: /F.bin got.bin && cmp -s got.bin zeros.bin || fail "F.bin changed"

# --- A folder of 20 saves whose cluster the FAT calls free ------------------------------------
qemu_before="$(qemu_findings freed.qcow2)"
refused "'/UDATA/4d530004'" freed.qcow2 put freed.qcow2 E: second.bin /second.bin
refused "'/UDATA/4d530004'" freed.qcow2 mkdir freed.qcow2 E: /UDATA/new
[ "$(qemu_findings freed.qcow2)" = "$qemu_before" ] || fail "the freed image: qemu-img check after"
[ "$(hdd ls freed.qcow2 E: /UDATA/4d530004 | wc -l)" -eq 20 ] || fail "the 20 saves are not all there"

# --- A full folder that cannot grow (its chain loops back): a 1.1 MB import is refused before
# any of it is written.
qemu_before="$(qemu_findings loop.qcow2)"
refused "'/full' does not end" loop.qcow2 put loop.qcow2 E: big.bin /full/big.bin
[ "$(qemu_findings loop.qcow2)" = "$qemu_before" ] || fail "the looping image: qemu-img check after"

# --- A cluster two L2 entries name: an unused entry of X: names the cluster holding E:'s root ---
# A file put into X: would land on E:'s root folder, and E:'s UDATA would be gone, while qemu-img
# check counts the same single error before and after.
python3 - "$peer" <<'PY' || fail "patching twice.qcow2"
import os, sys
sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
sys.path.insert(0, os.path.dirname(sys.argv[1]))
from qcow2_tables import Tables
with open("twice.qcow2", "r+b") as f:
    t = Tables(f)
    root = 0xABE80000 + 4096 + 1253376  # E:'s root folder: after its header and its FAT
    cluster = t.cluster_of(root)
    unused = t.l2_entry_at(0x100000)    # inside X:, where nothing is written yet
    assert cluster != 0 and t.entry(unused) == 0
    t.point(unused, cluster)
PY
qemu_before="$(qemu_findings twice.qcow2)"
[ "$qemu_before" = "1 0" ] || fail "the image naming a cluster twice: qemu-img check finds '$qemu_before'"
qemu_says="$(qemu-img check twice.qcow2 2>&1)" || true
grep -q "^ERROR cluster [0-9]* refcount=1 reference=2$" <<<"$qemu_says" || fail "qemu-img check sees no shared cluster: $qemu_says"
refused "named twice" twice.qcow2 put twice.qcow2 X: big.bin /big.bin
refused "named twice" twice.qcow2 mkdir twice.qcow2 E: /UDATA/new
[ "$(qemu_findings twice.qcow2)" = "$qemu_before" ] || fail "the image naming a cluster twice: qemu-img check after"
hdd get twice.qcow2 E: /UDATA/h.txt h.after && cmp -s first.bin h.after || fail "E:/UDATA/h.txt is not whole"

# --- A table that is also a data cluster: two images made by hddtool create, one 8-byte edit each --
#   fat  L1[3] (Z:, 1.5 to 2 GiB, nothing written there yet) names as its L2 table the last
#        cluster wholly inside E:'s FAT: a file put into Z: would write its L2 entries into E:'s
#        free FAT entries
#   l2   the L2 entry of C:'s second cluster (the end of its FAT, its root folder) names E:'s L2
#        table: a file put into E: would write L2 entries over what C: reads there
# qemu-img check counts the cluster once too often before and after ("refcount=1 reference=2"),
# so the count never shows the damage. The offsets come from the image's own tables.
hdd create fat.qcow2 || fail "hddtool create"
cp fat.qcow2 l2.qcow2
python3 - "$peer" >table_uses.txt <<'PY' || fail "patching fat.qcow2 and l2.qcow2"
import os, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(sys.argv[1]))
from qcow2_tables import Tables, OFFSET_MASK
C, E, E_FAT = 0x8CA80000, 0xABE80000, 4096 + 1253376  # E:'s header and FAT, before its root
def patch(name, how):
    with open(name, "r+b") as f:
        t = Tables(f)
        at, value = how(t)
        t.point(at, value)
        print("%s: 0x%X = 0x%X" % (name, at, value))
def fat(t):
    at = t.l1_entry_at(0x60000000)  # inside Z:
    assert t.entry(at) == 0
    last = E + (E_FAT >> t.bits << t.bits) - (1 << t.bits)  # the last cluster that holds E:'s FAT alone
    return at, t.cluster_of(last)
def l2(t):
    at = t.l2_entry_at(C + (1 << t.bits))
    assert t.entry(at) != 0
    return at, t.entry(t.l1_entry_at(E)) & OFFSET_MASK
patch("fat.qcow2", fat)
patch("l2.qcow2", l2)
PY
head -c 40000000 /dev/zero | tr '\0' '\132' >z40.bin
head -c 300000 /dev/zero | tr '\0' '\105' >e300.bin
# What the independent reader finds in the partition the write would damage: its check (tree,
# free clusters, errors) and its FAT as it reads it.
peer_view() {  # RAW OFFSET SIZE
  python3 - "$peer" "$@" <<'PY'
import contextlib, hashlib, io, os, sys
sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import fatx_peer as peer
raw, offset, size = sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4], 0)
out = io.StringIO()
with contextlib.redirect_stdout(out):
    peer.main(["fatx_peer.py", "check", raw, hex(offset), hex(size)])
print(out.getvalue(), end="")
print("FAT sha1 %s" % hashlib.sha1(bytes(peer.Volume(raw, offset, size).fat)).hexdigest())
PY
}
for case in "fat Z: z40.bin /z40.bin E: 0xABE80000 0x1312D6000" "l2 E: e300.bin /e300.bin C: 0x8CA80000 0x1F400000"; do
  read -r name part file target other offset psize <<<"$case"
  img="$name.qcow2"
  qemu_says="$(qemu-img check "$img" 2>&1)" || true
  grep -q "^ERROR cluster [0-9]* refcount=1 reference=2$" <<<"$qemu_says" || fail "qemu-img check sees no shared cluster in $img: $qemu_says"
  cluster="$(sed -n 's/^ERROR cluster \([0-9]*\) refcount=1 reference=2$/\1/p' <<<"$qemu_says")"
  qemu_before="$(qemu_findings "$img")"
  qemu-img convert -O raw "$img" before.raw
  peer_view before.raw "$offset" "$psize" >"$name.peer.before" || fail "the independent reader cannot read $other in $img"
  rm -f before.raw
  # The line names the cluster as qemu-img check does, and both its uses.
  refused "(cluster $cluster in qemu-img check) named both as active L2 table and as data cluster" \
    "$img" put "$img" "$part" "$file" "$target"
  [ "$(qemu_findings "$img")" = "$qemu_before" ] || fail "$img: qemu-img check after: $(qemu_findings "$img")"
  qemu-img convert -O raw "$img" after.raw
  peer_view after.raw "$offset" "$psize" >"$name.peer.after" || fail "the independent reader cannot read $other in $img after"
  rm -f after.raw
  cmp -s "$name.peer.before" "$name.peer.after" ||
    fail "$other changed for the independent reader: $(diff "$name.peer.before" "$name.peer.after" | head -n 5)"
  # Its files are still read.
  hdd ls "$img" "$other" / >/dev/null || fail "$other of $img is not listed"
done

# --- Headers qemu refuses to open: refused here too, or opened read-only, naming the same fault --
#   an L1 table too small for the virtual size   "L1 table is too small"
#   a virtual size of 2^62                       "Image is too big"
#   a header_length of 0xFFFFFFF0                "qcow2 header exceeds cluster size"
#   an L1 table of 4 Mi + 1 entries              "Active L1 table too large"
for fault in "36 >I 5 L1 table is too small|L1 table too small for its virtual size" \
             "36 >I $(((32 << 20) / 8 + 1)) Active L1 table too large|active L1 table is too large" \
             "24 >Q $((1 << 62)) Image is too big|image is too big" \
             "100 >I $((0xFFFFFFF0)) qcow2 header exceeds cluster size|header exceeds its cluster"; do
  IFS=' ' read -r offset format value said <<<"$fault"
  qemu_says="${said%%|*}" ours="${said#*|}"
  cp plain.qcow2 refused.qcow2
  python3 -c "import struct, sys
with open('refused.qcow2', 'r+b') as f:
    f.seek(int(sys.argv[1])); f.write(struct.pack(sys.argv[2], int(sys.argv[3])))" "$offset" "$format" "$value"
  qemu_before="$(qemu_findings refused.qcow2)"
  grep -q ": $qemu_says$" <<<"$qemu_before" || fail "qemu-img check of the image with $ours: $qemu_before"
  refused "$ours" refused.qcow2 put refused.qcow2 X: second.bin /second.bin
  refused "$ours" refused.qcow2 mkdir refused.qcow2 X: /new
  [ "$(qemu_findings refused.qcow2)" = "$qemu_before" ] || fail "the image with $ours: qemu-img check after"
done

# The independent reader finds the same damage as before in every partition written to.
for name in into freed loop twice; do qemu-img convert -O raw "$name.qcow2" "$name.raw"; done
python3 - "$peer" <<'EOF' || fail "the independent reader finds more damage after the writes"
import contextlib, io, os, sys
sys.dont_write_bytecode = True  # nothing of the run lands in the source tree
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import fatx_peer as peer
worse = False
for name in ("into", "freed", "loop", "twice"):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        peer.main(["fatx_peer.py", "check", name + ".raw", "0xABE80000", "0x1312D6000"])
    after = [line for line in out.getvalue().splitlines() if line.startswith("ERROR")]
    before = open(name + ".peer").read().splitlines()
    if after != before:
        new = [line for line in after if line not in before]
        print("%s: %d errors before, %d after: %s" % (name, len(before), len(after), new[:5]))
        worse = True
# E:'s folder is whole where X: names its cluster.
with contextlib.redirect_stdout(io.StringIO()):
    peer.main(["fatx_peer.py", "cat", "twice.raw", "0xABE80000", "0x1312D6000", "/UDATA/h.txt", "h.peer"])
if open("h.peer", "rb").read() != open("first.bin", "rb").read():
    print("twice: E:/UDATA/h.txt differs for the independent reader")
    worse = True
sys.exit(1 if worse else 0)
EOF

echo "damaged hard-disk images: ok"
