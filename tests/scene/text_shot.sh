#!/usr/bin/env bash
# A Text shape in the generated "XBox Book" face as xapshot draws it: along the line, ink
# appears inside the ink box of every glyph where the layout puts it (pen positions from the
# glyphs' advances in the font file, through the viewpoint's projection) and nowhere between the
# glyphs or beyond the line's ends.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
require_generated_fonts xboxbook.xtf
image_check_setup
cd "$work"

mkdir -p xboxfs/Q/Fonts xboxfs/Q/System xboxfs/Q/Skins/Plain
cp "$fonts"/*.xtf xboxfs/Q/Fonts/
printf '[Dashboard Settings]\nCurrent Skin=Plain\n' >xboxfs/Q/System/Config.ini
printf '[default]\nColor=255, 255, 255, 255\n' >xboxfs/Q/Skins/Plain/Plain.xbx

# The camera 4 units in front of the line's plane, a 45-degree view; the line starts at x = -1.2
# on the baseline y = -0.3. At 8 seconds the view's slow sway is at rest.
text="HIHlT Wi"
cat >text.xap <<XAP
Viewpoint { position 0 0 4 fieldOfView 0.785398 }
Transform
{
    translation -1.2 -0.3 0
    children
    [
        Shape
        {
            appearance Appearance { material MaxMaterial { name "NavType" } }
            geometry Text { text "$text" font "body" }
        }
    ]
}
XAP
size=400
"$QOR_TOOLS_DIR/xapshot" --size ${size}x${size} --frames 1 --dt 8 text.xap shot.png 2>err.txt ||
  fail "xapshot failed: $(cat err.txt)"
"$convert" shot.png -depth 8 rgb:shot.rgb

python3 - "$text" "$size" xboxfs/Q/Fonts/xboxbook.xtf shot.rgb <<'PY' || fail "the ink does not follow the layout"
import math, struct, sys
text, size, font, shot = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
d = open(font, "rb").read()
cb, = struct.unpack_from("<I", d, 40)
count, nranges = struct.unpack_from("<II", d, 48)
ranges = [struct.unpack_from("<HH", d, 56 + 4 * i) for i in range(nranges)]
def glyph(ch):
    base = 0
    for low, n in ranges:
        if low <= ord(ch) < low + n:
            return struct.unpack_from("<6f", d, 40 + cb + 28 * (base + ord(ch) - low))
        base += n
    raise SystemExit("no glyph for " + ch)
px = open(shot, "rb").read()
def ink(x, y):  # anything brighter than the default sky (0, 0, 76)
    r, g, b = px[3 * (y * size + x): 3 * (y * size + x) + 3]
    return r > 60 or g > 60
# Scene point (X, Y) on the plane z = 0 to pixels: 4 units away, tan(22.5 degrees) to each edge.
k = (size / 2) / (4 * math.tan(0.785398 / 2))
def sx(X): return size / 2 + (X - 1.2) * k
def sy(Y): return size / 2 - (Y - 0.3) * k
# The band of rows inside every upper-case glyph's ink: from 0.1 above the baseline to the cap
# height less 0.1.
top = min(glyph(c)[3] for c in text if c.isupper())
rows = range(math.ceil(sy(top - 0.1)), math.floor(sy(0.1)) + 1)
pen, boxes = 0.0, []
for c in text:
    w, h, ox, oy, adv, _ = glyph(c)
    if w > 0:
        boxes.append((c, sx(pen + ox), sx(pen + ox + w)))
    pen += adv
def column_has_ink(x): return any(ink(x, y) for y in rows)
bad = []
for c, left, right in boxes:
    cols = [x for x in range(math.ceil(left) + 1, math.floor(right) - 1)]
    if not cols or not any(column_has_ink(x) for x in cols):
        bad.append("no ink inside %r (columns %.1f to %.1f)" % (c, left, right))
# Outside the boxes (one pixel of slack for the edges) the line's rows are empty, from the left
# edge of the picture to its right edge.
for x in range(size):
    if any(left - 1.5 <= x <= right + 1.5 for _, left, right in boxes):
        continue
    if column_has_ink(x):
        bad.append("ink at column %d, outside every glyph" % x)
print("%d glyphs, %d rows checked" % (len(boxes), len(rows)))
if bad:
    print("\n".join(bad[:20]))
    sys.exit(1)
PY
