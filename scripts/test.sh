#!/usr/bin/env bash
# Installs the packages, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test under a private X server, then runs each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh all

jobs="$(nproc)"
# QOR_WERROR=ON (CI sets it) turns every compiler warning into an error.
werror="${QOR_WERROR:-OFF}"
# The steps after a failing one are skipped: saying which, and why, ends this script's output.
skipped() {  # STATUS WHAT-FAILED WHAT-IS-SKIPPED
  echo "test.sh: $2 (status $1), so $3" >&2
  exit "$1"
}
# The tests and fuzz targets run with a temporary folder, a session runtime folder and a cache
# folder of their own, inside one that goes when this script ends: the sound library keeps its
# runtime files there (without a runtime folder it makes one in the home folder), the GL
# library its compiled shaders (else in the home folder's .cache), and whatever a test leaves
# in the temporary folder is named and fails the run.
run_dir="$(mktemp -d "${TMPDIR:-/tmp}/qor-test.XXXXXXXX")"
trap 'rm -rf "$run_dir"' EXIT
mkdir -m 700 "$run_dir/tmp" "$run_dir/runtime" "$run_dir/cache"
own_folders=(env TMPDIR="$run_dir/tmp" XDG_RUNTIME_DIR="$run_dir/runtime" XDG_CACHE_HOME="$run_dir/cache")
left_behind() {  # WHO
  local left
  left="$(ls -A "$run_dir/tmp" | paste -sd ' ' -)"
  [ -n "$left" ] || return 0
  echo "test.sh: $1 left this in the temporary folder: $left" >&2
  return 1
}
status=0
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE=ON -DQOR_WERROR="$werror" || status=$?
[ "$status" -eq 0 ] || skipped "$status" "configuring build/test failed" "no test ran and the fuzz step is skipped"
cmake --build build/test -j"$jobs" || status=$?
[ "$status" -eq 0 ] || skipped "$status" "the build failed" "no test ran and the fuzz step is skipped; the errors are above"
# -noreset: the server would otherwise reset (refusing connections meanwhile) each time the
# last test process using it disconnects.
"${own_folders[@]}" xvfb-run -a -s "-screen 0 1280x720x24 -noreset" \
  ctest --test-dir build/test -j"$jobs" --output-on-failure --timeout 600 --output-junit "$run_dir/tests.xml" || status=$?
# ctest's summary names a skipped test ("***Skipped") without the reason it printed; its report
# holds the test's output, from which each skipped test is named with its reason.
[ ! -f "$run_dir/tests.xml" ] || python3 tests/support/skipped_tests.py "$run_dir/tests.xml" "test.sh: " || true
[ "$status" -eq 0 ] || skipped "$status" "a test failed" \
  "the fuzz step is skipped (it runs once every test passes); ctest lists the failures above"
left_behind "the tests" || skipped 1 "a test left a file behind" "the fuzz step is skipped"

# Fuzzing: clang with libFuzzer; each target starts from its fixed seed corpus.
fuzz_seconds="${QOR_FUZZ_SECONDS:-30}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQOR_FUZZ=ON -DQOR_BENCH=OFF -DQOR_WERROR="$werror"
cmake --build build/fuzz -j"$jobs" --target qor_fuzz_all
pids=()
# Every target source must have given a fuzzer: a fuzz step that ran nothing passes nothing.
for src in tests/fuzz/*.cpp; do
  [ -e "$src" ] || continue
  name="$(basename "$src" .cpp)"
  target="build/fuzz/fuzz/fuzz_$name"
  if [ ! -x "$target" ]; then
    echo "fuzz $name: FAILED (no fuzz target was built)"; status=1; continue
  fi
  work="build/fuzz/work/$name"; artifacts="build/fuzz/artifacts/$name/"
  rm -rf "$work"; mkdir -p "$work" "$artifacts"
  "${own_folders[@]}" ASAN_OPTIONS=detect_leaks=1 "$target" -seed=1 -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
    -timeout=10 -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$work" "tests/fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1 &
  pids+=("$!:$name")
done
if [ "${#pids[@]}" -eq 0 ]; then
  echo "fuzz: FAILED (no fuzz target was built)"; exit 1
fi
for entry in "${pids[@]}"; do
  pid="${entry%%:*}"; name="${entry#*:}"
  if wait "$pid"; then
    echo "fuzz $name: ok ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "build/fuzz/$name.log" || true))"
  else
    echo "fuzz $name: FAILED"; tail -n 60 "build/fuzz/$name.log"; status=1
    # The input that failed stays in the corpus as a regression seed once it is fixed.
    echo "fuzz $name: the failing input is in build/fuzz/artifacts/$name/; add it to tests/fuzz/corpus/$name/ with the fix"
  fi
done
left_behind "the fuzz step" || status=1
exit "$status"
