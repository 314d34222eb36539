#!/usr/bin/env bash
# Quit signals in a storm, as a desktop session that ends sends them: development mode, a line
# typed into the XAP editor, then SIGINT, SIGTERM and SIGHUP back to back with no delay, in every
# order, five runs each. Whatever status the program ends with, the typed text is kept every
# time, in a recovery file beside the file, with a line saying where.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
# Started under nohup, or by a parent that ignores them, the program would keep ignoring SIGHUP
# (as it should): the test gives it the signals' default handling to begin with.
if [ -z "${QOR_SIGNAL_STORM_DEFAULTS:-}" ]; then
  exec env --default-signal=HUP,INT,TERM QOR_SIGNAL_STORM_DEFAULTS=1 bash "$0" "$@"
fi
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_SIGNAL_STORM_OWN_X "$0" "$@"


prepare_run_folder
# Should the content folder refuse the text, it must not land in the home folder of whoever runs
# the test.
mkdir -p "$work/home"
export HOME="$work/home" XDG_STATE_HOME="$work/home/state" XDG_CACHE_HOME="$work/home/cache"
scene="$work/run/xboxfs/Q/Xips/default/default.xap"
original="$(cat "$scene")"

orders=("INT TERM HUP" "INT HUP TERM" "TERM INT HUP" "TERM HUP INT" "HUP INT TERM" "HUP TERM INT")
for order in "${orders[@]}"; do
  for round in 1 2 3 4 5; do
    what="$order, run $round"
    typed="# typed before ${order// /, } $round"
    run_program --development
    await "storm" editor_shown_any || fail "$what: development mode did not open the editor"
    xdotool mousemove --window "$wid" 700 300 click 1
    keys ctrl+End Return
    xdotool type --delay 10 "$typed"
    # Ctrl+Q asks (the keys reach the program one change a frame, so every typed key is in by
    # then); two more pictures are frames drawn after that one.
    keys ctrl+q
    await_lines 1 'Quit held back: the editor has changes that are not saved' ||
      fail "$what: Ctrl+Q did not ask about the typed text"
    new_pictures frames 2 || fail "$what: the window drew no new frames"
    # shellcheck disable=SC2086
    set -- $order
    kill -"$1" "$pid"; kill -"$2" "$pid"; kill -"$3" "$pid"
    status=0
    wait "$pid" || status=$?
    pid=""
    case "$status" in
      0 | 129 | 130 | 143) ;;
      *) fail "$what: the program ended with status $status" ;;
    esac
    kept="$(grep -lxF -- "$typed" "$scene".unsaved* 2>/dev/null || true)"
    [ -n "$kept" ] || fail "$what: the typed text was lost (status $status)"
    grep -q "was not saved: kept in .*default.xap.unsaved" "$work/run.err" ||
      fail "$what: no line says where the text was kept"
    [ "$(cat "$scene")" = "$original" ] || fail "$what: the file itself changed"
    rm -f "$scene".unsaved*
  done
done
echo ok
