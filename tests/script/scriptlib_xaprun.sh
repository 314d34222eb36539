#!/usr/bin/env bash
# The script library end to end through the headless runner on a stepped clock: a time sensor's
# events, Math, and Date under two time zones given as POSIX rules (no time-zone database).
set -euo pipefail
tool="$QOR_TOOLS_DIR/xaprun"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p xboxfs/Q/Xips

fail() { echo "FAIL: $*" >&2; exit 1; }
logs() { sed -n 's/^> //p' "$1"; }

# A sensor of one 2-second cycle from clock 10, frames every 0.5 s from 0: fractions from the
# start time, the last fraction (1) and then the end event in the frame at 12, nothing after.
cat >sensor.xap <<'XAP'
DEF Sensor TimeSensor {
  cycleInterval 2
  startTime 10
  function fraction_changed() { log("> f " + fraction_changed + " at " + time); }
  function OnActiveChanged() { log("> end at " + time); }
}
XAP
"$tool" --frames 30 --dt 0.5 sensor.xap 2>out.txt
expected="f 0 at 10
f 0.25 at 10.5
f 0.5 at 11
f 0.75 at 11.5
f 1 at 12
end at 12"
[ "$(logs out.txt)" = "$expected" ] || fail "sensor:
$(cat out.txt)"

# A looping sensor drives a script animation: the behaviour reads the fraction every frame.
cat >loop.xap <<'XAP'
DEF Spin TimeSensor { cycleInterval 1 startTime 0.25 loop true }
behavior { if (Spin.isActive) log("> angle " + Math.round(Spin.fraction_changed * 360)); sleep 0.2; }
XAP
"$tool" --frames 8 --dt 0.25 loop.xap 2>out.txt
# The behaviour runs before the sensor (parent first), so it shows the previous frame's fraction.
expected="angle 0
angle 90
angle 180
angle 270
angle 360
angle 90"
[ "$(logs out.txt)" = "$expected" ] || fail "loop:
$(cat out.txt)"

cat >lib.xap <<'XAP'
function initialize() {
  log("> " + Math.round(2.5) + " " + Math.round(-2.5) + " " + Math.round(-0.4) + " " + Math.atan2(1, 0) + " " + Math.itoa(-42));
  var d = new Date(2001, 0, 1, 12, 30);
  log("> " + d.getUTCHours() + " " + d.getHours() + ":" + d.getMinutes());
  var s = new Date(2001, 6, 1, 12, 30);
  log("> " + s.getHours() + " " + new Date(2004, 2, 5, 7, 8, 9).toGMTString());
  log("> " + new Date(2003, 2, 5, 13, 7).toLocaleString());
  var now = new Date();
  if (now.getUTCFullYear() >= 2024) log("> now");
  var bad = new Date(2001, 0);
}
XAP
TZ=UTC0 "$tool" lib.xap 2>out.txt
expected="3 -2 0 0 -42
12 12:30
12 05 Mar 2004 07:08:09 GMT
03/05/2003 1:07 PM
now"
[ "$(logs out.txt)" = "$expected" ] || fail "UTC:
$(cat out.txt)"
grep -q '^\[RuntimeError\] line 10: Wrong number of parameters to Date constructor$' out.txt || fail "no constructor error"

TZ='CET-1CEST,M3.5.0,M10.5.0/3' "$tool" lib.xap 2>out.txt
expected="3 -2 0 0 -42
12 13:30
14 05 Mar 2004 07:08:09 GMT
03/05/2003 2:07 PM
now"
[ "$(logs out.txt)" = "$expected" ] || fail "Central Europe:
$(cat out.txt)"
echo ok

# Math.round goes to the nearest whole number and halves up, below zero too; a whole number is
# itself.
cat >round.xap <<'XAP'
function initialize() {
  var xs = new Array(-3, -2, -1.6, -1.5, -1, -0.6, -0.5, -0.4, 0, 0.4, 0.5, 1.5, 2.5, -1000000.4);
  var s = ">";
  for (var i = 0; i < xs.length; i = i + 1) s = s + " " + Math.round(xs[i]);
  log(s);
}
XAP
"$tool" round.xap 2>out.txt
[ "$(logs out.txt)" = "-3 -2 -2 -1 -1 -1 0 0 0 0 1 2 3 -1000000" ] || fail "round:
$(cat out.txt)"

# A log line longer than the 511 characters a message may have is cut, but keeps its line end:
# the next line starts on its own.
for n in 510 511 512 2000; do
  cat >long.xap <<XAP
function initialize() {
  var s = "";
  for (var i = 0; i < $n; i = i + 1) s = s + "x";
  log(s);
  log("> next");
}
XAP
  "$tool" long.xap 2>out.txt
  [ "$(logs out.txt)" = "next" ] || fail "the line after one of $n characters:
$(cat out.txt)"
  first="$(grep -m1 '^x' out.txt)"
  if [ "$n" -le 510 ]; then want="$(printf "%${n}s" "" | tr ' ' x)"; else want="$(printf '%507s' "" | tr ' ' x)..."; fi
  [ "$first" = "$want" ] || fail "a line of $n characters came out as ${#first}: ${first: -12}"
done
