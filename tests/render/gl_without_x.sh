#!/usr/bin/env bash
# A GL test that cannot reach an X server (none running, or one that refuses the connection)
# gets SDL's offscreen EGL driver instead. It must pass exactly as under X, the leak check at
# exit included: SDL unloads libEGL at shutdown, and without the harness keeping the GL stack
# loaded the driver's allocations showed up as leaks of an unknown module.
set -uo pipefail
binary=./qor_tests_render
[ -x "$binary" ] || { echo "$binary not built"; exit 1; }
filter='RenderPixels.DrawsReachingOutsideTheirBuffersAreRefused:RenderPixels.VertexColourArrivesInItsChannels'

check() {
  local why="$1"
  shift
  local out status
  out="$("$@" "$binary" --gtest_filter="$filter" 2>&1)"
  status=$?
  if [ "$status" -ne 0 ]; then
    printf '%s\n' "$out" | tail -25
    echo "FAILED ($why): exit status $status"
    exit 1
  fi
}

check "no X server" env -u DISPLAY
if [ -n "${DISPLAY:-}" ]; then
  check "X server refuses the connection" env XAUTHORITY=/dev/null
fi
echo "GL tests pass on the offscreen driver"
