#!/usr/bin/env bash
# Dashboard mode chosen in the start-up chooser on a start-up class that does not compile (an
# imported file, text/text.xap, with an unknown property), in the running program as a user
# meets it: Return on "Dashboard Mode" leaves the window up, with the chooser saying which file,
# line and error and "Development Mode" focused; Return there opens development mode with the
# XAP editor on that line. The error's report stands once on standard error. (Started with
# --dashboard the program ends with status 1, as xap_editor_unsaved.sh shows.)
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_CHOOSER_FAILURE_OWN_X "$0" "$@"
prepare_run_folder
imported="$work/run/xboxfs/Q/Xips/text/text.xap"
sed -i '14a\    bogusField 1' "$imported"
[ "$(sed -n 15p "$imported")" = "    bogusField 1" ] || fail "the broken line is not line 15"

said() { grep -acF -- "$1" "$work/ask.err" 2>/dev/null || true; }
# Fails when the program has ended, with its status.
alive() {
  kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  wait "$pid" || status=$?
  pid=""
  fail "the window vanished: the program ended with status $status"
}
await_said() {  # TEXT
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until [ "$(said "$1")" -gt 0 ]; do
    [ "$SECONDS" -lt "$end" ] || fail "no line holding '$1' on standard error"
    alive
    sleep 0.1
  done
}
# Screenshots until CHECK NAME succeeds, while the program runs (a screenshot of a window that
# goes away meanwhile can wait for ever).
await_alive() {  # NAME CHECK
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  while alive; do
    rm -f "$work/$1.png"
    timeout 30 import -window "$wid" "$work/$1.png" 2>/dev/null || true
    "$2" "$1" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.3
  done
}

launch_program ask
await ask chooser_shown || fail "no chooser (button colour: $(mean ask 300 20 490 258))"
# The manual names the window as it stands while the chooser asks.
title="$(xdotool getwindowname "$wid")"
for page in README.md docs/running.md; do
  named="$(tr '\n' ' ' <"$QOR_SOURCE_DIR/$page" | sed -n 's/.*the window "\([^"]*\)" opens.*/\1/p')"
  [ "$named" = "$title" ] || fail "$page says the window \"$named\" opens; its title is \"$title\""
done
xdotool windowfocus --sync "$wid" key Return
await_said '[InitApp] The start-up class did not compile: text/text.xap, line 15: Unknown property: bogusField'
# The chooser again: "Dashboard Mode Could Not Start" in orange where the main screen's first
# button was, and below the failure's text (three lines, broken at spaces) the "Development
# Mode" button (blue-green).
failure_shown() {
  local r g b
  [ -f "$work/$1.png" ] || return 1
  read -r r g b <<<"$(mean "$1" 80 14 460 338)"
  [ "$b" -gt $((r + 25)) ] && [ "$g" -gt $((r + 25)) ] && [ "$(count_near "$1" 220 12 530 252 255 140 77)" -gt 20 ]
}
await_alive failure failure_shown || fail "the chooser does not say why dashboard mode did not start"
grep -q 'InitApp() succeeded' "$work/ask.out" && fail "the dashboard started on a class that does not compile"

# Return takes "Development Mode": the editor opens on the broken line.
xdotool windowfocus --sync "$wid" key Return
await_said '[XAP Editor] text/text.xap: Parse error! Line 15: Unknown property: bogusField'
[ "$(xdotool getwindowname "$wid")" = "QOR Desktop - Development Mode" ] || fail "not in development mode"
# Dashboard mode, its failure and development mode's build compiled the file three times: the
# error's report stands once, naming the file as the "[InitApp]" line does.
[ "$(said '[SyntaxError] Syntax Error')" -eq 1 ] || fail "the syntax error was reported $(said '[SyntaxError] Syntax Error') times"
[ "$(said 'File: text/text.xap')" -eq 1 ] || fail "the report does not name text/text.xap once"
stop_program
echo ok
