#!/usr/bin/env bash
# Pictures in a HUD as the program draws them, through xapshot: a colour rectangle and
# textures drawn at their image's own size land on exactly the pixels their left, top, width and
# height name, counted from the top-left corner of the view.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup

mkdir -p "$work/xboxfs/Q/Xips"
"$convert" -size 16x12 xc:'#00ff00' "$work/xboxfs/Q/Xips/green.png"
cat >"$work/pictures.xap" <<'XAP'
Background { skyColor 1 1 1 }
HUD { children [
    Picture { left 10 top 20 width 100 height 50 color 1 0 0 }
    Picture { left 200 top 100 texture ImageTexture { url "Q:/Xips/green.png" } }
    Picture { left 250 top 20 height 30 texture ImageTexture { url "Q:/Xips/green.png" } }
] }
XAP
cd "$work"
"$QOR_TOOLS_DIR/xapshot" --size 320x180 pictures.xap shot.png 2>err.txt || fail "xapshot failed: $(cat err.txt)"

pixel() {  # pixel X Y: "R,G,B"
  "$convert" shot.png -crop "1x1+$1+$2" -alpha off -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
expect() {  # expect X Y R,G,B WHY
  local got
  got="$(pixel "$1" "$2")"
  [ "$got" = "$3" ] || fail "pixel ($1, $2) is $got, expected $3 ($4)"
}
red=255,0,0 green=0,255,0 white=255,255,255
expect 10 20 $red "the colour picture's top-left pixel"
expect 109 69 $red "its bottom-right pixel"
expect 9 20 $white "left of it"
expect 110 69 $white "right of it"
expect 10 19 $white "above it"
expect 109 70 $white "below it"
expect 200 100 $green "the texture's top-left pixel"
expect 215 111 $green "its bottom-right pixel, 16 x 12 from the image"
expect 216 111 $white "right of the texture"
expect 215 112 $white "below the texture"
# A "Texture"-class node with one side left to it: both sides become the image's, even the
# height that was given.
expect 250 20 $green "the second texture's top-left pixel"
expect 265 31 $green "its bottom-right pixel, 16 x 12 from the image"
expect 265 32 $white "below it: the given height of 30 gave way to the image's 12"
expect 266 31 $white "right of it"
echo "ok: pictures on exact pixels"
