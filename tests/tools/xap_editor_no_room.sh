#!/usr/bin/env bash
# The XAP editor's text where its folder has no room for it, in the running program ended by
# SIGTERM (development mode, a line typed into the editor):
# 1. The content tree ships something at every recovery name (folders default.xap.unsaved,
#    .unsaved.2 ... .unsaved.99): the text goes to the user's state folder, a line says where,
#    and the program ends with status 0.
# 2. The folder lies on a full disk (a small file system mounted there, in a mount namespace of
#    the test's own): the same.
# 3. The user's own folders lie on that full disk too: the text is kept nowhere; the program
#    says how many bytes are lost and why, and ends with status 1, never 0.
# Where no mount namespace can be had (an ordinary user without user namespaces), 2 and 3 are
# skipped and the test says so (status 77: ctest counts it as skipped).
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
if [ -z "${QOR_NO_ROOM_MOUNTS:-}" ]; then
  for how in "-m" "-r -m"; do
    # shellcheck disable=SC2086
    if unshare $how --propagation private sh -c 'd="$(mktemp -d)" && mount -t tmpfs -o size=64k none "$d" &&
         umount "$d" && rmdir "$d"' 2>/dev/null; then
      # shellcheck disable=SC2086
      exec env QOR_NO_ROOM_MOUNTS=yes unshare $how --propagation private bash "$0" "$@"
    fi
  done
  export QOR_NO_ROOM_MOUNTS="no: neither unshare -m nor unshare -r -m may mount a file system here"
fi
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_NO_ROOM_OWN_X "$0" "$@"

# Development mode, the line typed into the editor, and SIGTERM; the status it ends with.
type_and_end() {  # LINE
  type_and_ask_to_quit "$1"
  kill -TERM "$pid"
  ended=0
  wait "$pid" || ended=$?
  pid=""
}

prepare_run_folder
folder="$work/run/xboxfs/Q/Xips/default"
disk=""
trap '[ -z "$disk" ] || umount "$disk" 2>/dev/null || true; program_cleanup' EXIT
user="$work/user"
mkdir -p "$user/home"
export HOME="$user/home" XDG_STATE_HOME="$user/state" XDG_CACHE_HOME="$user/cache"
# Mesa keeps its compiled shaders in the cache folder, in files it maps: on a full disk a page it
# cannot get there ends the program with SIGBUS. Its cache stays where there is room.
export MESA_SHADER_CACHE_DIR="$user/mesa"

# ---- 1. Every recovery name taken ----
mkdir "$folder/default.xap.unsaved"
for n in $(seq 2 99); do mkdir "$folder/default.xap.unsaved.$n"; done
type_and_end "# typed with every name taken"
[ "$ended" -eq 0 ] || fail "every name taken: the program ended with status $ended"
kept="$XDG_STATE_HOME/qor-desktop/default.xap.unsaved"
grep -qx '# typed with every name taken' "$kept" 2>/dev/null || fail "every name taken: the text is not in $kept"
grep -q "was not saved: kept in $kept (.*every name from default.xap.unsaved to default.xap.unsaved.99 is taken" \
  "$work/run.err" || fail "every name taken: no line says where the text went and why"
rm -rf "$folder"/default.xap.unsaved* "$user/state"

if [ "$QOR_NO_ROOM_MOUNTS" != yes ]; then
  echo "SKIP: a full disk needs a small file system of the test's own; $QOR_NO_ROOM_MOUNTS"
  exit 77
fi

# ---- 2. A full disk under the file's folder ----
cp -a "$folder" "$work/default.copy"
disk="$folder"
mount -t tmpfs -o size=256k qor-small-disk "$disk"
cp -a "$work/default.copy/." "$disk/"
# The user's folders for 3, made while there is room.
mkdir -p "$disk/home" "$disk/state" "$disk/cache"
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
dd if=/dev/zero of="$disk/filler2" bs=1 2>/dev/null || true
type_and_end "# typed on a full disk"
[ "$ended" -eq 0 ] || fail "full disk: the program ended with status $ended"
grep -qx '# typed on a full disk' "$kept" 2>/dev/null || fail "full disk: the text is not in $kept"
grep -q "was not saved: kept in $kept (.*not in .*Q/Xips/default/: No space left on device" "$work/run.err" ||
  fail "full disk: no line says where the text went and why"

# ---- 3. Nothing can be written anywhere ----
export HOME="$disk/home" XDG_STATE_HOME="$disk/state" XDG_CACHE_HOME="$disk/cache"
type_and_end "# typed where nothing fits"
[ "$ended" -eq 1 ] || fail "nothing writable: the program ended with status $ended, not 1"
grep -q "was not saved and cannot be kept anywhere: [0-9]* bytes are lost (.*No space left on device" \
  "$work/run.err" || fail "nothing writable: no line says how much is lost and why"
bytes="$(sed -n 's/.*cannot be kept anywhere: \([0-9]*\) bytes are lost.*/\1/p' "$work/run.err")"
[ "$bytes" -gt "$(wc -c <"$work/default.copy/default.xap")" ] || fail "the lost size $bytes is not the text's"
grep -q 'kept in' "$work/run.err" && fail "nothing writable: a line says the text was kept"
echo ok
