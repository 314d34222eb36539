#!/usr/bin/env bash
# Sound through SDL's own choice of driver (not the tests' dummy one): on a machine without a
# sound card ALSA's library would print its own lines while SDL probes it; they go to the
# debugger output, so standard error holds no "ALSA lib" line unless QOR_DEBUG_OUTPUT=1 asks for
# them. On a machine with sound there are none either way.
set -euo pipefail
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

mkdir -p "$work/run"
cp "$build/qor-desktop" "$work/run/"
cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/run/xboxfs"
set +e
env -u SDL_AUDIODRIVER -u QOR_DEBUG_OUTPUT SDL_VIDEODRIVER=offscreen QOR_EXIT_AFTER_FRAMES=3 \
  "$work/run/qor-desktop" --dashboard >"$work/run.out" 2>"$work/run.err"
status=$?
set -e
[ "$status" -eq 0 ] || fail "ended with status $status"
! grep -a -q '^ALSA lib' "$work/run.err" || fail "ALSA's own lines reached standard error"
echo ok
