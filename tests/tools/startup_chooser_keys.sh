#!/usr/bin/env bash
# The start-up chooser answered from the keyboard in the running program, and the dashboard's
# clock after a wait there. Started without a start-up mode the program shows the chooser with
# "Dashboard Mode" focused, so Return typed with xdotool starts the dashboard at once. The chooser
# is left waiting longer than the shell's screen-saver delay first: in the dashboard the screen
# saver still waits its whole delay ("Shell: screen saver on" is not there yet when the main
# menu arrives, a second into the dashboard, but comes later), and the main menu's level change,
# begun during start-up, is not skipped either (it arrives after the first frames, not in them).
# The program runs as run.sh runs it where there is no display (QOR_HEADLESS=1): the waiting
# chooser nobody sees goes down to a frame a second, and Return still wakes it and is taken.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_CHOOSER_KEYS_OWN_X "$0" "$@"
prepare_run_folder
delay=8
settings="$work/run/xboxfs/E/TDATA/QOR Sample/shell.ini"
mkdir -p "$(dirname "$settings")"
printf '[ScreenSaver]\nDelay=%d\n' "$delay" >"$settings"

said() {  # PATTERN: how many lines of the program's standard error match
  grep -acE "$1" "$work/keys.err" 2>/dev/null || true
}
await_said() {  # PATTERN
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until [ "$(said "$1")" -gt 0 ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
}

export QOR_HEADLESS=1
launch_program keys --muted
await chooser chooser_shown || fail "no chooser (button colour: $(mean chooser 300 20 490 258))"
# Time passes in the chooser, longer than the screen saver's delay (this waits for time to pass,
# not for the program).
sleep $((delay + 2))
grep -q 'InitApp' "$work/keys.out" && fail "the dashboard started before a choice"
xdotool windowfocus --sync "$wid" key Return
end=$((SECONDS + QOR_AWAIT_SECONDS))
until grep -q 'InitApp() succeeded' "$work/keys.out"; do
  [ "$SECONDS" -lt "$end" ] || fail "Return did not start the dashboard from the chooser"
  kill -0 "$pid" 2>/dev/null || fail "the program ended after Return"
  sleep 0.1
done

await_said '^Shell: main menu$' || fail "the main menu did not arrive"
[ "$(said '^Shell: screen saver on$')" -eq 0 ] ||
  fail "the screen saver started as the dashboard came up: the time in the chooser counted"
await_said '^Shell: screen saver on$' || fail "no screen saver after $delay s in the dashboard"
stop_program
echo ok
