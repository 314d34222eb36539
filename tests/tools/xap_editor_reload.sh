#!/usr/bin/env bash
# Development mode as a developer works in it, on the sample: the scene is built once, from the
# editor's file ("initialize" runs once); a file the scene imports, changed on disk, shows after
# Ctrl+R in the same run (the sample's clock, in text/text.xap, moves out of view); and a class
# body changed in the root text (typed with xdotool) runs its new code after Ctrl+R.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_XAP_RELOAD_OWN_X "$0" "$@"

prepare_run_folder
scene="$work/run/xboxfs/Q/Xips/default/default.xap"
imported="$work/run/xboxfs/Q/Xips/text/text.xap"
grep -q '^    ticks = 0;$' "$scene" || fail "the sample's initialize no longer starts with 'ticks = 0;'"
grep -q 'translation 4.2 -3.0 0' "$imported" || fail "the sample's clock no longer stands at 4.2 -3.0 0"
# A class in the root text, as its last line, whose code initialize runs.
sed -i 's/^    ticks = 0;$/    ticks = 0;\n    var probe = new Probe();\n    probe.hello();/' "$scene"
printf 'class Probe { function hello() { log("probe says one"); } }\n' >>"$scene"

run_program --development  # after the --dashboard it adds: the last mode given counts
await_lines 1 'XAP Editor\] Scene built!' || fail "development mode did not build the scene from the editor's file"
await_lines 1 'probe says one' || fail "the root text's class did not run"
[ "$(lines 'QOR Desktop sample: initialize')" -eq 1 ] ||
  fail "\"initialize\" ran $(lines 'QOR Desktop sample: initialize') times: the scene was built more than once"

# The clock in the lower right, below the editor window, in the sample skin's orange.
clock_shown() { [ "$(count_near "$1" 300 45 770 655 200 90 20)" -gt 300 ]; }
clock_gone() { [ "$(count_near "$1" 300 45 770 655 200 90 20)" -lt 20 ]; }
await before clock_shown || fail "no clock in the lower right ($(count_near before 300 45 770 655 200 90 20) pixels)"

# The imported file changed on disk, then Ctrl+R with the root scene's file in the editor.
sed -i 's/translation 4.2 -3.0 0/translation 4.2 -30 0/' "$imported"
xdotool windowfocus --sync "$wid" key ctrl+r
await_lines 2 'XAP Editor\] Scene (built|reloaded)!' || fail "Ctrl+R did not reload the scene"
await moved clock_gone || fail "the clock did not move: the imported file was not read again ($(count_near moved 300 45 770 655 200 90 20) pixels)"

# The class body changed in the editor: its last line (the file ends with a line break).
ones="$(lines 'probe says one')"  # the build and the reload ran the class's code
[ "$ones" -eq 2 ] || fail "the class's code ran $ones times in a build and a reload"
# The click, the keys, the text and Ctrl+R go in as one sequence: the program takes them in order.
click 700 300
xdotool key --delay 30 ctrl+End Up Home shift+End
xdotool type --delay 20 'class Probe { function hello() { log("probe says two"); } }'
xdotool key --delay 30 ctrl+r
await_lines 1 'probe says two' || fail "the class's new code did not run after Ctrl+R"
[ "$(lines 'probe says one')" -eq "$ones" ] || fail "the class's old code ran again"
grep -q 'probe says two' "$scene" || fail "the reload did not save the file"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
stop_program
echo ok
