#!/usr/bin/env bash
# The fuzz step of scripts/test.sh, in a copy of the repository's scripts with stand-ins for the
# package installer, cmake, ctest, xvfb-run and the fuzz targets: it fails when no fuzz target was
# built or one of them is missing, and passes only when every target of tests/fuzz ran and ended
# well. A failing test skips it, and test.sh says so and why. A skipped test is named with the
# reason it printed (ctest's summary says only "Skipped"). The tests run with a temporary
# folder and a session runtime folder of their own, which go when test.sh ends: a test that
# leaves something in its temporary folder fails the run, which names it.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.out; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/tests/fuzz/corpus" "$work/bin" "$work/tmp"
cp "$QOR_SOURCE_DIR/scripts/test.sh" "$repo/scripts/"
mkdir -p "$repo/tests/support"
cp "$QOR_SOURCE_DIR/tests/support/skipped_tests.py" "$repo/tests/support/"
printf '#!/usr/bin/env bash\nexit 0\n' >"$repo/scripts/install-deps.sh"
names=()
for src in "$QOR_SOURCE_DIR"/tests/fuzz/*.cpp; do
  name="$(basename "$src" .cpp)"
  names+=("$name")
  : >"$repo/tests/fuzz/$name.cpp"
  mkdir -p "$repo/tests/fuzz/corpus/$name"
done
[ "${#names[@]}" -gt 0 ] || fail "no fuzz target sources found"

# The fuzzing build makes the targets listed in $work/make (one name a line); each stand-in
# target ends with the status given in $work/status-NAME (0 when missing).
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
if [ "\$1" = --build ] && [ "\$2" = build/fuzz ]; then
  mkdir -p build/fuzz/fuzz
  while read -r name; do
    [ -n "\$name" ] || continue
    printf '#!/usr/bin/env bash\necho "stat::number_of_executed_units: 5"\nexit \$(cat "$work/status-%s" 2>/dev/null || echo 0)\n' "\$name" >"build/fuzz/fuzz/fuzz_\$name"
    chmod +x "build/fuzz/fuzz/fuzz_\$name"
  done <"$work/make"
fi
exit 0
EOF
# Three tests run by the real ctest, whose report test.sh reads: one skipped as GoogleTest skips
# (its message between "Skipped" and "[  SKIPPED ]"), one a script that says why and ends with
# the status that marks a skip, and one that runs.
mkdir -p "$work/skipping"
cat >"$work/skipping/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(skipping NONE)
enable_testing()
add_test(NAME content.HiddenProc COMMAND printf "%s\\n" "[ RUN      ] Drive.HiddenProc" "xboxfs_test.cpp:293: Skipped"
  "/proc cannot be hidden here: unshare: Operation not permitted" "[  SKIPPED ] Drive.HiddenProc (1 ms)")
set_tests_properties(content.HiddenProc PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME tools.no_room COMMAND sh -c "echo 'the first half: ok'; echo 'SKIP: no small disk can be mounted here'; exit 77")
set_tests_properties(tools.no_room PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME runs COMMAND echo "SKIP: only words")
CMAKE
cmake -S "$work/skipping" -B "$work/skipping/build" >"$work/skipping.out" 2>&1 || fail "configuring the skipping tests failed"
real_ctest="$(command -v ctest)"
# ctest writes down the folders it was given (with the runtime folder's mode), runs the three
# tests above for the report test.sh asks for, leaves a file in its temporary folder when
# $work/leave exists, and ends with the status in $work/ctest-status (0 when missing).
cat >"$work/bin/ctest" <<EOF
#!/usr/bin/env bash
echo "\$TMPDIR \$XDG_RUNTIME_DIR \$(stat -c %a "\$XDG_RUNTIME_DIR")" >"$work/ctest-folders"
while [ \$# -gt 0 ]; do
  [ "\$1" != --output-junit ] || "$real_ctest" --test-dir "$work/skipping/build" --output-junit "\$2" >/dev/null
  shift
done
[ ! -e "$work/leave" ] || touch "\$TMPDIR/qor-left-behind"
exit \$(cat "$work/ctest-status" 2>/dev/null || echo 0)
EOF
printf '#!/usr/bin/env bash\nwhile [ "${1#-}" != "$1" ]; do case "$1" in -s) shift 2 ;; *) shift ;; esac; done\nexec "$@"\n' \
  >"$work/bin/xvfb-run"
chmod +x "$repo/scripts/"*.sh "$work/bin/"*

# Runs test.sh in a fresh build tree; prints its status.
run() {
  rm -rf "$repo/build"
  set +e
  (cd "$repo" && PATH="$work/bin:$PATH" TMPDIR="$work/tmp" QOR_FUZZ_SECONDS=1 scripts/test.sh >"$work/$1.out" 2>&1)
  echo $?
  set -e
}

: >"$work/make"
[ "$(run none)" -ne 0 ] || fail "the fuzz step passed although no fuzz target was built"
grep -q 'no fuzz target was built' "$work/none.out" || fail "no reason given for the failed fuzz step"

printf '%s\n' "${names[@]}" >"$work/make"
[ "$(run all)" -eq 0 ] || fail "the fuzz step failed although every target ran well"
grep -qx "test.sh: skipped content.HiddenProc: /proc cannot be hidden here: unshare: Operation not permitted" \
  "$work/all.out" || fail "the skipped GoogleTest test is not named with its reason"
grep -qx "test.sh: skipped tools.no_room: no small disk can be mounted here" "$work/all.out" ||
  fail "the skipped script is not named with its reason"
! grep -q "skipped runs" "$work/all.out" || fail "a test that ran is named as skipped"
for name in "${names[@]}"; do
  grep -qx "fuzz $name: ok (stat::number_of_executed_units: 5)" "$work/all.out" || fail "target $name did not run"
done
read -r tests_tmp tests_runtime runtime_mode <"$work/ctest-folders"
case "$tests_tmp $tests_runtime" in
  "$work/tmp/"*" $work/tmp/"*) ;;
  *) fail "the tests did not get folders of their own inside the temporary folder: \"$tests_tmp\" \"$tests_runtime\"" ;;
esac
[ "$tests_tmp" != "$tests_runtime" ] || fail "the tests' temporary folder is their runtime folder"
[ "$runtime_mode" = 700 ] || fail "the tests' runtime folder has mode $runtime_mode, not 700"
[ -z "$(ls -A "$work/tmp")" ] || fail "test.sh left this in the temporary folder: $(ls -A "$work/tmp")"

touch "$work/leave"
[ "$(run leaving)" -ne 0 ] || fail "the run passed although a test left a file in its temporary folder"
[ "$(tail -n 1 "$work/leaving.out")" = "test.sh: a test left a file behind (status 1), so the fuzz step is skipped" ] ||
  fail "test.sh does not end by saying that a test left a file behind"
grep -qx "test.sh: the tests left this in the temporary folder: qor-left-behind" "$work/leaving.out" ||
  fail "the file left behind is not named"
! grep -q '^fuzz ' "$work/leaving.out" || fail "a fuzz target ran although a test left a file behind"
[ -z "$(ls -A "$work/tmp")" ] || fail "test.sh left the tests' leftovers in the temporary folder: $(ls -A "$work/tmp")"
rm "$work/leave"

printf '%s\n' "${names[@]:1}" >"$work/make"
[ "$(run missing)" -ne 0 ] || fail "the fuzz step passed although the target ${names[0]} was not built"
grep -qx "fuzz ${names[0]}: FAILED (no fuzz target was built)" "$work/missing.out" || fail "the missing target is not named"

printf '%s\n' "${names[@]}" >"$work/make"
echo 1 >"$work/status-${names[0]}"
[ "$(run failing)" -ne 0 ] || fail "the fuzz step passed although a target failed"
grep -q "fuzz ${names[0]}: the failing input is in build/fuzz/artifacts/${names[0]}/" "$work/failing.out" ||
  fail "no word on keeping the failing input"

rm -f "$work/status-${names[0]}"
echo 8 >"$work/ctest-status"
[ "$(run test_failed)" -eq 8 ] || fail "a failing test did not end test.sh with ctest's status"
[ "$(tail -n 1 "$work/test_failed.out")" = "test.sh: a test failed (status 8), so the fuzz step is skipped (it runs once every test passes); ctest lists the failures above" ] ||
  fail "test.sh does not end by saying that the fuzz step is skipped and why"
! grep -q '^fuzz ' "$work/test_failed.out" || fail "a fuzz target ran although a test failed"
echo ok
