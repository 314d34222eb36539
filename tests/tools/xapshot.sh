#!/usr/bin/env bash
# xapshot renders a start-up class through the program's start-up and frame, with the clock it is
# given, and writes the back buffer as a PNG of the asked size; bad usage gives 2, a class that
# does not load gives 1.
set -euo pipefail
tool="$QOR_TOOLS_DIR/xapshot"
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup
cd "$work"

pixel() {  # pixel FILE X Y: "r g b a"
  "$convert" "$1" -crop "1x1+$2+$3" -depth 8 rgba:- | od -An -tu1 | xargs
}
near() {  # near "r g b a" "r g b a" TOLERANCE
  local -a a=($1) b=($2)
  for i in 0 1 2 3; do
    local d=$((a[i] - b[i]))
    [ "${d#-}" -le "$3" ] || return 1
  done
}

# A skin of our own: every recipe the scenes below use is coloured from its "default" section.
mkdir -p xboxfs/Q/System xboxfs/Q/Skins/Plain
printf '[Dashboard Settings]\nCurrent Skin=Plain\n' >xboxfs/Q/System/Config.ini
printf '[default]\nColor=40, 170, 60, 255\nColorA=10, 20, 30, 255\nColorB=200, 120, 40, 255\n' \
  >xboxfs/Q/Skins/Plain/Plain.xbx

# Bad usage.
for args in "" "only.xap" "--frames 0 a.xap b.png" "--size 10 a.xap b.png" "--size 0x5 a.xap b.png" \
  "--dt -1 a.xap b.png" "--bogus a.xap b.png" "a.xap b.png c.png"; do
  set +e
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "'$args' gave status $status, not 2"
done

# A class that cannot be read or does not compile: status 1, the reason on standard error, no PNG.
set +e
"$tool" missing.xap out.png 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] || fail "a missing file gave status $status"
grep -q "xapshot: cannot open missing.xap" err.txt || fail "no reason for the missing file: $(cat err.txt)"
echo 'Shape { geometry Box { } ' >broken.xap
set +e
"$tool" broken.xap out.png 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] || fail "a class with a syntax error gave status $status"
grep -q "did not load" err.txt || fail "no reason for the broken class: $(cat err.txt)"
[ ! -e out.png ] || fail "a PNG was written for a class that did not load"

# Nothing to draw: the whole frame is the default sky 0xFF00004C, at the asked size.
echo 'function initialize() { }' >empty.xap
"$tool" --size 64x48 empty.xap sky.png
[ "$("$convert" sky.png -format '%w %h' info:)" = "64 48" ] || fail "sky.png is not 64 x 48"
for xy in "0 0" "63 47" "32 24"; do
  # shellcheck disable=SC2086
  [ "$(pixel sky.png $xy)" = "0 0 76 255" ] || fail "sky pixel at $xy is $(pixel sky.png $xy)"
done

# A large two-sided falloff sphere around the viewer: wherever the view ray meets it along the
# surface normal the falloff gives the front colour ("ColorB") exactly. The shape shows only
# once its behaviour has slept 0.5 s of the injected clock.
cat >sphere.xap <<'XAP'
DEF Ball Shape {
  appearance Appearance { material MaxMaterial { name "FlatSurfaces2sided" } }
  geometry Sphere { radius 100 }
}
function initialize() { Ball.visible = false; }
behavior { sleep 0.5; Ball.visible = true; }
XAP
"$tool" --size 64x48 --frames 3 --dt 0.1 sphere.xap early.png
[ "$(pixel early.png 32 24)" = "0 0 76 255" ] || fail "the sphere shows before 0.5 s: $(pixel early.png 32 24)"
"$tool" --size 64x48 --frames 10 --dt 0.1 sphere.xap late.png
near "$(pixel late.png 32 24)" "200 120 40 255" 2 || fail "the sphere's front colour is $(pixel late.png 32 24)"
echo "ok"
