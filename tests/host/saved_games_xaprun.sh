#!/usr/bin/env bash
# The saved-game grid through the headless runner: xaprun loads the desktop settings as the
# program does, so QcowPath names a disk image made with hddtool whose saved games the grid
# lists; without QcowPath the same script lists the host folder "xboxfs/E/UDATA".
set -euo pipefail
xaprun="$QOR_TOOLS_DIR/xaprun"
hddtool="$QOR_TOOLS_DIR/hddtool"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# A meta file: the byte-order mark FF FE, then UTF-16LE lines ended by CR LF.
meta() { printf '\xff\xfe'; printf '[default]\r\n%s=%s\r\n' "$1" "$2" | iconv -f UTF-8 -t UTF-16LE; }
meta TitleName "Racer 2" >racer.xbx
meta Name "Lap record" >lap.xbx
meta TitleName "Arena" >arena.xbx
head -c 20000 /dev/zero >save.dat

hdd() { "$hddtool" "$@" 2>>hddtool.log || fail "hddtool $*: $(tail -3 hddtool.log)"; }
hdd create hdd.qcow2
hdd mkdir hdd.qcow2 E: UDATA
hdd mkdir hdd.qcow2 E: UDATA/4D530004
hdd put hdd.qcow2 E: racer.xbx UDATA/4D530004/TitleMeta.xbx
hdd mkdir hdd.qcow2 E: UDATA/4D530004/SAVE0001
hdd put hdd.qcow2 E: lap.xbx UDATA/4D530004/SAVE0001/SaveMeta.xbx
hdd put hdd.qcow2 E: save.dat UDATA/4D530004/SAVE0001/save.dat
hdd mkdir hdd.qcow2 E: UDATA/41560001
hdd put hdd.qcow2 E: arena.xbx UDATA/41560001/TitleMeta.xbx

mkdir -p "xboxfs/C/QOR Configs" xboxfs/E/UDATA/HOST0001
meta TitleName "Host Title" >xboxfs/E/UDATA/HOST0001/TitleMeta.xbx
cat >grid.xap <<'XAP'
DEF Grid SavedGameGrid { }
function initialize() {
  Grid.curDevUnit = 8;
  var n = Grid.GetTitleCount();
  log("grid: " + n + " titles");
  for (var i = 0; i < n; i += 1)
    log("grid: " + Grid.GetTitleID(i) + " " + Grid.GetTitleName(i) + " saves " + Grid.GetSavedGameCount(i));
  Grid.selectDown();
  Grid.selectRight();
  log("grid: selected " + Grid.FormatGridItemName() + " " + Grid.FormatGridItemSize() + " blocks");
}
XAP

printf 'QcowPath=%s\n' "$work/hdd.qcow2" >"xboxfs/C/QOR Configs/desktop.ini"
"$xaprun" grid.xap 2>out.txt || fail "xaprun: $(cat out.txt)"
expected="grid: 2 titles
grid: 41560001 Arena saves 0
grid: 4D530004 Racer 2 saves 1
grid: selected Lap record 2 blocks"
got="$(grep '^grid: ' out.txt || true)"
[ "$got" = "$expected" ] || fail "from the image: expected
$expected
got
$got
(all: $(cat out.txt))"
grep -qF "[SavedGameGrid] Opened qcow2 HDD: $work/hdd.qcow2" out.txt || fail "no open line: $(cat out.txt)"

: >"xboxfs/C/QOR Configs/desktop.ini"
"$xaprun" grid.xap 2>out.txt || fail "xaprun: $(cat out.txt)"
grep -qx "grid: HOST0001 Host Title saves 0" out.txt || fail "from the host folder: $(cat out.txt)"
grep -qF "[SavedGameGrid] Enumerated 1 titles from xboxfs/E/UDATA" out.txt || fail "no enumeration line: $(cat out.txt)"
echo "saved games through xaprun: ok"
