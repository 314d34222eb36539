#!/usr/bin/env bash
# The sample tree's text as xapshot renders it with the generated fonts: the title "QOR Desktop"
# in the Ember skin's XBOXgreen colour at the top, the two-column line and the clock in its
# NavType colour at the bottom left and right; without the fonts none of them is there.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
require_generated_fonts
image_check_setup

cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/xboxfs"
cd "$work"
start="xboxfs/Q/Xips/default.xap"
"$QOR_TOOLS_DIR/xapshot" --size 640x360 "$start" bare.png 2>bare.err || fail "xapshot failed: $(cat bare.err)"
mkdir -p xboxfs/Q/Fonts
cp "$fonts"/*.xtf xboxfs/Q/Fonts/
# A substituted face is said on the debugger output.
QOR_DEBUG_OUTPUT=1 "$QOR_TOOLS_DIR/xapshot" --size 640x360 "$start" text.png 2>text.err || fail "xapshot failed: $(cat text.err)"

count() {  # count FILE GEOMETRY R G B: pixels of exactly that colour inside the crop
  "$convert" "$1" -alpha off -crop "$2" +repage -format %c histogram:info:- |
    awk -v want="($3,$4,$5)" '{ c = $2; gsub(/ /, "", c); if (c == want) { sub(":", "", $1); n += $1 } } END { print n + 0 }'
}
check() {  # check WHAT GEOMETRY R G B MINIMUM
  local with without
  with="$(count text.png "$2" "$3" "$4" "$5")"
  without="$(count bare.png "$2" "$3" "$4" "$5")"
  [ "$with" -gt "$6" ] || fail "$1: only $with pixels of its colour"
  [ "$without" -eq 0 ] || fail "$1: $without pixels of its colour without the fonts"
  echo "ok: $1, $with pixels"
}
check "the title" 640x60+0+0 250 210 120 300
check "the two-column line" 200x28+430+284 200 90 20 120
check "the clock" 300x40+340+320 200 90 20 300
grep -q "Substituting font" text.err && fail "a face was substituted: $(grep Substituting text.err)"
exit 0
