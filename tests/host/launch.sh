#!/usr/bin/env bash
# Launching titles with the real program under Xvfb. A start-up class calls the script built-in
# "launch" for a title whose shortcut names a stand-in game (a script of ours that records its
# arguments, whether its parent's window is visible, and its exit); the game's path holds
# ";", "&&", "$( )" and back-quotes. Then: the window is hidden while the game runs, the game
# gets exactly the title's arguments and nothing else runs, the dashboard ends with status 0
# and a new copy starts with "--preview" (stopped here). A URL title goes to an "xdg-open"
# stand-in first on PATH as one argument. A quit while the game runs ends the game and the
# dashboard. Needs a display (ctest runs under xvfb-run) and xdotool.
set -euo pipefail
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err "$work"/rec*/*; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done
  exit 1
}
command -v xdotool >/dev/null || fail "xdotool is missing (scripts/install-deps.sh installs it)"

# Other tests may show windows of the same name on this display: look for the dashboard's own.
window_visible() { xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1; }

# waits up to $2 tenths of a second for the command $1 to succeed
wait_for() {
  for _ in $(seq 1 "$2"); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# A run folder with the program and a small content tree whose start-up class launches the
# title "E:\Games\Demo" two seconds in, unless a launched game has left E:\launched.txt.
make_run() {
  local run="$1"
  mkdir -p "$run/xboxfs/Q/Xips" "$run/xboxfs/Q/Skins/Stock" "$run/xboxfs/Q/System" "$run/xboxfs/E/Games/Demo"
  cp "$build/qor-desktop" "$run/"
  printf '[default]\n' >"$run/xboxfs/Q/Skins/Stock/Stock.xbx"
  printf '[Dashboard Settings]\nCurrent Skin=Stock\n' >"$run/xboxfs/Q/System/Config.ini"
  cat >"$run/xboxfs/Q/Xips/default.xap" <<'EOF'
DEF Cfg Config {}
var frames;
function initialize() { frames = 0; }
behavior
{
    frames = frames + 1;
    if (frames == 20)
    {
        if (Cfg.FileExists("E:\\launched.txt"))
            log("launch test: new run");
        else
            launch("E:\\Games\\Demo\\default.xbe");
    }
    sleep 0.1;
}
EOF
}

# The stand-in game: records its arguments, whether the dashboard's window goes hidden while it
# runs (the dashboard hides it just after starting the game; a busy X server may take a while,
# so up to 30 s), and how it ended; leaves E:\launched.txt for the new run.
make_game() {
  mkdir -p "$(dirname "$1")"
  cat >"$1" <<'EOF'
#!/bin/sh
rec="$QOR_TEST_RECORD"
for a in "$0" "$@"; do printf '%s\n' "$a"; done >"$rec/args"
seen=visible
for _ in $(seq 300); do
  xdotool search --onlyvisible --pid "$PPID" >/dev/null 2>&1 || { seen=hidden; break; }
  sleep 0.1
done
echo "$seen" >"$rec/window"
: >xboxfs/E/launched.txt
# The game plays for a while: its own time, not a wait for the dashboard.
sleep "${QOR_TEST_GAME_SECONDS:-0.5}" &
sleeper=$!
trap 'kill $sleeper 2>/dev/null; echo terminated >"$rec/status"; exit 143' TERM
wait $sleeper
echo "exit 7" >"$rec/status"
exit 7
EOF
  chmod +x "$1"
}

# Starts the dashboard of run folder $1 from $work with output $work/$2.out/.err; sets $pid.
start_dashboard() {
  (cd "$work" && exec env --default-signal=INT "$1/qor-desktop" --dashboard --muted >"$work/$2.out" 2>"$work/$2.err") &
  pid=$!
  pids+=("$pid")
  wait_for "grep -q 'entering main loop' '$work/$2.out'" 600 || fail "$2: the dashboard did not reach its main loop"
}

# The new run named in $work/$1.err: started with the same arguments plus "--preview", reaches
# its main loop and sees the launched game's file; then it is stopped.
check_and_stop_new_run() {
  local new
  new="$(sed -n 's/^\[launch\] New run started, PID \([0-9]*\)$/\1/p' "$work/$1.err")"
  [ -n "$new" ] || fail "$1: no new run was started"
  pids+=("$new")
  local args
  args="$(tr '\0' '\n' <"/proc/$new/cmdline")"
  [ "$args" = "$(printf '%s\n' "$2/qor-desktop" --dashboard --muted --preview)" ] || fail "$1: new run arguments: $args"
  wait_for "grep -q 'launch test: new run' '$work/$1.err'" 600 || fail "$1: the new run did not start its scene"
  kill -TERM "$new"
  wait_for "[ ! -e /proc/$new ] || grep -q '^[^ ]* ([^)]*) Z' /proc/$new/stat" 300 || fail "$1: the new run did not end"
}

# ---- 1. A game: hidden window, exact arguments, a new run afterwards ----
run="$work/run1"
make_run "$run"
odd="$work/odd;x && \$(touch pwned1) \`touch pwned2\`"
make_game "$odd/game.sh"
printf '%s\r\n' "Launch=\"$odd/game.sh\" \"two words\" a\\\"b ;touch pwned3 \$(touch pwned4) \`touch pwned5\` && touch pwned6" \
  >"$run/xboxfs/E/Games/Demo/default.qorshortcut"
export QOR_TEST_RECORD="$work/rec1"
mkdir -p "$QOR_TEST_RECORD"
start_dashboard "$run" run1
window_visible "$pid" || fail "the dashboard's window is not visible before the launch"
first=$pid
set +e
wait "$first"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the dashboard ended with status $status after the game"
[ "$(cat "$work/rec1/window")" = hidden ] || fail "the window was visible while the game ran"
expected="$(printf '%s\n' "$odd/game.sh" "two words" 'a"b' ';touch' pwned3 '$(touch' 'pwned4)' '`touch' 'pwned5`' '&&' \
  'touch' pwned6)"
[ "$(cat "$work/rec1/args")" = "$expected" ] || fail "the game's arguments differ"
[ "$(cat "$work/rec1/status")" = "exit 7" ] || fail "the game did not end by itself"
grep -q '^\[launch\] Starting game: ' "$work/run1.err" || fail "no starting line"
grep -q '^\[launch\] Game PID [0-9]* -- dashboard hidden, waiting\.\.\.$' "$work/run1.err" || fail "no waiting line"
grep -qx '\[launch\] Game exited -- restarting' "$work/run1.err" || fail "no restarting line"
check_and_stop_new_run run1 "$run"
[ -z "$(find "$work" -name 'pwned*')" ] || fail "a launch ran something else: $(find "$work" -name 'pwned*')"

# ---- 2. A URL: one argument to xdg-open ----
run="$work/run2"
make_run "$run"
mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<'EOF'
#!/bin/sh
for a in "$0" "$@"; do printf '%s\n' "$a"; done >"$QOR_TEST_RECORD/args"
: >xboxfs/E/launched.txt
EOF
chmod +x "$work/bin/xdg-open"
url='steam://rungameid/42?a=1&b=$(touch pwned7);`touch pwned8`'
printf '%s\r\n' "Launch=$url" >"$run/xboxfs/E/Games/Demo/default.qorshortcut"
export QOR_TEST_RECORD="$work/rec2"
mkdir -p "$QOR_TEST_RECORD"
PATH="$work/bin:$PATH" start_dashboard "$run" run2
set +e
wait "$pid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the dashboard ended with status $status after the URL"
[ "$(cat "$work/rec2/args")" = "$(printf '%s\n' "$work/bin/xdg-open" "$url")" ] || fail "xdg-open got other arguments"
check_and_stop_new_run run2 "$run"
[ -z "$(find "$work" -name 'pwned*')" ] || fail "the URL launch ran something else"

# ---- 3. A quit while the game runs ends both ----
run="$work/run3"
make_run "$run"
make_game "$work/game3/game.sh"
printf '%s\r\n' "Launch=$work/game3/game.sh" >"$run/xboxfs/E/Games/Demo/default.qorshortcut"
export QOR_TEST_RECORD="$work/rec3" QOR_TEST_GAME_SECONDS=30
mkdir -p "$QOR_TEST_RECORD"
start_dashboard "$run" run3
wait_for "[ -s '$work/rec3/window' ]" 600 || fail "the long game did not start"
kill -TERM "$pid"
set +e
wait "$pid"
status=$?
set -e
[ "$status" -eq 0 ] || fail "a quit during the game ended the dashboard with status $status"
wait_for "[ -s '$work/rec3/status' ]" 300 || fail "the game was not ended"
[ "$(cat "$work/rec3/status")" = terminated ] || fail "the game ended otherwise: $(cat "$work/rec3/status")"
grep -q 'Quit while the game runs' "$work/run3.err" || fail "no quit line"
! grep -q 'New run started' "$work/run3.err" || fail "a quit started a new run"
echo ok
