#!/usr/bin/env bash
# The real program with named pipes and devices where its files should be: desktop.ini, the
# start-up configuration, a language table, a sound, a texture and the music folder's song as
# pipes (nobody writes them) and then as links to /dev/zero (out of the tree). Each is refused
# with a line naming it and the program starts, runs and ends on one SIGTERM as usual; a start-up class that is a
# link to a file inside the drive loads as that file. Needs a display (ctest runs under
# xvfb-run).
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
make_work_folder

# Replaces each named file of the run folder by a pipe ("pipe") or a link to /dev/zero ("zero").
plant() {
  local kind="$1" dir="$2"
  shift 2
  for f in "$@"; do
    rm -f "$dir/xboxfs/$f"
    mkdir -p "$(dirname "$dir/xboxfs/$f")"
    if [ "$kind" = pipe ]; then mkfifo "$dir/xboxfs/$f"; else ln -s /dev/zero "$dir/xboxfs/$f"; fi
  done
}

song="$(cd "$QOR_SOURCE_DIR/sample/xboxfs" && find Q/Music -type f | sort | head -n 1)"
[ -n "$song" ] || fail "the sample has no song"
planted=("C/QOR Configs/desktop.ini" "Q/System/Config.ini" "Q/Language/English.dat" "Q/Audio/MenuMove.wav"
  "Q/Xips/backdrop.xbx" "$song")

for kind in pipe zero; do
  run="$work/$kind"
  copy_program_to "$run"
  plant "$kind" "$run" "${planted[@]}"
  # The start-up class is a link to a plain file beside it.
  mv "$run/xboxfs/Q/Xips/default.xap" "$run/xboxfs/Q/Xips/default-real.xap"
  ln -s default-real.xap "$run/xboxfs/Q/Xips/default.xap"
  "$run/qor-desktop" --dashboard >"$work/$kind.out" 2>"$work/$kind.err" &
  pid=$!
  pids+=("$pid")
  await_line_or_exit 'QOR Desktop sample: running' "$work/$kind.err" "$pid"
  grep -q 'entering main loop' "$work/$kind.out" || fail "$kind: the program did not reach its main loop"
  grep -qx 'QOR Desktop sample: initialize' "$work/$kind.err" || fail "$kind: the linked start-up class did not load"
  grep -q 'QOR Desktop sample: running' "$work/$kind.err" || fail "$kind: the sample's behaviour did not run"
  # A link out of the tree (to /dev/zero) is refused as any such link is, before it is opened.
  if [ "$kind" = pipe ]; then
    grep -q 'desktop.ini is not a plain file' "$work/$kind.err" || fail "$kind: no line naming desktop.ini"
  else
    grep -q 'Refused a path that leaves its drive: .*desktop.ini' "$work/$kind.err" || fail "$kind: no line naming desktop.ini"
  fi
  kill -TERM "$pid"
  set +e
  wait "$pid"
  status=$?
  set -e
  [ "$status" -eq 0 ] || fail "$kind: SIGTERM ended the program with status $status"
  # Settings are written on the way out only when asked: the planted file is still what it was.
  if [ "$kind" = pipe ]; then
    [ -p "$run/xboxfs/C/QOR Configs/desktop.ini" ] || fail "the pipe was replaced"
  fi
done
echo ok
