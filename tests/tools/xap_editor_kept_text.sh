#!/usr/bin/env bash
# Where the XAP editor's text that was not saved is kept, said truly, in the running program ended
# by SIGTERM (development mode, a line typed into the editor, Ctrl+Q asking first):
# 1. The file's folder xboxfs/Q/Xips/default renamed to default.old and made again before the
#    signal (a sync tool's or a user's mv): the text is kept in the folder the editor held, and
#    the line names where it is now (or says the folder moved), never the new folder's path with
#    the promise that the editor offers it there.
# 2. The same with the user's state folder, where the text goes when every recovery name beside
#    the file is taken: the state folder renamed, and a link to another folder put at its name.
# 3. Started by a parent that left TERM, INT and HUP blocked (env --block-signal: an argument
#    vector, no shell): SIGTERM still ends the program, with status 0 and the text kept.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_KEPT_TEXT_OWN_X "$0" "$@"

# Development mode with the line typed into the editor; Ctrl+Q asks about it, and two frames
# drawn after that have made the typed text ready to be kept, its folder held.
type_and_ask() {  # LINE
  type_and_ask_to_quit "$1"
  new_pictures frames 2 || fail "the window drew no new frames"
}
program_ended() { ! kill -0 "$pid" 2>/dev/null; }
# SIGTERM, and the program's end within the wait's deadline, with status 0.
end_with_term() {
  kill -TERM "$pid"
  await_true program_ended || fail "SIGTERM did not end the program within $QOR_AWAIT_SECONDS s"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
# The line saying where the text went: the file it names holds the text, and it says the folder
# moved (without the promise that the editor offers the text); or, where it cannot tell where the
# folder went, it says the text is in the folder that was at the path.
line_tells_truly() {  # TYPED WHAT
  local line named
  line="$(grep -a 'was not saved: kept' "$work/run.err" || true)"
  [ -n "$line" ] || fail "$2: no line says where the text went"
  echo "$2: $line"
  case "$line" in *"the editor offers it"*) fail "$2: the line promises the editor offers the text: $line" ;; esac
  named="$(sed -n 's/.*was not saved: kept in \([^ ]*\) (.*/\1/p' <<<"$line")"
  if [ -n "$named" ]; then
    # Relative paths are the program's folder's.
    [ "${named#/}" != "$named" ] || named="$work/run/$named"
    grep -qxF -- "$1" "$named" 2>/dev/null || fail "$2: the line names $named, which does not hold the text: $line"
    grep -q '(the folder that was at .* was moved or replaced while the program ran' <<<"$line" ||
      fail "$2: the line does not say the folder moved: $line"
  else
    grep -q 'was not saved: kept as [^ ]* in the folder that was at .* (moved or replaced' <<<"$line" ||
      fail "$2: the line neither names where the text is nor says the folder moved: $line"
  fi
}

prepare_run_folder
folder="$work/run/xboxfs/Q/Xips/default"
user="$work/user"
mkdir -p "$user/home" "$user/state"
export HOME="$user/home" XDG_STATE_HOME="$user/state" XDG_CACHE_HOME="$user/cache"

# ---- 1. The file's folder renamed and made again ----
typed="# typed before the folder moved"
type_and_ask "$typed"
mv "$folder" "$folder.old"
mkdir "$folder"
end_with_term
grep -qxF -- "$typed" "$folder.old/default.xap.unsaved" 2>/dev/null ||
  fail "the folder moved: the text is not in the folder the editor held ($folder.old)"
[ ! -e "$folder/default.xap.unsaved" ] || fail "the folder moved: something was kept in the new folder"
line_tells_truly "$typed" "the folder moved"
rm -rf "$folder"
mv "$folder.old" "$folder"
rm "$folder/default.xap.unsaved"

# ---- 2. The user's state folder renamed, and a link put at its name ----
mkdir "$folder/default.xap.unsaved"
for n in $(seq 2 99); do mkdir "$folder/default.xap.unsaved.$n"; done
typed="# typed before the state folder moved"
type_and_ask "$typed"
mv "$user/state" "$user/state.old"
mkdir "$user/elsewhere"
ln -s elsewhere "$user/state"
end_with_term
grep -qxF -- "$typed" "$user/state.old/qor-desktop/default.xap.unsaved" 2>/dev/null ||
  fail "the state folder moved: the text is not in the folder the program held ($user/state.old/qor-desktop)"
[ -z "$(ls -A "$user/elsewhere")" ] || fail "the state folder moved: something was kept in the folder the link leads to"
line_tells_truly "$typed" "the state folder moved"
rm -rf "$folder"/default.xap.unsaved*

# ---- 3. Started with the quit signals blocked ----
program_launcher=(env --block-signal=HUP,INT,TERM)
# Bits 1, 2 and 15 (SIGHUP, SIGINT, SIGTERM) of the mask the launcher hands on.
blocked="$("${program_launcher[@]}" sed -n 's/^SigBlk:[[:space:]]*//p' /proc/self/status)"
[ $((0x$blocked & 0x4003)) -eq $((0x4003)) ] || fail "the launcher did not block the quit signals (SigBlk $blocked)"
typed="# typed with the quit signals blocked"
type_and_ask "$typed"
end_with_term
grep -qxF -- "$typed" "$folder/default.xap.unsaved" 2>/dev/null ||
  fail "started with the quit signals blocked: the text is not in $folder/default.xap.unsaved"
grep -q "was not saved: kept in .*default.xap.unsaved (the editor offers it" "$work/run.err" ||
  fail "started with the quit signals blocked: no line says where the text went"
echo ok
