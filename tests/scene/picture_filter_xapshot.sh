#!/usr/bin/env bash
# A HUD picture asks for point sampling while it draws and for linear filtering again after it:
# both belong to the picture's own texture, so the backdrop drawn before it in every frame stays
# smooth. The backdrop is a 2 x 2 picture, red on the left and green on the right, stretched
# over the whole view: filtered linearly it fades from red to green across the middle, where
# point sampling would show a hard edge. Checked on the program's frame, through xapshot.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup

mkdir -p "$work/xboxfs/Q/Xips"
"$convert" -size 1x2 xc:'#ff0000' -size 1x2 xc:'#00ff00' +append "$work/xboxfs/Q/Xips/backdrop.png"
"$convert" -size 8x8 xc:'#0000ff' "$work/xboxfs/Q/Xips/blue.png"
cat >"$work/pictures.xap" <<'XAP'
Background { skyColor 0 0 0 backdrop ImageTexture { url "Q:/Xips/backdrop.png" } }
HUD { children [
    Picture { left 10 top 10 texture ImageTexture { url "Q:/Xips/blue.png" } }
] }
XAP
cd "$work"
# Several frames: each one's backdrop is drawn after the previous frame's picture.
"$QOR_TOOLS_DIR/xapshot" --frames 4 --size 320x180 pictures.xap shot.png 2>err.txt || fail "xapshot failed: $(cat err.txt)"

pixel() {  # pixel X Y: "R G B"
  "$convert" shot.png -crop "1x1+$1+$2" -alpha off -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
}
# Texel centres lie at x = 80 and x = 240; between them each column mixes the two by its distance
# from them: at x = 150, 44 % green (112 of 255); at x = 170, 57 % green.
near() {  # near X Y R G B WHY: the pixel within 4 of (R, G, B) in each channel
  local got r g b
  got="$(pixel "$1" "$2")"
  read -r r g b <<<"$got"
  for d in $((r - $3)) $((g - $4)) $((b - $5)); do
    [ "${d#-}" -le 4 ] || fail "pixel ($1, $2) is ($got), expected about ($3 $4 $5): $6"
  done
}
near 150 90 143 112 0 "a smooth mix of red and green"
near 170 90 111 144 0 "a smooth mix of red and green"
near 80 90 255 0 0 "the red texel's centre"
near 240 90 0 255 0 "the green texel's centre"
near 12 12 0 0 255 "the picture"
echo "ok: the backdrop stays smooth beside a point-sampled picture"
