#!/usr/bin/env bash
# The sample tree's scene as xapshot renders it: the ring of our own is the output of mkmesh and
# turns, and the shapes show the exact colours the Ember skin gives their named materials, which
# only drawn geometry can put in the frame.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup

ring="$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/showcase/ring.xm"
"$QOR_TOOLS_DIR/mkmesh" torus 1.4 0.4 48 16 "$work/ring.xm"
if ! cmp "$work/ring.xm" "$ring"; then
  echo "sample/xboxfs/Q/Xips/showcase/ring.xm differs from the output of mkmesh; make it again with"
  echo "  mkmesh torus 1.4 0.4 48 16 sample/xboxfs/Q/Xips/showcase/ring.xm"
  exit 1
fi

cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/xboxfs"
cd "$work"
start="xboxfs/Q/Xips/default.xap"
# At the program's view size (the menu's pictures are placed in its pixels). The shapes stand in
# the main menu level, which fades in during the first second: the first
# picture is taken at 1.5 s, the later one at 6 s.
"$QOR_TOOLS_DIR/xapshot" --size 1280x720 --frames 2 --dt 0.75 "$start" first.png 2>first.err ||
  fail "xapshot failed: $(cat first.err)"
"$QOR_TOOLS_DIR/xapshot" --size 1280x720 --frames 2 --dt 3 "$start" later.png 2>later.err ||
  fail "xapshot failed: $(cat later.err)"

count() {  # count FILE R G B: pixels of exactly that colour
  "$convert" "$1" -alpha off -format %c histogram:info:- |
    awk -v want="($2,$3,$4)" '{ c = $2; gsub(/ /, "", c); if (c == want) { sub(":", "", $1); n += $1 } } END { print n + 0 }'
}
# Ember colours "NavType" from its default section and "XBOXgreen" from its own; solid materials
# draw their colour unshaded, so each box is one flat patch of it.
navtype="$(count first.png 200 90 20)"
green="$(count first.png 250 210 120)"
[ "$navtype" -gt 2000 ] || fail "the NavType box covers $navtype pixels"
[ "$green" -gt 2000 ] || fail "the XBOXgreen box covers $green pixels"
# Four turns a minute: in 4.5 seconds the ring turns three tenths of the way round.
changed="$("$compare" -metric AE first.png later.png null: 2>&1 || true)"
[ "${changed%% *}" -gt 5000 ] || fail "the ring did not turn: $changed pixels changed"
echo "ok: $navtype + $green box pixels, $changed pixels changed by the turn"
