#!/usr/bin/env bash
# Console hard-disk images against independent peers: qemu-img for the container and an
# independent FATX reader and writer (tests/support/fatx_peer.py) for the partitions.
# Never pipe into "grep -q": it may exit before the writer is done, and under pipefail the
# writer's broken pipe (an unbuffered Python, qemu-img) would fail the test at random.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
hddtool="$QOR_TOOLS_DIR/hddtool"
qcowtool="$QOR_TOOLS_DIR/qcowtool"
peer="$QOR_SOURCE_DIR/tests/support/fatx_peer.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/qor-hdd-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
log="$work/log"

fail() { echo "FAIL: $*"; [ -f "$log" ] && tail -n 20 "$log"; exit 1; }
hdd() { "$hddtool" "$@" 2>>"$log"; }
qemu_clean() {
  local out rc=0
  out="$(qemu-img check "$1" 2>&1)" || rc=$?
  [ "$rc" -eq 0 ] && grep -q "No errors were found" <<<"$out" || fail "qemu-img check $1 (status $rc): $out"
}
# The console's partition table: letter, offset, size, FAT entries, FAT width.
rows=(
  "X 0x80000 0x2EE00000 48001 16"
  "Y 0x2EE80000 0x2EE00000 48001 16"
  "Z 0x5DC80000 0x2EE00000 48001 16"
  "C 0x8CA80000 0x1F400000 32001 16"
  "E 0xABE80000 0x1312D6000 312502 32"
)
E="0xABE80000 0x1312D6000"
to_raw() { rm -f "$2"; qemu-img convert -O raw "$1" "$2"; }

# --- A new image: the partition table, volume IDs, FAT sizes, empty roots -------------------
hdd create disk.qcow2 || fail "create"
qemu_clean disk.qcow2
qemu-img info disk.qcow2 >info.txt
grep -q "virtual size: 8 GiB (8589934592 bytes)" info.txt || fail "virtual size"
[ "$(stat -c %s disk.qcow2)" -lt $((8 << 20)) ] || fail "the new image is not sparse"
hdd parts disk.qcow2 >parts.txt || fail "parts"
printf '%s\n' "X: 0x80000 786432000" "Y: 0x2EE80000 786432000" "Z: 0x5DC80000 786432000" \
  "C: 0x8CA80000 524288000" "E: 0xABE80000 5120024576" | diff - parts.txt || fail "partition list"
"$qcowtool" read disk.qcow2 0 0x80000 head.bin 2>>"$log" || fail "read"
cmp -s head.bin <(head -c $((0x80000)) /dev/zero) || fail "the first 512 KiB were written"
to_raw disk.qcow2 disk.raw
for row in "${rows[@]}"; do
  set -- $row
  python3 "$peer" check disk.raw "$2" "$3" >check.txt || fail "$1: $(cat check.txt)"
  printf 'volume id=0x%08X spc=32 copies=1\n' $(($2 ^ 0xDEADBEEF)) >want.txt
  fat_bytes=$(( ($4 * $5 / 8 + 4095) / 4096 * 4096 ))
  total=$(( ($3 - fat_bytes - 4096) / 16384 + 1 ))
  printf 'fat entries=%d width=%d size=%d total=%d\nfree clusters=%d\n' "$4" "$5" "$fat_bytes" "$total" \
    $((total - 2)) >>want.txt
  diff want.txt check.txt || fail "$1: layout"
done
if hdd create disk.qcow2; then fail "create replaced an existing image"; fi
grep -q "already exists" "$log" || fail "no message for an existing image"

# --- Files and folders made here, seen by the independent reader ----------------------------
# Fixed contents that differ from cluster to cluster and from file to file.
seq 100000 160000 >big.bin && truncate -s 300000 big.bin
seq 200000 203000 >exact.bin && truncate -s 16384 exact.bin
seq 300000 303000 >over.bin && truncate -s 16385 over.bin
printf x >one.bin
: >empty.bin
hdd mkdir disk.qcow2 E: /UDATA || fail "mkdir UDATA"
hdd mkdir disk.qcow2 E: /UDATA/4d530004 || fail "mkdir title"
hdd mkdir disk.qcow2 E: /UDATA/4d530004/save1 || fail "mkdir save"
hdd put disk.qcow2 E: big.bin /UDATA/4d530004/save1/data.bin || fail "put big"
for f in exact over one empty; do hdd put disk.qcow2 E: $f.bin /UDATA/$f.bin || fail "put $f"; done
hdd put disk.qcow2 E: one.bin /UDATA/4d530004 || fail "put into a folder"
hdd mkdir disk.qcow2 E: /TDATA || fail "mkdir TDATA"
hdd mkdir disk.qcow2 E: /TDATA/old || fail "mkdir old"
hdd put disk.qcow2 E: big.bin /TDATA/old/inner.bin || fail "put inner"
hdd mv disk.qcow2 E: /UDATA/one.bin renamed.bin || fail "rename file"
hdd mv disk.qcow2 E: /udata/4D530004/SAVE1 Save-One || fail "rename folder"
hdd rm disk.qcow2 E: /UDATA/exact.bin || fail "delete file"
hdd rm disk.qcow2 E: /TDATA/old || fail "delete folder"
# Refused: a name taken (in another letter case), bad names, a too-big file, a missing parent.
if hdd put disk.qcow2 E: one.bin /udata/OVER.BIN; then fail "duplicate name accepted"; fi
if hdd mkdir disk.qcow2 E: /UDATA/$(printf 'n%.0s' $(seq 43)); then fail "43-character name accepted"; fi
for bad in '..' '.' 'a\b' "$(printf 'tab\tname')"; do
  if hdd mv disk.qcow2 E: /UDATA/over.bin "$bad"; then fail "rename to '$bad' accepted"; fi
done
if hdd mv disk.qcow2 E: /UDATA/over.bin empty.bin; then fail "rename onto another entry accepted"; fi
truncate -s 4G huge.bin
if hdd put disk.qcow2 E: huge.bin /UDATA/huge.bin; then fail "a 4 GiB file was accepted"; fi
grep -q "4 GiB or larger" "$log" || fail "no message for a 4 GiB file"
if hdd mkdir disk.qcow2 E: /NOPE/x; then fail "mkdir under a missing folder"; fi
"$hddtool" rm disk.qcow2 E: /nothing 2>err.txt && fail "rm of a missing entry"
grep -q "^hddtool: .*not found" err.txt || fail "error message: $(cat err.txt)"
qemu_clean disk.qcow2
hdd parts disk.qcow2 >parts.txt || fail "parts"
grep -q "^E: 0xABE80000 5120024576 data$" parts.txt || fail "E not reported as the data partition"

to_raw disk.qcow2 disk.raw
python3 "$peer" check disk.raw $E >check.txt || fail "peer check: $(cat check.txt)"
grep -v '^volume\|^fat\|^free' check.txt >tree.txt
cat >want.txt <<'EOF'
d /TDATA
d /UDATA
d /UDATA/4d530004
d /UDATA/4d530004/Save-One
deleted /TDATA/old
deleted /UDATA/exact.bin
f /UDATA/4d530004/Save-One/data.bin 300000
f /UDATA/4d530004/one.bin 1
f /UDATA/empty.bin 0
f /UDATA/over.bin 16385
f /UDATA/renamed.bin 1
EOF
diff want.txt tree.txt || fail "tree seen by the independent reader"
# Every cluster the deleted folder held is free again (the peer also reports lost clusters).
used=$(( 4 + 19 + 1 + 1 + 2 + 1 ))  # four folders; data.bin (19 clusters), one, empty, over, renamed
grep -q "^free clusters=$((312425 - 2 - used))$" check.txt || fail "free clusters: $(grep free check.txt)"
python3 "$peer" ls disk.raw $E /UDATA >ls.txt || fail "peer ls"
grep -q "^deleted f exact.bin " ls.txt || fail "deleted record not marked 0xE5"
python3 "$peer" cat disk.raw $E /UDATA/4d530004/Save-One/data.bin out.bin && cmp -s out.bin big.bin || fail "content"
python3 "$peer" cat disk.raw $E /UDATA/over.bin out.bin && cmp -s out.bin over.bin || fail "content"
hdd get disk.qcow2 E: '\UDATA\4D530004\save-one\DATA.BIN' got.bin && cmp -s got.bin big.bin || fail "get"
hdd get disk.qcow2 E: /UDATA/empty.bin got.bin && [ ! -s got.bin ] || fail "get empty"

# --- Partitions written by the independent writer, read here --------------------------------
rm -f disk.raw peer.raw
truncate -s 8G peer.raw
python3 "$peer" mkfs peer.raw $E
python3 "$peer" mkfs peer.raw 0x80000 0x2EE00000 16    # 8 KiB clusters
python3 "$peer" mkdir peer.raw $E /TDATA 3               # a directory of three clusters
python3 "$peer" many peer.raw $E /TDATA 600
python3 "$peer" put peer.raw $E /TDATA/frag.bin big.bin --fragment
python3 "$peer" mkdir peer.raw 0x80000 0x2EE00000 /Cache
python3 "$peer" put peer.raw 0x80000 0x2EE00000 /Cache/x.bin over.bin --fragment
qemu-img convert -f raw -O qcow2 peer.raw peer.qcow2
rm -f peer.raw
hdd parts peer.qcow2 >parts.txt || fail "parts of the peer image"
printf '%s\n' "X: 0x80000 786432000" "E: 0xABE80000 5120024576 data" | diff - parts.txt || fail "peer partitions"
hdd ls peer.qcow2 E: /TDATA >ls.txt || fail "ls"
[ "$(wc -l <ls.txt)" -eq 601 ] || fail "listing of a three-cluster directory has $(wc -l <ls.txt) lines"
grep -q "^-          9 f600.txt$" ls.txt || fail "entry in the third cluster"
hdd get peer.qcow2 E: /TDATA/f257.txt got.bin && [ "$(cat got.bin)" = "file 257" ] || fail "get f257"
hdd get peer.qcow2 E: /tdata/FRAG.bin got.bin && cmp -s got.bin big.bin || fail "fragmented file"
hdd get peer.qcow2 X: /Cache/x.bin got.bin && cmp -s got.bin over.bin || fail "file with 8 KiB clusters"
# The peer filled the first two clusters of the directory: a new entry takes a free slot of its
# third, and entries in its later clusters are deleted and renamed in place.
hdd put peer.qcow2 E: one.bin /TDATA/new.bin || fail "put into a directory whose first cluster is full"
hdd rm peer.qcow2 E: /TDATA/f300.txt || fail "delete an entry of the second cluster"
hdd mv peer.qcow2 E: /TDATA/f590.txt moved.txt || fail "rename an entry of the third cluster"
hdd put peer.qcow2 X: one.bin /Cache/y.bin || fail "put beside a peer-written file"
qemu_clean peer.qcow2
to_raw peer.qcow2 peer.raw
python3 "$peer" check peer.raw 0x80000 0x2EE00000 >check.txt || fail "peer check: $(cat check.txt)"
grep -q "^f /Cache/y.bin 1$" check.txt || fail "new file not seen"
python3 "$peer" check peer.raw $E >check.txt || fail "peer check of E: $(cat check.txt)"
grep -q "^f /TDATA/new.bin 1$" check.txt || fail "the entry put into the third cluster is not seen"
grep -q "^f /TDATA/moved.txt 9$" check.txt || fail "the renamed entry is not seen"
grep -q "^deleted /TDATA/f300.txt$" check.txt || fail "the deleted entry is not marked"
python3 "$peer" cat peer.raw $E /TDATA/moved.txt out.bin && [ "$(cat out.bin)" = "file 590" ] || fail "renamed content"

echo "hard-disk images against peers: ok"
