#!/usr/bin/env bash
# The sample tree's view as xapshot renders it: the backdrop texture is png2xbx's output of the
# committed picture, and it covers the whole view behind the scene, upright: the top of the frame
# (where no shape stands, below the title bar) is the picture scaled to the view, not the sky colour.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup

picture="$QOR_SOURCE_DIR/sample/tools/backdrop.png"
texture="$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/backdrop.xbx"
"$QOR_TOOLS_DIR/png2xbx" "$picture" "$work/backdrop.xbx"
if ! cmp "$work/backdrop.xbx" "$texture"; then
  echo "sample/xboxfs/Q/Xips/backdrop.xbx differs from the output of png2xbx; make it again with"
  echo "  png2xbx sample/tools/backdrop.png sample/xboxfs/Q/Xips/backdrop.xbx"
  exit 1
fi

cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/xboxfs"
cd "$work"
"$QOR_TOOLS_DIR/xapshot" --size 640x360 xboxfs/Q/Xips/default.xap shot.png 2>shot.err ||
  fail "xapshot failed: $(cat shot.err)"
! grep -q 'Bad magic\|Unable to load texture' shot.err || fail "the backdrop did not load: $(cat shot.err)"

# The picture stretched over the view: 256 x 128 texels onto 640 x 360 pixels.
"$convert" "$picture" -filter Triangle -resize '640x360!' expected.png
# The band just below the shell's title bar (a HUD picture over the top 47 pixels).
band="640x40+0+52"
"$convert" shot.png -crop "$band" +repage -alpha off shot_band.png
"$convert" expected.png -crop "$band" +repage -alpha off expected_band.png
error="$("$compare" -metric RMSE shot_band.png expected_band.png null: 2>&1 || true)"
normalized="$(sed -n 's/.*(\(.*\))/\1/p' <<<"$error")"
awk -v e="$normalized" 'BEGIN { exit !(e != "" && e < 0.04) }' || fail "the top of the frame is not the backdrop's top: RMSE $error"
# Not the sky colour (0.03, 0.05, 0.16) -> (7, 12, 40) and not the default sky.
sky="$("$convert" shot_band.png -format %c histogram:info:- | grep -c '(7,12,40)\|(0,0,76)' || true)"
[ "$sky" -eq 0 ] || fail "the sky colour shows through the backdrop"
echo "ok: top of the frame matches the backdrop (RMSE $error)"
