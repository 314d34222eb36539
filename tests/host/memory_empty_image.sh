#!/usr/bin/env bash
# The sample's memory screen on an empty disk image, as a user meets it: the desktop settings
# name a new image (hddtool create: formatted partitions, no UDATA yet), the main menu's third
# item is chosen with the keys, and the memory screen says the drive holds no saved games
# (standard error: "Memory: no saved games, N blocks free"), with N the free space of the
# image's E partition as an independent FATX reader (tests/support/fatx_peer.py) counts it on a
# raw copy, not a fixed figure; the host folder's saved games are not shown. The words stand on
# the screenshot where the selection's name stands.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_MEMORY_EMPTY_OWN_X "$0" "$@"
prepare_run_folder
image="$work/empty.qcow2"
"$QOR_TOOLS_DIR/hddtool" create "$image" 2>/dev/null || fail "hddtool create"

# The peer's count: free clusters of E: (16 KiB clusters, one block each), grouped as the
# dashboard writes numbers.
qemu-img convert -O raw "$image" "$work/empty.raw"
free="$(python3 "$QOR_SOURCE_DIR/tests/support/fatx_peer.py" check "$work/empty.raw" 0xABE80000 0x1312D6000 |
  sed -n 's/^free clusters=//p')"
rm -f "$work/empty.raw"
[ -n "$free" ] || fail "the peer read no free space"
grouped="$(printf '%d' "$free" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"

settings="$work/run/xboxfs/C/QOR Configs/desktop.ini"
mkdir -p "$(dirname "$settings")"
printf '[Desktop]\nQcowPath=%s\n' "$image" >"$settings"
mkdir -p "$work/run/xboxfs/E/TDATA/QOR Sample"
printf '[ScreenSaver]\nDelay=3600\n' >"$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
run_program --muted
await_lines 1 '^Shell: main menu$' || fail "the main menu did not arrive"

# A held direction repeats: the highlight goes on to the last item, the memory screen's.
press Down '^Shell: item 2$'
press Return '^Shell: memory$'
await_lines 1 '^Memory: no saved games, ' || fail "the memory screen did not say the drive is empty"
said="$(grep -a '^Memory: no saved games, ' "$work/run.err" | tail -n 1)"
[ "$said" = "Memory: no saved games, $grouped blocks free" ] || fail "said \"$said\", the peer counts $grouped blocks free"
grep -aq 'has no UDATA folder on its data partition: no saved games' "$work/run.err" || fail "no word of the empty image"
grep -aqE '^Memory: (Star Courier|Tide Runner|Hollow Circuit)' "$work/run.err" && fail "the host folder's saved games were shown"

# "No saved games" in the heading's green where the name stands (right of the list's panel).
green() { [ "$(count_near "$1" 400 50 600 170 250 210 120)" -gt 300 ]; }
await words green || fail "no heading where the selection's name stands ($(count_near words 400 50 600 170 250 210 120) pixels)"
stop_program
echo ok
