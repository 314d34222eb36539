#!/usr/bin/env bash
# Installs what the program needs, builds the program and what it loads at run time (no tests,
# no benchmarks) in build/release, and runs it on the sample content beside it. Arguments go to
# the program. Without a display it runs under a virtual X server and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh program

build=build/release
# A new build tree leaves the tests and benchmarks out; one that exists keeps its options (a
# developer's release tree may build the benchmarks too). Either way only the program and its
# run-time content are built.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=OFF -DQOR_BENCH=OFF
fi
cmake --build "$build" -j"$(nproc)" --target qor_runtime

# The build keeps a copy of sample/xboxfs beside the program, which finds it there.
program=("$build/qor-desktop" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the program under xvfb-run, a virtual X server, where nothing is shown; Ctrl+C ends it, and QOR_EXIT_AFTER_FRAMES=N ./scripts/run.sh --dashboard runs the dashboard for N frames and ends" >&2
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "${program[@]}"
fi
exec "${program[@]}"
