#!/usr/bin/env bash
# The disassembler tool compiles the sample start-up class and lists both bytecodes; a class
# with a syntax error makes it fail with status 1 and the error on standard error.
set -euo pipefail
tool="$QOR_TOOLS_DIR/xapdis"
sample="$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/default.xap"

# From the folder that holds the sample's xboxfs/, so the class's imports are found.
out="$(cd "$QOR_SOURCE_DIR/sample" && "$tool" "$sample")"
grep -qx 'construction' <<<"$out"
grep -qx 'function initialize (0)' <<<"$out"
grep -qx 'function behavior (0)' <<<"$out"
grep -qx '  opSleep' <<<"$out"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'Nothing {}\n' >"$work/bad.xap"
status=0
"$tool" "$work/bad.xap" >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 1 ]
grep -q 'Unknown class: Nothing' "$work/err"

status=0
"$tool" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ]
echo ok
