#!/usr/bin/env bash
# The commands the manual gives, run as a person runs them: each as it stands in its page, from
# the folder the page says to run it from, with the page's placeholders filled in, without the
# environment ctest gives the tests (no sanitizer options, no sound stand-in). Each must end
# with status 0 and do what the page says. "build/test" and "build/release" stand for the build
# being tested; what a command writes into the source tree goes to a copy of it instead.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
make_work_folder
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"

# The manual's pages as one line each, so a command broken over lines is found too.
page_text() { tr '\n' ' ' <"$QOR_SOURCE_DIR/$1" | tr -s ' '; }

# A copy of the source tree's parts the commands read and write, with its build/test and
# build/release leading to the build being tested.
root="$work/root"
mkdir -p "$root/build" "$root/sample/tools"
cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$root/sample/"
cp "$QOR_SOURCE_DIR/sample/tools/backdrop.png" "$root/sample/tools/"
ln -s "$QOR_SOURCE_DIR/src" "$QOR_SOURCE_DIR/tests" "$root/"
ln -s "$build" "$root/build/test"
ln -s "$build" "$root/build/release"

# PAGE | FOLDER (the copy's root, or build/test) | THE COMMAND AS THE PAGE WRITES IT | THE
# COMMAND RUN (placeholders filled in; empty: the same) | WHAT IT MUST HAVE MADE (a file) or printed
commands=(
  "docs/layout.md|.|ctest --test-dir build/test -R layering||tests passed"
  "docs/layout.md|.|cmake -DSRC_DIR=src -DLAYERS=src/layers.txt -P tests/layering/check_layers.cmake||"
  "docs/layout.md|.|check_hooks.cmake|cmake -DSRC_DIR=src -DLAYERS=src/layers.txt -P tests/layering/check_hooks.cmake|"
  "docs/running.md|.|xvfb-run -a -s \"-screen 0 1280x720x24 -noreset\" ctest --test-dir build/test -j2|xvfb-run -a -s \"-screen 0 1280x720x24 -noreset\" ctest --test-dir build/test -j2 -R ^layering[.]includes$|tests passed"
  "docs/diagnostics.md|.|cd build/test && tools/xaprun --frames 60 xboxfs/Q/Xips/default.xap||"
  "docs/diagnostics.md|build/test|tools/xapdis FILE|tools/xapdis xboxfs/Q/Xips/default.xap|opNewNode"
  "docs/diagnostics.md|build/test|tools/xapshot [--frames N] [--dt SECONDS] [--size WxH] FILE OUT.png|tools/xapshot --frames 2 --dt 0.05 --size 320x180 xboxfs/Q/Xips/default.xap $work/shot.png|$work/shot.png"
  "docs/content.md|.|build/test/tools/samplexip sample/xboxfs/Q/Xips/default.xip||sample/xboxfs/Q/Xips/default.xip"
  "docs/content.md|.|build/test/tools/png2xbx sample/tools/backdrop.png sample/xboxfs/Q/Xips/backdrop.xbx||sample/xboxfs/Q/Xips/backdrop.xbx"
  "docs/content.md|.|build/test/tools/mkmesh torus 1.4 0.4 48 16 sample/xboxfs/Q/Xips/showcase/ring.xm||sample/xboxfs/Q/Xips/showcase/ring.xm"
  "docs/content.md|.|build/release/tools/mkxtf [--range LOW:COUNT]... FONT.ttf \"Face Name\" OUT.xtf|build/release/tools/mkxtf --range 32:95 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \"Face Name\" $work/face.xtf|$work/face.xtf"
)

n=0
for row in "${commands[@]}"; do
  IFS='|' read -r page folder written run made <<<"$row"
  n=$((n + 1))
  page_text "$page" | grep -qF -- "$written" || fail "$page no longer gives: $written (update this table with the page)"
  run="${run:-$written}"
  # A file of the sample's copy that the command makes again must be made anew.
  case "$made" in sample/*) rm -f "$root/$made" ;; esac
  status=0
  (cd "$root/$folder" && env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u SDL_AUDIODRIVER \
    -u QOR_TOOLS_DIR -u QOR_SOURCE_DIR bash -c "$run" >"$work/$n.out" 2>"$work/$n.err") || status=$?
  [ "$status" -eq 0 ] || fail "$page: \"$run\" ended with status $status (in $work/$n.*)"
  case "$made" in
    "") ;;
    sample/*) [ -s "$root/$made" ] || fail "$page: \"$run\" did not make $made" ;;
    /*) [ -s "$made" ] || fail "$page: \"$run\" did not make $made" ;;
    *) grep -q -- "$made" "$work/$n.out" || fail "$page: \"$run\" did not print \"$made\"" ;;
  esac
  ! grep -q 'No tests were found' "$work/$n.out" || fail "$page: \"$run\" found no tests"
done
echo "ok ($n commands)"
