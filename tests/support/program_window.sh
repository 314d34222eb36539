# Shell functions for tests that drive the real program's window as a user does: the program
# runs on a copy of the sample tree on an X server of its own, keys and clicks go in with
# xdotool, and screenshots of the window are read back with ImageMagick. Sourced by the test
# scripts, after they set `set -euo pipefail`:
#
#   . "$QOR_SOURCE_DIR/tests/support/program_window.sh"
#   own_x_server QOR_MY_TEST_OWN_X "$0" "$@"   # re-runs the script under xvfb-run once (on a
#                                                # screen of QOR_X_SCREEN, 1280x720x24 unless set)
#   start_program [ARGUMENTS...]                 # sets work, pid and wid
#   prepare_run_folder                           # only the run folder: sets work
#   run_program [ARGUMENTS...]                   # starts it there (again): sets pid and wid
#   launch_program NAME [ARGUMENTS...]           # starts it with exactly these arguments (the
#                                                # chooser asks without a mode): sets pid and wid
#   program_launcher=(COMMAND ARGUMENTS...)      # both start the program through this command
#                                                # (one that execs it), when set
#   click X Y                                    # a left click at X Y of the window
#   await NAME CHECK...                          # screenshots until "CHECK NAME" succeeds
#   await_lines COUNT PATTERN                    # until the program's standard error has COUNT
#                                                # lines matching the extended regular expression
#   await_true CHECK...                          # until the command succeeds (no screenshot)
#   await_text FILE TEXT                         # until FILE holds exactly TEXT
#   press KEY PATTERN                            # holds KEY down until a new line of standard
#                                                # error matches PATTERN
#   new_pictures NAME COUNT                      # until the window has shown COUNT new pictures
#   new_pictures_over NAME COUNT SECONDS [STOP]  # the same, and SECONDS have passed (or the
#                                                # file STOP exists)
#   menu_bar_shown NAME                          # a check: a frame with the tool windows drawn
#   chooser_shown NAME, development_screen_shown NAME   # checks: the start-up chooser's screens
#   settle                                       # before a key: a level that has just arrived
#                                                # has polled the controller
#   shot NAME, mean NAME W H X Y, count_near NAME W H X Y R G B   # read a screenshot
#   first_near NAME Y R G B                      # the first column of row Y near that colour
#   stop_program                                 # SIGTERM, fails unless it ends with status 0
#
# Every wait ends at a deadline, QOR_AWAIT_SECONDS (300 s unless set): a loaded machine draws
# slowly (beside eight busy loops at a load of 38 a wait took over 120 s), and waits end as soon
# as what they wait for is there. No test sleeps for a guessed
# time; what a step waits for is the event it stands for:
# - Keys and clicks for the tool windows need no wait between them: the program hands them to
#   Dear ImGui in the order they were sent, each key and button change in a frame of its own
#   where that matters (its input pacer), however slowly it draws. A click into a window
#   followed by keys for it, or typed text followed by Ctrl+R, goes in as one sequence. The
#   shell reads its keys as a controller polled a few times a second: press holds a key until
#   the shell says it acted, after settle.
# - Input aimed at something the program has yet to show waits until it shows: a window or
#   dialog seen on a screenshot (await) takes the next key or click, since Dear ImGui draws a
#   new popup first in its second frame, when it no longer counts as appearing and its field
#   has taken the keyboard. Where the program says something (a level's arrival, a file kept),
#   await_lines waits for the line; a file the program writes, await_text or await_true.
# - "Nothing happened" is checked after frames have gone by (new_pictures), not after a time.
# A fixed sleep is left only where a time is what is tested (a screen saver's delay), with a
# comment saying so.
# tests/support/loaded_window_tests.sh runs these tests side by side beside busy loops.

# On the shared X server of a parallel test run, other tests' windows may cover this one and
# take its clicks and keys: each such test runs on a server of its own.
own_x_server() {  # MARKER_VARIABLE SCRIPT ARGUMENTS...
  local marker="$1"
  shift
  if [ -z "${!marker:-}" ]; then
    exec env "$marker=1" xvfb-run -a -s "-screen 0 ${QOR_X_SCREEN:-1280x720x24} -noreset" bash "$@"
  fi
}

. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"  # its fail gives way to the one below

QOR_AWAIT_SECONDS="${QOR_AWAIT_SECONDS:-300}"
work=""
pid=""
wid=""
program_launcher=()
err=""  # the standard error of the program started last: $work/run.err, or $work/NAME.err
program_cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
}
fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; tail -n 30 "$f"; }; done; exit 1; }

# Copies the program and the sample tree into a new folder, $work/run, with the fonts the build
# generates for it.
prepare_run_folder() {
  : "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
  local build
  build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
  work="$(mktemp -d "${TMPDIR:-/tmp}/qor-window-XXXXXX")"
  trap program_cleanup EXIT
  copy_program_to "$work/run"
  if [ -d "$build/xboxfs/Q/Fonts" ]; then cp -r "$build/xboxfs/Q/Fonts" "$work/run/xboxfs/Q/"; fi
}

# Starts the program of the run folder in dashboard mode (the start-up chooser does not ask)
# with the arguments, waits for "InitApp() succeeded" and finds its window.
run_program() {
  # Emptied here, not only by the new program's redirection: until that happens the output of an
  # earlier run would say it had started already.
  : >"$work/run.out"
  : >"$work/run.err"
  err="$work/run.err"
  settled_arrivals=0
  "${program_launcher[@]}" "$work/run/qor-desktop" --dashboard "$@" >"$work/run.out" 2>"$work/run.err" &
  pid=$!
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  while [ "$SECONDS" -lt "$end" ]; do
    grep -q 'InitApp() succeeded' "$work/run.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended during start-up"
    sleep 0.1
  done
  grep -q 'InitApp() succeeded' "$work/run.out" ||
    fail "no InitApp() succeeded after $((SECONDS + QOR_AWAIT_SECONDS - end)) s (deadline $QOR_AWAIT_SECONDS s)"
  wid="$(xdotool search --sync --name '^QOR Desktop' | head -n 1)"
  [ -n "$wid" ] || fail "no window named QOR Desktop"
}

# Starts the program of the run folder with exactly the arguments (without a start-up mode the
# chooser asks first), its output in $work/NAME.out and .err, and waits for its window only.
launch_program() {
  local name="$1"
  shift
  : >"$work/$name.out"
  : >"$work/$name.err"
  err="$work/$name.err"
  settled_arrivals=0
  "${program_launcher[@]}" "$work/run/qor-desktop" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  wid=""
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  while [ "$SECONDS" -lt "$end" ]; do
    wid="$(xdotool search --name '^QOR Desktop' 2>/dev/null | head -n 1)" && [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended before its window showed"
    sleep 0.1
  done
  [ -n "$wid" ] || fail "$name: no window named QOR Desktop"
}

# The start-up chooser's first button ("Dashboard Mode", centred near its top) on screenshot
# NAME: green.
chooser_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 300 20 490 258)"
  [ "$g" -gt $((r + 30)) ] && [ "$g" -gt $((b + 30)) ]
}

# The chooser's development screen, where an extracted start-up folder is found: its "Start
# Development Mode" button enabled, teal at full strength.
development_screen_shown() {
  local r g b
  read -r r g b <<<"$(mean "$1" 300 20 490 322)"
  [ "$b" -gt 80 ] && [ "$g" -gt 60 ] && [ "$r" -lt 60 ]
}

# The same in a new run folder.
start_program() {
  prepare_run_folder
  run_program "$@"
}

stop_program() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
# Waits for the program to end; fails unless it ended with status 0.
ends_with_0() {  # WHAT ended it
  local end=$((SECONDS + QOR_AWAIT_SECONDS)) status=0
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$end" ] || fail "$1 did not end the program"
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "$1 ended the program with status $status"
}

# A game library of two titles, one with a launch command and one without, on standard output.
two_games() {
  cat <<'INI'
[Alpha Launchable]
TitleID=0000a001
Launch=/usr/games/alpha
Drive=E
Category=Games

[Beta Placeholder]
TitleID=0000b002
Launch=
Drive=E
Category=Homebrew

INI
}

# Development mode with LINE typed at the end of the editor's text, and Ctrl+Q, which asks about
# the unsaved text instead of quitting.
type_and_ask_to_quit() {  # LINE
  run_program --development
  await editor editor_shown_any || fail "development mode did not open the editor"
  xdotool mousemove --window "$wid" 700 300 click 1
  keys ctrl+End Return
  xdotool type --delay 10 "$1"
  keys ctrl+q
  await_lines 1 'Quit held back: the editor has changes that are not saved' ||
    fail "Ctrl+Q did not ask about the typed text"
}

# A failed screenshot leaves no picture behind, so no check reads an older one.
shot() {
  rm -f "$work/$1.png"
  import -window "$wid" "$work/$1.png"
}
# Mean colour of a rectangle (W H X Y) of a screenshot, as "R G B".
mean() {
  convert "$work/$1.png" -crop "${2}x${3}+${4}+${5}" +repage -scale '1x1!' \
    -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:
}
# Whether the mean colour of a rectangle (W H X Y) of a screenshot is within TOLERANCE of R G B in
# each channel.
mean_near() {  # NAME W H X Y R G B TOLERANCE
  local rgb i
  read -r -a rgb <<<"$(mean "$1" "$2" "$3" "$4" "$5")"
  for i in 0 1 2; do
    local want=$((i == 0 ? $6 : i == 1 ? $7 : $8))
    [ $((rgb[i] - want)) -le "$9" ] && [ $((want - rgb[i])) -le "$9" ] || return 1
  done
}
# The XAP editor window's title bar (placed at 300,50 the first time), away from its text, in the
# colour of a window with the keyboard focus, (0.15, 0.30, 0.15), or without it, (0.10, 0.20, 0.10).
editor_focused() { mean_near "$1" 300 3 500 57 38 77 38 3; }
editor_unfocused() { mean_near "$1" 300 3 500 57 26 51 26 3; }
# Either: development mode opens the editor over the scene and leaves the keys to the shell.
editor_shown_any() { editor_focused "$1" || editor_unfocused "$1"; }
# Keys typed into the program's window.
keys() { xdotool windowfocus --sync "$wid" key --delay 40 "$@"; }
# Whether the mean colour of a rectangle (W H X Y) of a screenshot is plainly green (a tool's
# selected row).
green_at() {  # NAME W H X Y
  local r g b
  read -r r g b <<<"$(mean "$@")"
  [ "$g" -gt $((r + 15)) ] && [ "$g" -gt $((b + 15)) ]
}
# Pixels of a rectangle (W H X Y) of a screenshot close to a colour (R G B, each within 40).
count_near() {
  convert "$work/$1.png" -crop "${2}x${3}+${4}+${5}" +repage -depth 8 txt:- |
    sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
    awk -v R="$6" -v G="$7" -v B="$8" '{
      if ($1 - R < 40 && R - $1 < 40 && $2 - G < 40 && G - $2 < 40 && $3 - B < 40 && B - $3 < 40) n++
    } END { print n + 0 }'
}
# The first column of row Y of a screenshot whose colour is within 3 of R G B in each channel
# (nothing when none is): the left edge of a dialog sized by its text, found by its title bar.
first_near() {  # NAME Y R G B
  convert "$work/$1.png" -crop "1000000x1+0+$2" +repage -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),[0-9]*: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk -v R="$3" -v G="$4" -v B="$5" '{
      # Read to the end: a reader that stops early would end the pipe with SIGPIPE.
      if (!found && $2 - R <= 3 && R - $2 <= 3 && $3 - G <= 3 && G - $3 <= 3 && $4 - B <= 3 && B - $4 <= 3) {
        print $1
        found = 1
      }
    }'
}
await() {  # NAME CHECK...: takes screenshots until CHECK NAME succeeds
  local name="$1"
  shift
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  while :; do
    # A failed screenshot is no picture: a check that something is gone must not pass on it.
    shot "$name" && "$@" "$name" && return 0
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.3  # the pause between two looks, not a wait for the event
  done
}
lines() {  # PATTERN: how many lines of the program's standard error match
  grep -acE "$1" "${err:-$work/run.err}" 2>/dev/null || true
}
await_lines() {  # COUNT PATTERN
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until [ "$(lines "$2")" -ge "$1" ]; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
await_true() {  # CHECK...: runs the command until it succeeds
  local end=$((SECONDS + QOR_AWAIT_SECONDS))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2  # the pause between two checks, not a wait for the event
  done
}
holds_text() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }  # FILE TEXT
await_text() { await_true holds_text "$1" "$2"; }     # FILE TEXT
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }  # X Y
# Waits until the window has shown COUNT pictures after the one at hand: the shell's scenes move
# all the time, so each screenshot that differs from the one before is at least one frame more.
new_pictures() {  # NAME COUNT
  local seen=0 last="" sum end=$((SECONDS + QOR_AWAIT_SECONDS))
  while :; do
    shot "$1" || true
    sum="$(convert "$work/$1.png" -format '%#' info: 2>/dev/null || true)"
    if [ -n "$sum" ] && [ -n "$last" ] && [ "$sum" != "$last" ]; then seen=$((seen + 1)); fi
    [ -n "$sum" ] && last="$sum"
    [ "$seen" -lt "$2" ] || return 0
    [ "$SECONDS" -lt "$end" ] || return 1
  done
}
# The same, and at least SECONDS have passed: before a check that something did not happen,
# where the program acts on a clock as well as by frames (the controller is polled 20 times a
# second: a second and a few frames give it time to act on a key held meanwhile). It ends at
# once, too, when the file STOP exists: what it waited for has come in another way.
new_pictures_over() {  # NAME COUNT SECONDS [STOP]
  local seen=0 last="" sum end=$((SECONDS + QOR_AWAIT_SECONDS)) from=$SECONDS
  while [ "$seen" -lt "$2" ] || [ $((SECONDS - from)) -lt "$3" ]; do
    [ -z "${4:-}" ] || [ ! -e "$4" ] || return 0
    shot "$1" || true
    sum="$(convert "$work/$1.png" -format '%#' info: 2>/dev/null || true)"
    if [ -n "$sum" ] && [ -n "$last" ] && [ "$sum" != "$last" ]; then seen=$((seen + 1)); fi
    [ -n "$sum" ] && last="$sum"
    [ "$SECONDS" -lt "$end" ] || return 1
  done
}
# The menu bar along the top of screenshot NAME (grey): the program has drawn a frame with its
# tool windows (unless F10 hid the bar), so a window that is not there then is not open.
menu_bar_shown() { mean_near "$1" 800 12 400 3 36 36 36 3; }
# A level that arrives gives the controller to its control node, whose first poll, a frame later,
# takes the keys down then as held already: such a key neither wakes the screen saver nor acts as
# a press until it is let go (a held direction still moves). A key meant for a level that has
# just arrived therefore waits until the window has shown two more pictures after the shell said
# so (the picture at hand may still be the frame before the arrival): by then that poll is taken.
settled_arrivals=0
settle() {
  local arrivals
  arrivals="$(lines '^Shell: (main menu|gallery|music room|memory)$')"
  [ "$arrivals" -gt "$settled_arrivals" ] || return 0
  new_pictures settle 2 || fail "the window drew no new frames after the level arrived"
  settled_arrivals="$arrivals"
}
press() {  # KEY PATTERN: holds the key until the program says it acted (a new line matching PATTERN)
  local count end
  settle
  count="$(lines "$2")"
  end=$((SECONDS + QOR_AWAIT_SECONDS))
  xdotool windowfocus --sync "$wid" keydown "$1"
  while [ "$(lines "$2")" -le "$count" ] && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  xdotool keyup "$1"
  [ "$(lines "$2")" -gt "$count" ] || fail "$1 did not bring \"$2\""
}
