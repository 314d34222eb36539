#!/usr/bin/env bash
# What small scripts compute, written as an author writes them and run through the headless
# runner: a number written against a minus or a name, a local declared again, and the fixed
# names Math, camera and navigator in a class that has members of those names. Each row is one
# class: its body (the "initialize" function, after the class's own declarations) and what it
# prints: the "> " log lines, "error: MESSAGE" for a runtime error, "syntax: MESSAGE" for the
# first syntax error (the class then does not load).
set -euo pipefail
tool="$QOR_TOOLS_DIR/xaprun"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p xboxfs/Q/Xips

failures=0
# row WHY CLASS-DECLARATIONS INITIALIZE-BODY EXPECTED
row() {
  local why="$1" decls="$2" body="$3" expected="$4" got status=0
  printf '%s\nfunction initialize() {\n%s\n}\n' "$decls" "$body" >case.xap
  "$tool" case.xap 2>out.txt || status=$?
  got="$(awk '
    /^> / { print substr($0, 3); next }
    /^\[RuntimeError\] line [0-9]+: / { sub(/^\[RuntimeError\] line [0-9]+: /, ""); print "error: " $0; next }
    /^\[SyntaxError\] / { syntax = 1; next }
    syntax == 1 && /^Line: / { syntax = 2; next }
    syntax == 2 && NF > 0 { print "syntax: " $0; syntax = 3; next }' out.txt)"
  if [ "$got" != "$expected" ] || { [ "$status" -ne 0 ] && [ "${expected#syntax: }" = "$expected" ]; }; then
    echo "FAIL: $why
  script: $body
  expected: $(printf '%s' "$expected" | tr '\n' '|')
  got:      $(printf '%s' "$got" | tr '\n' '|') (status $status)" >&2
    failures=$((failures + 1))
  fi
}

# A number ends where the C library's strtod stops reading; what follows is read again as the
# tokens it is, so a minus right after a number subtracts.
v='var i = 3; var x = 3;'
row "a minus between a number and a name" "" "$v log(\"> \" + (10-i));" "7"
row "the same with blanks" "" "$v log(\"> \" + (10 - i));" "7"
row "5-x" "" "$v log(\"> \" + (5-x));" "2"
row "a minus between two decimals" "" "log(\"> \" + (0.5-0.25));" "0.25"
row "a product after the minus binds tighter" "" "$v log(\"> \" + (3-x*2));" "-3"
row "two minus signs in a row, left to right" "" "log(\"> \" + (9-4-3) + \" \" + (-3-1));" $'2 -4'
row "a minus and a negative number" "" "log(\"> \" + (10--1));" "11"
row "a loop bound written as 10-1" "" \
  'var n = 0; for (var k = 0; k < 10-1; k = k + 1) n = n + 1; log("> " + n);' "9"
row "a negative exponent is part of the number" "" "$v log(\"> \" + 1e-2 + \" \" + (1e-2-x));" $'0.01 -2.99'
row "a signed exponent with a plus sign" "" 'log("> " + 2.5e+1 + " " + 2E-1);' "25 0.2"
row "a leading decimal point" "" "$v log(\"> \" + .5 + \" \" + (.5-x));" $'0.5 -2.5'
row "hexadecimal as strtod reads it" "" 'log("> " + 0x10 + " " + (0x10-1) + " " + 0x1p-2);' "16 15 0.25"
row "a number run into letters is refused" "" 'log("> " + 12abc);' "syntax: Invalid number: 12abc"
row "an exponent without digits is refused" "" 'var y = 2e;' "syntax: Invalid number: 2e"
row "a number with two decimal points is refused" "" 'var y = 1.2.3;' "syntax: Invalid number: 1.2.3"
row "a hexadecimal prefix without digits is refused" "" 'var y = 0x;' "syntax: Invalid number: 0x"

# A local declared again where the name is already in scope is the same local: the later
# declaration assigns it.
row "two loops declaring the same counter" "" \
  'var n = 0;
   for (var i = 0; i < 5; i = i + 1) n = n + 1;
   for (var i = 0; i < 5; i = i + 1) n = n + 1;
   log("> " + n + " " + i);' "10 5"
row "var twice in a row" "" 'var x = 1; var x = 2; log("> " + x);' "2"
row "a second var without a value keeps the value" "" 'var x = 1; var x; log("> " + x);' "1"
row "a second var reads the earlier value" "" 'var x = 1; var x = x + 1; log("> " + x);' "2"
row "var again in a nested block" "" \
  'var x = 1; { var x = 2; log("> " + x); } log("> " + x);' $'2\n2'
row "var again in a loop body accumulates" "" \
  'var s = 0; for (var i = 0; i < 4; i = i + 1) { var s = s + i; } log("> " + s);' "6"
row "loops in sibling blocks" "" \
  'var n = 0;
   { for (var i = 0; i < 3; i = i + 1) n = n + 1; }
   { for (var i = 0; i < 4; i = i + 1) { var j = i; n = n + j; } }
   log("> " + n);' "9"
row "a name whose block ended is declared afresh" "" \
  '{ var y = 1; } var y; log("> " + (y == null));' "1"
row "a parameter declared again" "function f(a) { var a = a * 10; return a; }" \
  'log("> " + f(4));' "40"

# Math, camera and navigator are the fixed objects even beside members of the same names;
# assigning to such a name sets the member.
m='var Math, camera, navigator;'
row "Math behind a member, straight code" "$m" \
  'Math = 5; log("> " + Math.abs(-3) + " " + this.Math);' "3 5"
row "camera behind a member" "$m" \
  'camera = 5; log("> " + camera + " " + this.camera);' "Camera 5"
row "navigator behind a member" "$m" \
  'navigator = 5; log("> " + (navigator == null) + " " + this.navigator);' "1 5"
row "Math behind a member in a loop" "$m" \
  'var s = 0;
   for (var k = 0; k < 4; k = k + 1) { Math = k; s = s + Math.abs(-2) + Math.max(k, 1); }
   log("> " + s + " " + this.Math);' "15 3"
row "Math behind a member in a called function" "$m
function twice(v) { Math = v; return Math.abs(v) * 2; }" \
  'var s = 0; for (var k = 0; k < 3; k = k + 1) s = s + twice(-k); log("> " + s + " " + this.Math);' "6 -2"
row "a member named Math read through the instance" "$m" \
  'this.Math = 7; log("> " + Math.abs(-1) + " " + this.Math);' "1 7"

[ "$failures" -eq 0 ] || { echo "$failures rows failed" >&2; exit 1; }
echo ok
