#!/usr/bin/env bash
# What a dashboard run writes to standard error, as a user reads it: over a few hundred frames of
# the sample every line carries its component's tag ("[Audio] ...") or is one the sample's own
# scripts write with log() (their texts are the content's: "Shell: main menu"). The console's
# trace lines that report no fault ("Palette blend: ...", "Creating a cube...", "Importing ...")
# are on the debugger output, which QOR_DEBUG_OUTPUT=1 shows. The sample's German greeting, whose
# text holds one character a byte, reaches standard error as UTF-8.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
make_work_folder
copy_program_to "$work/run"
if [ -d "$build/xboxfs/Q/Fonts" ]; then cp -r "$build/xboxfs/Q/Fonts" "$work/run/xboxfs/Q/"; fi

# The texts the sample's scripts log, each up to its first non-literal part.
grep -rhoE 'log\("[^"]*"' "$QOR_SOURCE_DIR/sample/xboxfs" --include='*.xap' | sed 's/^log("//; s/"$//' |
  sort -u >"$work/logged"
[ -s "$work/logged" ] || fail "no log() texts found in the sample"

run() {  # NAME FRAMES [ENVIRONMENT...]: a dashboard run of that many frames
  local name="$1" frames="$2"
  shift 2
  (cd "$work" && env "$@" QOR_EXIT_AFTER_FRAMES="$frames" ./run/qor-desktop --dashboard --muted \
    >"$work/$name.out" 2>"$work/$name.err") || fail "$name: the run ended with status $?"
}

run plain 300
# Every line: a tag in brackets first, or the start of a text the sample logs.
while IFS= read -r line; do
  [ -n "$line" ] || continue
  while IFS= read -r text; do
    case "$line" in "$text"*) continue 2 ;; esac
  done <"$work/logged"
  echo "untagged: $line"
  bad=1
done <<<"$(grep -avE '^\[[^]]+\]( |$)' "$work/plain.err" || true)"
[ -z "${bad:-}" ] || fail "standard error holds lines without a tag (above)"
grep -q 'QOR Desktop sample: running' "$work/plain.err" || fail "the sample did not run: no log line of its own"
# The greeting, as UTF-8; and nothing on standard error that is not UTF-8.
grep -q 'Willkommen bei QOR Desktop! Grüße aus dem Menü' "$work/plain.err" ||
  fail "no greeting in UTF-8: $(grep -a 'Sample language' "$work/plain.err" | od -c | head -n 8)"
iconv -f UTF-8 -t UTF-8 "$work/plain.err" >/dev/null || fail "standard error is not UTF-8 throughout"

# The same texts are there when the debugger output is asked for. The palette's first blend
# comes with the main menu's star panel, a few seconds in (after 100 to 270 frames here): the run
# is as long as the plain one and twice more.
run debug 900 QOR_DEBUG_OUTPUT=1
for text in 'Importing services/services.xap' 'Network Up. IP: 0.0.0.0' 'Creating a cube...'; do
  grep -qxF "$text" "$work/debug.err" || fail "with QOR_DEBUG_OUTPUT=1 there is no line \"$text\""
done
grep -qE '^Palette blend: [0-9.]+$' "$work/debug.err" || fail "with QOR_DEBUG_OUTPUT=1 there is no palette blend line"
exit 0
