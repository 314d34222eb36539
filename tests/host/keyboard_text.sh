#!/usr/bin/env bash
# The on-screen keyboard and the language tables through the program's own start-up (xapshot,
# with the generated fonts): the Text nodes the keyboard draws take its edited line and each
# key's label (their `text` then says so to the scripts), and a switch to German through the
# Translator lays a translated text out again in its longer German form. Needs a display
# (ctest runs under xvfb-run) and ImageMagick.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
require_generated_fonts
image_check_setup

cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/xboxfs"
cd "$work"
mkdir -p xboxfs/Q/Fonts
cp "$fonts"/*.xtf xboxfs/Q/Fonts/
{ printf '\xff\xfe'; printf 'Hello=Hallo Welt\r\nDONE=FERTIG\r\n' | iconv -f UTF-8 -t UTF-16LE; } >xboxfs/Q/Language/German.dat

keys=""
for i in $(seq 2 44); do keys+="      Shape { geometry Text {} }"$'\n'; done
cat >keyboard.xap <<EOF
Viewpoint { position 0 0 8 }
DEF Language Translator {}
// The keyboard stands far to the side: its nodes are drawn (and take the hand-over) off screen.
Transform
{
  translation 100 0 0
  children
  [
    DEF K Keyboard
    {
      text Shape { geometry DEF Line Text { translate false } }
      keys
      [
      Shape { geometry DEF Done Text {} }
      Shape { geometry DEF One Text {} }
$keys      ]
    }
  ]
}
Shape
{
  appearance Appearance { material MaxMaterial { name "XBOXgreen" } }
  geometry Text { text "Hello" justify "middle" }
}
var ticks;
function initialize() { ticks = 0; K.Insert("hi"); K.CursorLeft(); }
behavior
{
  ticks += 1;
  if (ticks == 2)
  {
    log("line: " + Line.text);
    log("keys: " + Done.text + " " + One.text);
    Language.SetLanguage(2);
  }
  sleep 1;
}
EOF

shot() {  # shot FRAMES OUT: the frame after that many one-second frames
  "$QOR_TOOLS_DIR/xapshot" --dt 1 --frames "$1" --size 640x360 keyboard.xap "$2" 2>"$2.err" ||
    fail "xapshot failed: $(cat "$2.err")"
}
shot 1 english.png
shot 3 german.png
grep -qx 'line: hi' german.png.err || fail "the edited line did not reach its Text node: $(cat german.png.err)"
grep -qx 'keys: DONE 1' german.png.err || fail "the key labels did not reach their Text nodes: $(cat german.png.err)"

width() {  # the width of what was drawn on the cleared frame
  "$convert" "$1" -alpha off -fuzz 10% -trim -format '%w' info:
}
before="$(width english.png)" after="$(width german.png)"
echo "Hello: ${before} pixels wide; Hallo Welt: ${after}"
[ "$before" -gt 40 ] || fail "the English text is not drawn (${before} pixels wide)"
[ $((after * 10)) -gt $((before * 15)) ] || fail "the text was not laid out again in German (${before} -> ${after})"
echo ok
