#!/usr/bin/env bash
# The qcow2 container against the real qemu tools: images qemu makes and writes read back
# right; images this code writes pass qemu-img check and read back in qemu; features it cannot
# honour are refused; a lock held by qemu makes it open read-only.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}"
qcowtool="$QOR_TOOLS_DIR/qcowtool"
work="$(mktemp -d "${TMPDIR:-/tmp}/qor-qcow2-XXXXXX")"
qemu_pids=()
cleanup() {
  for pid in "${qemu_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
log="$work/log"

fail() { echo "FAIL: $*"; [ -f "$log" ] && tail -n 20 "$log"; exit 1; }
tool() { "$qcowtool" "$@" >>"$log" 2>&1; }
# N bytes of one value, for comparisons.
pattern() { head -c "$2" /dev/zero | tr '\0' "\\$(printf '%03o' "$1")"; }
expect_bytes() {  # IMAGE OFFSET LENGTH VALUE
  tool read "$1" "$2" "$3" got.bin || fail "reading $3 bytes at $2 of $1"
  pattern "$4" "$3" >want.bin
  cmp -s got.bin want.bin || fail "$1: bytes at $2 (+$3) are not $4"
}
qemu_clean() {
  local out rc=0
  out="$(qemu-img check "$1" 2>&1)" || rc=$?
  [ "$rc" -eq 0 ] && grep -q "No errors were found" <<<"$out" || fail "qemu-img check $1 (status $rc): $out"
}
qemu_sees() {  # IMAGE OFFSET LENGTH VALUE
  qemu-io -f qcow2 -c "read -P $4 $2 $3" "$1" >>"$log" 2>&1 || fail "qemu-io does not see $4 at $2 (+$3) in $1"
}
same_as_convert() {
  qemu-img convert -O raw "$1" peer.raw
  tool dump "$1" ours.raw || fail "dump $1"
  qemu-img compare -q -f raw -F raw peer.raw ours.raw || fail "$1: the virtual disk differs from qemu-img convert -O raw"
  rm -f peer.raw ours.raw
}

size=$((2 << 30))
for variant in "0.10 65536" "1.1 65536" "1.1 4096" "0.10 512" "1.1 512"; do
  set -- $variant
  compat=$1 cluster=$2
  img="c$compat-$cluster.qcow2"
  qemu-img create -q -f qcow2 -o "compat=$compat,cluster_size=$cluster" "$img" "$size"
  # A fresh image reads as zeros, also at the disk end.
  expect_bytes "$img" 0 300000 0
  expect_bytes "$img" $((size - 5000)) 5000 0
  # One L2 table covers cluster * cluster / 8 bytes: write across that boundary and across
  # cluster boundaries at odd offsets.
  span=$((cluster * cluster / 8))
  odd=$((size / 2 + 12345))
  qemu-io -f qcow2 -c "write -P 0x5a $((span - 3000)) 6000" -c "write -P 0xa5 $odd 70000" "$img" >>"$log"
  expect_bytes "$img" $((span - 3000)) 6000 0x5a
  expect_bytes "$img" $odd 70000 0xa5
  expect_bytes "$img" $((odd + 70000)) 1000 0
  # Our writes: a new L2 table past a boundary, and changes inside qemu's clusters.
  tool fill "$img" $((2 * span - 777)) 5000 0x3c || fail "fill $img"
  tool fill "$img" $((odd + 55)) 50 0x11 || fail "fill $img"
  tool fill "$img" $((size - 10)) 10 0x7e || fail "fill at the disk end of $img"
  if tool fill "$img" $((size - 10)) 11 0x7e; then fail "$img: a write past the disk end was accepted"; fi
  qemu_clean "$img"
  qemu_sees "$img" $((2 * span - 777)) 5000 0x3c
  qemu_sees "$img" $((odd + 55)) 50 0x11
  qemu_sees "$img" $odd 55 0xa5
  qemu_sees "$img" $((size - 10)) 10 0x7e
  same_as_convert "$img"
done

# Many small clusters: refcount blocks are added as the file grows, until the refcount table
# (one cluster) can count no more; that write is refused and leaves no leaked cluster.
img=small.qcow2
qemu-img create -q -f qcow2 -o compat=1.1,cluster_size=512 "$img" 64M
if tool fill "$img" 0 $((12 << 20)) 0x42; then fail "$img: writing past what the refcount table covers succeeded"; fi
grep -q "refcount table" "$log" || fail "no refcount-table message"
qemu_clean "$img"
qemu_sees "$img" 0 $((4 << 20)) 0x42
same_as_convert "$img"

# Refcount tables qemu grew (by half at a time) as it filled disks of small clusters: larger than
# the disk needs, yet sound; each opens for writing and is written.
for mb in 64 256; do
  img="grown$mb.qcow2"
  qemu-img create -q -f qcow2 -o cluster_size=512 "$img" "${mb}M"
  qemu-io -f qcow2 -c "write -P 0x24 0 ${mb}M" "$img" >>"$log"
  "$qcowtool" info "$img" >info.txt 2>>"$log"
  grep -q "writable yes" info.txt || fail "$img, filled by qemu, opened read-only: $(tail -n 3 "$log")"
  tool fill "$img" 1000 100 0x42 || fail "fill $img"
  qemu_clean "$img"
  qemu_sees "$img" 1000 100 0x42
  qemu_sees "$img" 1100 $(((mb << 20) - 1100)) 0x24
  rm -f "$img"
done

# Small clusters need large L1 tables: 512-byte clusters map 32 KiB per entry (262,144 entries
# for 8 GiB), 4 KiB clusters 2 MiB (102,400 for 200 GiB). Both open for writing and are written
# near their ends and across an L2 table's edge.
for variant in "512 8G" "4k 200G"; do
  set -- $variant
  img="l1-$1.qcow2"
  qemu-img create -q -f qcow2 -o cluster_size=$1 "$img" "$2"
  qemu_clean "$img"
  "$qcowtool" info "$img" >info.txt 2>>"$log" || fail "$img was refused: $(tail -n 3 "$log")"
  grep -q "writable yes" info.txt || fail "$img opened read-only: $(tail -n 3 "$log")"
  size=$(sed -n 's/^size //p' info.txt)
  span=$(($(qemu-img info "$img" | sed -n 's/^cluster_size: //p') ** 2 / 8))
  tool fill "$img" $((size - span - 3000)) 6000 0x5d || fail "fill $img"
  tool fill "$img" $((size - 10)) 10 0x7e || fail "fill at the disk end of $img"
  qemu_clean "$img"
  qemu_sees "$img" $((size - span - 3000)) 6000 0x5d
  qemu_sees "$img" $((size - 10)) 10 0x7e
  qemu_sees "$img" 0 1M 0
  rm -f "$img"
done

# Images qemu grew: written past their first size after a resize (the L1 table and the refcount
# table move to larger places, the old ones are freed and their clusters taken for data), for
# several cluster sizes. Each stays sound and opens for writing.
for cluster in 512 4096 65536; do
  img="resized-$cluster.qcow2"
  qemu-img create -q -f qcow2 -o cluster_size=$cluster "$img" 64M
  qemu-io -f qcow2 -c "write -P 0x31 0 2M" "$img" >>"$log"
  qemu-img resize -q "$img" 3G
  qemu-io -f qcow2 -c "write -P 0x32 $((2 << 30)) 4M" -c "write -P 0x33 60M 2M" "$img" >>"$log"
  qemu-img resize -q "$img" 5G
  qemu-io -f qcow2 -c "write -P 0x34 $((4 << 30)) 1M" "$img" >>"$log"
  qemu_clean "$img"
  "$qcowtool" info "$img" >info.txt 2>>"$log"
  grep -q "writable yes" info.txt || fail "$img, grown by qemu, opened read-only: $(tail -n 3 "$log")"
  tool fill "$img" $(((3 << 30) + 77)) 100000 0x42 || fail "fill $img"
  tool fill "$img" $((4 << 30)) 1000 0x43 || fail "fill $img"
  qemu_clean "$img"
  qemu_sees "$img" 0 2M 0x31
  qemu_sees "$img" $((2 << 30)) 4M 0x32
  qemu_sees "$img" 60M 2M 0x33
  qemu_sees "$img" $(((4 << 30) + 1000)) $(((1 << 20) - 1000)) 0x34
  qemu_sees "$img" $((4 << 30)) 1000 0x43
  qemu_sees "$img" $(((3 << 30) + 77)) 100000 0x42
  rm -f "$img"
done

# Compressed clusters: reads stop short instead of returning the compressed bytes; writes
# into them are refused, writes elsewhere work.
qemu-img create -q -f qcow2 plain.qcow2 16M
qemu-io -f qcow2 -c "write -P 0x61 0 1M" plain.qcow2 >>"$log"
qemu-img convert -c -O qcow2 plain.qcow2 comp.qcow2
if tool read comp.qcow2 0 4096 got.bin; then fail "a compressed cluster was read as plain data"; fi
if tool fill comp.qcow2 100 10 0x01; then fail "a write into a compressed cluster was accepted"; fi
tool fill comp.qcow2 $((8 << 20)) 10 0x01 || fail "a write beside compressed clusters failed"
qemu_clean comp.qcow2
qemu_sees comp.qcow2 0 1M 0x61

# Zero clusters (version 3) read as zeros although their old data is still in the file. A write
# into one keeps the rest of it zero: one that kept its cluster is cleared and used, one without
# a cluster gets a new one.
qemu-img create -q -f qcow2 zero.qcow2 16M
qemu-io -f qcow2 -c "write -P 0x66 0 128k" -c "write -z 0 64k" -c "write -z -u 1M 64k" zero.qcow2 >>"$log"
expect_bytes zero.qcow2 0 65536 0
expect_bytes zero.qcow2 65536 65536 0x66
expect_bytes zero.qcow2 $((1 << 20)) 65536 0
tool fill zero.qcow2 10 10 0x01 || fail "a write into a zero cluster that kept its cluster failed"
tool fill zero.qcow2 $(((1 << 20) + 100)) 10 0x02 || fail "a write into a zero cluster without one failed"
qemu_clean zero.qcow2
qemu_sees zero.qcow2 0 10 0
qemu_sees zero.qcow2 10 10 0x01
qemu_sees zero.qcow2 20 65516 0
qemu_sees zero.qcow2 65536 65536 0x66
qemu_sees zero.qcow2 $((1 << 20)) 100 0
qemu_sees zero.qcow2 $(((1 << 20) + 100)) 10 0x02
qemu_sees zero.qcow2 $(((1 << 20) + 110)) 65426 0
same_as_convert zero.qcow2

# Image-wide features: snapshots and 8-bit refcounts open read-only; extended L2 entries, an
# external data file and a backing file are refused.
qemu-img create -q -f qcow2 snap.qcow2 16M
qemu-io -f qcow2 -c "write -P 0x33 0 64k" snap.qcow2 >>"$log"
qemu-img snapshot -c first snap.qcow2
qemu-img create -q -f qcow2 -o refcount_bits=8 rc8.qcow2 16M
qemu-io -f qcow2 -c "write -P 0x33 0 64k" rc8.qcow2 >>"$log"
for img in snap.qcow2 rc8.qcow2; do
  "$qcowtool" info "$img" >info.txt 2>>"$log"
  grep -q "writable no" info.txt || fail "$img opened for writing"
  expect_bytes "$img" 0 65536 0x33
  if tool fill "$img" 0 10 0x01; then fail "$img was written"; fi
  qemu_clean "$img"
done
qemu-img create -q -f qcow2 -o extended_l2=on ext.qcow2 16M
qemu-img create -q -f qcow2 -o data_file=ext-data.raw ext-file.qcow2 16M
qemu-img create -q -f qcow2 plain2.qcow2 16M
qemu-img create -q -f qcow2 -b plain2.qcow2 -F qcow2 overlay.qcow2
for img in ext.qcow2 ext-file.qcow2 overlay.qcow2; do
  if tool read "$img" 0 512 got.bin; then fail "$img was opened"; fi
done

# An image that qemu holds open for writing opens read-only here, and writable once qemu is done.
qemu-img create -q -f qcow2 busy.qcow2 16M
mkfifo hold
qemu-io -f qcow2 busy.qcow2 <hold >qemu-io.out 2>&1 &
qemu_pids+=("$!")
exec 3>hold
# qemu-io holds its locks once it has opened the image, which the answer to its first command
# proves. Polling with another qemu program instead would race with that open: a reader's own
# lock makes qemu-io fail to open the image for writing.
echo "read 0 512" >&3
held=no
for _ in $(seq 600); do
  if grep -q "read 512/512 bytes" qemu-io.out; then held=yes; break; fi
  sleep 0.1
done
[ "$held" = yes ] || fail "qemu-io did not open busy.qcow2 within 60 s: $(cat qemu-io.out)"
"$qcowtool" info busy.qcow2 >info.txt 2>>"$log"
grep -q "writable no" info.txt || fail "an image held by qemu-io opened for writing"
if tool fill busy.qcow2 0 10 0x01; then fail "an image held by qemu-io was written"; fi
exec 3>&-
wait "${qemu_pids[0]}" || true
qemu_pids=()
"$qcowtool" info busy.qcow2 >info.txt 2>>"$log"
grep -q "writable yes" info.txt || fail "the image stayed read-only after qemu-io ended"
qemu_clean busy.qcow2

# Created images: empty, clean for qemu, and of the requested size.
tool create new.qcow2 $((3 << 30)) || fail "create"
qemu_clean new.qcow2
qemu-img info new.qcow2 >info.txt
grep -q "virtual size: 3 GiB" info.txt || fail "created image size"
if tool create new.qcow2 4096; then fail "create replaced an existing file"; fi
tool fill new.qcow2 $(((3 << 30) - 100000)) 200000 0x01 && fail "a write past the end was accepted"
tool fill new.qcow2 $(((1 << 29) - 100000)) 200000 0x9c || fail "fill new image"
qemu_clean new.qcow2
qemu_sees new.qcow2 $(((1 << 29) - 100000)) 200000 0x9c
echo "qcow2 against qemu: ok"
