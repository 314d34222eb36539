#!/usr/bin/env bash
# scripts/run.sh as a newcomer meets it, with nothing installed or built: in a copy of the
# repository's scripts, apt, cmake and the program are stand-ins that log what they are asked to
# do. run.sh installs only the program's packages, builds only the program and its run-time
# content, runs the program directly when a display is set, and on a virtual X server of its own
# (saying so in one line on standard error, telling the program nobody sees it, and taking the
# server and its temporary folder away afterwards) when neither DISPLAY nor WAYLAND_DISPLAY is.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/log "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/build/release" "$work/bin" "$work/tmp"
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
# The program reports its arguments and display (on a virtual one also the display's size as it
# reaches it with the key run.sh gave it, and whether a client without the key gets in), and
# ends with status 7.
cat >"$repo/build/release/qor-desktop" <<EOF
#!/usr/bin/env bash
echo "program DISPLAY=\${DISPLAY:-} headless=\${QOR_HEADLESS:-} args=\$*" >>"$log"
if [ -n "\${XAUTHORITY:-}" ]; then
  echo "screen \$(xdotool getdisplaygeometry 2>&1)" >>"$log"
  echo "without the key \$(XAUTHORITY=/dev/null xdotool getdisplaygeometry >/dev/null 2>&1 && echo reached || echo refused)" >>"$log"
fi
exit 7
EOF
chmod +x "$repo/scripts/"*.sh "$work/bin/"* "$repo/build/release/qor-desktop"

# Runs run.sh with only the given display variables and checks how the program was started.
#   check_run NAME DISPLAY WAYLAND_DISPLAY virtual_display(yes/no)
check_run() {
  local name="$1" display="$2" wayland="$3" virtual="$4"
  : >"$log"
  local env_args=(env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY -u QOR_HEADLESS PATH="$work/bin:$PATH" TMPDIR="$work/tmp")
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
  if [ "$virtual" = yes ]; then
    grep -qx 'program DISPLAY=:[0-9]* headless=1 args=--muted two words' "$log" ||
      fail "$name: the program did not run on a virtual display, told nobody sees it, with its arguments"
    local number
    number="$(sed -n 's/^program DISPLAY=:\([0-9]*\) .*/\1/p' "$log")"
    grep -qx 'screen 1280 720' "$log" || fail "$name: the program did not reach a 1280x720 virtual display"
    grep -qx 'without the key refused' "$log" || fail "$name: the virtual display lets in a client without its key"
    [ "$(wc -l <"$work/$name.err")" -eq 1 ] || fail "$name: not exactly one line on standard error"
    grep -q "virtual X server (Xvfb, display :$number)" "$work/$name.err" || fail "$name: the line does not say which virtual display is used"
    # Nothing of the server is left: no process, no temporary folder, no socket or lock file.
    [ -z "$(ls -A "$work/tmp")" ] || fail "$name: left in the temporary folder: $(ls -A "$work/tmp")"
    [ -z "$(processes_naming "$work/tmp")" ] || fail "$name: the virtual X server still runs"
    # Tests run side by side, and another one's server may take the freed number at once (its
    # socket and lock come and go while it starts and ends): a socket or lock file counts as
    # left only when it stays for three seconds with no living server holding the lock.
    local holder settle=$((SECONDS + 3))
    while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
      holder="$(tr -dc '0-9' 2>/dev/null <"/tmp/.X$number-lock" || true)"
      { [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null; } && break
      [ "$SECONDS" -lt "$settle" ] || fail "$name: the server's socket or lock file is left"
      sleep 0.1
    done
  else
    grep -qx "program DISPLAY=$display headless= args=--muted two words" "$log" || fail "$name: the program did not run directly with its arguments"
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
