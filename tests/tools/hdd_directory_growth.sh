#!/usr/bin/env bash
# A directory of 300 entries: the independent FATX writer (tests/support/fatx_peer.py) fills the
# first cluster of a one-cluster directory with 256 files, then hddtool puts the other 44, one
# call each, so the directory grows past its first cluster here; the 290th entry, in the grown
# cluster, is deleted and the 289th renamed there. qemu-img check finds the image clean and the
# independent reader sees the same tree. (The browser's own 300-file import is in
# hdd_browser_test.cpp.)
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
hddtool="$QOR_TOOLS_DIR/hddtool"
peer="$QOR_SOURCE_DIR/tests/support/fatx_peer.py"
work="$(mktemp -d "${TMPDIR:-/tmp}/qor-hdd-grow-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
log="$work/log"

fail() { echo "FAIL: $*"; [ -f "$log" ] && tail -n 20 "$log"; exit 1; }
# Three hundred calls: the leak check at each one's exit would take most of the time.
hdd() { ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" "$hddtool" "$@" 2>>"$log"; }
qemu_clean() {
  local out rc=0
  out="$(qemu-img check "$1" 2>&1)" || rc=$?
  [ "$rc" -eq 0 ] && grep -q "No errors were found" <<<"$out" || fail "qemu-img check $1 (status $rc): $out"
}
E="0xABE80000 0x1312D6000"
to_raw() { rm -f "$2"; qemu-img convert -O raw "$1" "$2"; }

truncate -s 8G grow.raw
python3 "$peer" mkfs grow.raw $E
python3 "$peer" mkdir grow.raw $E /many
python3 "$peer" many grow.raw $E /many 256
qemu-img convert -f raw -O qcow2 grow.raw grow.qcow2
rm -f grow.raw
for i in $(seq 257 300); do
  printf 'file %s\n' "$i" >"n$i.txt"
  hdd put grow.qcow2 E: "n$i.txt" /many || fail "put the file $i"
done
hdd ls grow.qcow2 E: /many >ls.txt || fail "ls many"
[ "$(wc -l <ls.txt)" -eq 300 ] || fail "the directory lists $(wc -l <ls.txt) entries, not 300"
hdd rm grow.qcow2 E: /many/n290.txt || fail "delete the 290th"
hdd mv grow.qcow2 E: /many/n289.txt renamed.txt || fail "rename the 289th"
qemu_clean grow.qcow2
to_raw grow.qcow2 grow.raw
python3 "$peer" check grow.raw $E >check.txt || fail "peer check of the grown directory: $(cat check.txt)"
[ "$(grep -c '^f /many/' check.txt)" -eq 299 ] || fail "the peer sees $(grep -c '^f /many/' check.txt) files"
grep -q '^f /many/f256.txt 9$' check.txt || fail "an entry of the first cluster is not seen"
grep -q "^deleted /many/n290.txt$" check.txt || fail "the 290th is not marked deleted"
grep -q "^f /many/renamed.txt 9$" check.txt || fail "the renamed 289th is not seen"
python3 "$peer" cat grow.raw $E /many/n300.txt out.bin && [ "$(cat out.bin)" = "file 300" ] || fail "content of the last"
python3 "$peer" cat grow.raw $E /many/renamed.txt out.bin && [ "$(cat out.bin)" = "file 289" ] || fail "renamed content"
echo "a directory of 300 entries: ok"
