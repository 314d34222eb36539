#!/usr/bin/env bash
# The sample tree's piece of the language tables and the on-screen keyboard, drawn the way the
# program draws it: the start-up class switches to German and logs a translated greeting (with
# characters above 127, one byte each in the script, which reach standard error as UTF-8), and
# the keyboard's selected key is lit and moves one key to the right when the scene's behaviour
# ticks; with the generated fonts each key shows the label the keyboard hands it (dark on the lit
# key, light on the others). Needs a display (ctest runs under xvfb-run).
set -euo pipefail
tool="$QOR_TOOLS_DIR/xapshot"
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup
cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/xboxfs"
cd "$work"

# Frame 60 (the first tick, in frame 1, selected the second key of the top row) and frame 62 (the
# second tick, a second after the first, selected the third): two frames apart, so nothing else
# of the scene has moved noticeably.
"$tool" --frames 60 xboxfs/Q/Xips/default.xap first.png 2>first.err || fail "xapshot: $(cat first.err)"
"$tool" --frames 62 xboxfs/Q/Xips/default.xap second.png 2>second.err || fail "xapshot: $(cat second.err)"

expected='Sample language: Willkommen bei QOR Desktop! Grüße aus dem Menü (DE, Desktop)'
grep -qxF "$expected" first.err || fail "no translated greeting: $(cat first.err)"

# Where the two frames differ in the lower half (the keyboard stands there): the key that was lit
# and the one that is, side by side in one row. Thin lines (the edges of the keys, a pixel or two
# wide, differ from frame to frame) are opened away first.
box="$("$convert" first.png second.png -crop 1280x360+0+360 +repage -compose difference -composite \
  -colorspace gray -threshold 20% -morphology Open Square:3 -format '%@' info:)"
[[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no change between the frames ($box)"
w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=$((BASH_REMATCH[4] + 360))
[ "$w" -ge 40 ] && [ "$w" -le 200 ] && [ "$h" -ge 15 ] && [ "$h" -le 100 ] ||
  fail "the change between the frames is not two neighbouring keys: ${w}x${h}+${x}+${y}"

brightness() {  # brightness FILE X Y: the grey level 0..255 of one pixel
  "$convert" "$1" -crop "1x1+$2+$3" -colorspace gray -depth 8 gray:- | od -An -tu1 | xargs
}
left=$((x + w / 4)) right=$((x + 3 * w / 4)) mid=$((y + h / 2))
a_left=$(brightness first.png $left $mid) a_right=$(brightness first.png $right $mid)
b_left=$(brightness second.png $left $mid) b_right=$(brightness second.png $right $mid)
[ "$a_left" -gt $((a_right + 40)) ] || fail "first frame: the left key ($a_left) is not lit against the right ($a_right)"
[ "$b_right" -gt $((b_left + 40)) ] || fail "second frame: the right key ($b_right) is not lit against the left ($b_left)"

# The same first frame with the fonts: the lit key ("1") carries a dark label, the key to its
# right ("2") a light one; without the fonts both keys are plain.
fonts="$QOR_TOOLS_DIR/../xboxfs/Q/Fonts"
[ -f "$fonts/xbox.xtf" ] || fail "the generated fonts are missing (build qor_sample_fonts)"
mkdir -p xboxfs/Q/Fonts
cp "$fonts"/*.xtf xboxfs/Q/Fonts/
"$tool" --frames 60 xboxfs/Q/Xips/default.xap labels.png 2>labels.err || fail "xapshot: $(cat labels.err)"
count() {  # count FILE X Y W H LOW HIGH: pixels of the box whose grey level lies in LOW..HIGH
  "$convert" "$1" -crop "${4}x${5}+${2}+${3}" +repage -colorspace gray -depth 8 gray:- | od -An -v -tu1 |
    tr -s ' ' '\n' | awk -v lo="$6" -v hi="$7" '$1 != "" && $1 >= lo && $1 <= hi { n++ } END { print n + 0 }'
}
kw=$((w / 2 - 8)) kh=$((h - 8)) ky=$((y + 4))
lit_dark=$(count labels.png $((x + 4)) $ky $kw $kh 0 110) lit_plain=$(count first.png $((x + 4)) $ky $kw $kh 0 110)
next_light=$(count labels.png $((x + w / 2 + 4)) $ky $kw $kh 190 255)
next_plain=$(count first.png $((x + w / 2 + 4)) $ky $kw $kh 190 255)
[ "$lit_dark" -gt 4 ] && [ "$lit_plain" -eq 0 ] || fail "the lit key's label: $lit_dark dark pixels ($lit_plain without fonts)"
[ "$next_light" -gt 4 ] && [ "$next_plain" -eq 0 ] || fail "the next key's label: $next_light light pixels ($next_plain without fonts)"
echo ok
