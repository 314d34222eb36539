#!/usr/bin/env bash
# End to end through the headless runner: a start-up class, a stepped clock, imports
# resolved against the start-up class's folder, events between instances, runtime and syntax
# errors, and the exit statuses.
set -euo pipefail
tool="$QOR_TOOLS_DIR/xaprun"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p xboxfs/Q/Xips/parts
# A class that logs "initialize" once and a numbered tick once a second.
sample="$work/ticker.xap"
cat >"$sample" <<'XAP'
var ticks;
function initialize() { ticks = 0; log("QOR Desktop sample: initialize"); }
behavior { ticks += 1; log("QOR Desktop sample: tick " + ticks); sleep 1; }
XAP

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_lines() {  # expect_lines FILE EXPECTED: the lines of FILE that EXPECTED's lines name, in order
  local got
  got="$(grep -xF -f <(printf '%s\n' "$2") "$1" || true)"
  [ "$got" = "$2" ] || fail "expected
$2
got
$got
(all output: $(cat "$1"))"
}

# "initialize" once, then the behaviour once a second at 1/60 s per frame.
"$tool" --frames 125 "$sample" 2>out.txt
expect_lines out.txt "QOR Desktop sample: initialize
QOR Desktop sample: tick 1
QOR Desktop sample: tick 2
QOR Desktop sample: tick 3"

# A coarser clock: frames at 0, 0.5, 1.0, 1.5, 2.0.
"$tool" --frames 5 --dt 0.5 "$sample" 2>out.txt
[ "$(grep -c 'sample: tick' out.txt)" -eq 3 ] || fail "three ticks at dt 0.5"

# Imports resolve against Q:\Xips\, instances talk through events and member functions, and a
# parent's behaviour runs before its children's.
cat >xboxfs/Q/Xips/parts/counter.xap <<'XAP'
var count;
function initialize() { count = 0; }
function bump(by) { count = count + by; return count; }
behavior { count = count + 1; sleep 1; }
XAP
cat >main.xap <<'XAP'
import Counter, "parts/counter.xap"
DEF Tally Counter { }
var extra;
function initialize() {
  CallTally();
  extra = new Counter();
  extra.initialize();
  log("extra " + extra.bump(10));
}
function CallTally() { Tally.initialize(); }
behavior { log("frame tally " + Tally.bump(0)); sleep 0.5; }
XAP
# (The import's trace is on the debugger output.)
QOR_DEBUG_OUTPUT=1 "$tool" --frames 4 --dt 0.5 main.xap 2>out.txt
expect_lines out.txt "Importing parts/counter.xap
extra 10
frame tally 0
frame tally 1
frame tally 1
frame tally 2"

# A runtime error is reported with its line and the run goes on.
printf 'function initialize() {\n  log("before");\n  log(missing);\n}\nbehavior { log("alive"); sleep 1; }\n' >err.xap
"$tool" --frames 1 err.xap 2>out.txt
expect_lines out.txt "before
[RuntimeError] line 3: Unknown object: missing
alive"

# A class that does not load ends with status 1; bad usage with 2.
printf 'Group {\n  nosuch 1\n}\n' >bad.xap
status=0
"$tool" bad.xap 2>out.txt || status=$?
[ "$status" -eq 1 ] || fail "status $status for a syntax error"
grep -q '^\[SyntaxError\] Syntax Error' out.txt || fail "no syntax error line"
grep -q 'File: Q:\\Xips\\default.xap' out.txt || fail "the start-up class's name"
grep -q 'Unknown property: nosuch' out.txt || fail "the message"
status=0
"$tool" missing.xap 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "status $status for a missing file"
status=0
"$tool" --frames x main.xap 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "status $status for bad usage"
echo ok
