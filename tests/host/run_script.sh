#!/usr/bin/env bash
# scripts/run.sh as a newcomer meets it, with nothing installed or built: in a copy of the
# repository's scripts, apt, cmake, xvfb-run and the program are stand-ins that log what they
# are asked to do. run.sh installs only the program's packages, builds only the program and its
# run-time content, runs the program directly when a display is set, and under xvfb-run (saying
# so in one line on standard error) when neither DISPLAY nor WAYLAND_DISPLAY is.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/log "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/build/release" "$work/bin"
cp "$QOR_SOURCE_DIR/scripts/run.sh" "$repo/scripts/"
log="$work/log"

cat >"$repo/scripts/install-deps.sh" <<EOF
#!/usr/bin/env bash
echo "install-deps \$*" >>"$log"
EOF
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$log"
EOF
# xvfb-run runs its command on a display of its own.
cat >"$work/bin/xvfb-run" <<EOF
#!/usr/bin/env bash
echo "xvfb-run \$*" >>"$log"
while [ \$# -gt 0 ] && [ "\${1#-}" != "\$1" ]; do
  case "\$1" in -s|-n|-f|-e|-p) shift 2 ;; *) shift ;; esac
done
DISPLAY=:99 exec "\$@"
EOF
# The program reports its arguments and display, and ends with status 7.
cat >"$repo/build/release/qor-desktop" <<EOF
#!/usr/bin/env bash
echo "program DISPLAY=\${DISPLAY:-} args=\$*" >>"$log"
exit 7
EOF
chmod +x "$repo/scripts/"*.sh "$work/bin/"* "$repo/build/release/qor-desktop"

# Runs run.sh with only the given display variables and checks how the program was started.
#   check_run NAME DISPLAY WAYLAND_DISPLAY under_xvfb(yes/no)
check_run() {
  local name="$1" display="$2" wayland="$3" xvfb="$4"
  : >"$log"
  local env_args=(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$work/bin:$PATH")
  [ -n "$display" ] && env_args+=(DISPLAY="$display")
  [ -n "$wayland" ] && env_args+=(WAYLAND_DISPLAY="$wayland")
  set +e
  (cd "$work" && "${env_args[@]}" repo/scripts/run.sh --muted "two words" 2>"$work/$name.err")
  local status=$?
  set -e
  [ "$status" -eq 7 ] || fail "$name: run.sh ended with status $status, not the program's 7"
  grep -qx 'install-deps program' "$log" || fail "$name: the program's packages were not asked for alone"
  grep -q '^cmake -S \. -B build/release .*-DQOR_TESTS=OFF' "$log" || fail "$name: a new tree does not leave the tests out"
  grep -q '^cmake -S \. -B build/release .*-DQOR_BENCH=OFF' "$log" || fail "$name: a new tree does not leave the benchmarks out"
  grep -q '^cmake --build build/release .*--target qor_runtime$' "$log" || fail "$name: not only the program's run-time target was built"
  if [ "$xvfb" = yes ]; then
    grep -q '^xvfb-run -a -s -screen 0 1280x720x24' "$log" || fail "$name: not run under xvfb-run"
    grep -qx 'program DISPLAY=:99 args=--muted two words' "$log" || fail "$name: the program did not run on the virtual display with its arguments"
    [ "$(wc -l <"$work/$name.err")" -eq 1 ] || fail "$name: not exactly one line on standard error"
    grep -q 'xvfb-run' "$work/$name.err" || fail "$name: the line does not say xvfb-run is used"
  else
    ! grep -q '^xvfb-run' "$log" || fail "$name: xvfb-run used although a display is set"
    grep -qx "program DISPLAY=$display args=--muted two words" "$log" || fail "$name: the program did not run directly with its arguments"
    [ ! -s "$work/$name.err" ] || fail "$name: run.sh said something on standard error"
  fi
}

check_run no-display "" "" yes
check_run x11 ":5" "" no
check_run wayland "" "wayland-0" no
check_run both ":5" "wayland-0" no

# A build tree that exists keeps its options (a developer's tree may build the benchmarks).
: >"$repo/build/release/CMakeCache.txt"
: >"$log"
(cd "$work" && env DISPLAY=:5 PATH="$work/bin:$PATH" repo/scripts/run.sh 2>/dev/null) || true
! grep -q '^cmake -S' "$log" || fail "an existing build tree was configured again with run.sh's options"
grep -q '^cmake --build build/release .*--target qor_runtime$' "$log" || fail "an existing build tree was not built"
echo ok
