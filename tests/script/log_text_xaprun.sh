#!/usr/bin/env bash
# A script's log() and alert() text reaches standard error as UTF-8 through the headless runner,
# whatever the text's source: a .xap file saved as UTF-8 is written as it stands (not encoded a
# second time), a .xap file saved as Latin-1 is encoded, and a saved game's and a title's name
# (UTF-16 in their meta files, UTF-8 in the grid) keep their "é" and "日".
set -euo pipefail
xaprun="$QOR_TOOLS_DIR/xaprun"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# The line as expected, and standard error valid UTF-8 throughout.
expect_line() {  # FILE LINE
  grep -qxF -- "$2" "$1" || fail "no line '$2' in $1: $(od -An -c "$1" | head -n 20)"
  iconv -f UTF-8 -t UTF-8 "$1" >/dev/null 2>&1 || fail "$1 is not UTF-8 throughout: $(od -An -c "$1" | head -n 20)"
}
mkdir -p "xboxfs/C/QOR Configs" xboxfs/E/UDATA

# Saved as UTF-8, as most editors write a file.
cat >utf8.xap <<'XAP'
function initialize() { log("Grüße aus Köln, 日本"); alert("Olá"); }
XAP
"$xaprun" utf8.xap 2>utf8.err || fail "xaprun: $(cat utf8.err)"
expect_line utf8.err "Grüße aus Köln, 日本"
expect_line utf8.err "[Alert] Olá"

# The same words saved as Latin-1, one byte a character.
printf 'function initialize() { log("Grüße aus Köln"); alert("Olá"); }\n' | iconv -f UTF-8 -t ISO-8859-1 >latin1.xap
grep -q $'\xfc' latin1.xap || fail "the Latin-1 file holds no Latin-1 byte"
"$xaprun" latin1.xap 2>latin1.err || fail "xaprun: $(cat latin1.err)"
expect_line latin1.err "Grüße aus Köln"
expect_line latin1.err "[Alert] Olá"

# A title and its save in the host's saved-data folder, named in UTF-16LE meta files (the
# byte-order mark FF FE, CR LF line ends); logged beside Latin-1 text of the script's own.
meta() { printf '\xff\xfe'; printf '[default]\r\n%s=%s\r\n' "$1" "$2" | iconv -f UTF-8 -t UTF-16LE; }
mkdir -p xboxfs/E/UDATA/4D530004/SAVE0001
meta TitleName "Café 日本" >xboxfs/E/UDATA/4D530004/TitleMeta.xbx
meta Name "Dock é 日" >xboxfs/E/UDATA/4D530004/SAVE0001/SaveMeta.xbx
head -c 1000 /dev/zero >xboxfs/E/UDATA/4D530004/SAVE0001/save.dat
printf '%s\n' 'DEF Grid SavedGameGrid { }' 'function initialize() {' \
  '  Grid.curDevUnit = 8;' \
  '  log("Titel: " + Grid.GetTitleName(0));' \
  '  Grid.selectDown(); Grid.selectRight();' \
  '  log("Spielstand gewählt: " + Grid.FormatGridItemName());' \
  '}' | iconv -f UTF-8 -t ISO-8859-1 >grid.xap
"$xaprun" grid.xap 2>grid.err || fail "xaprun: $(cat grid.err)"
expect_line grid.err "Titel: Café 日本"
expect_line grid.err "Spielstand gewählt: Dock é 日"
echo "log text through xaprun: ok"
