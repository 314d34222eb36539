#!/usr/bin/env bash
# The whole life of a scene of N boxes (each a Shape in a Transform) through xapshot, which takes
# the program's own start-up path: the class compiled, the scene built and sent "initialize", one
# frame drawn, the scene ended and the process left. Sizes 1, 4,000 and 32,000, each run pinned
# to one core, the sizes alternating, the least processor time (user + system) of several rounds.
# The one-box run is what every run pays whatever the scene (start-up, GL context, shaders); what
# is left over, divided by the nodes, is a box's cost. Linear growth is the floor: a box cannot
# cost less at 32,000 than at 4,000 but need not cost more. Target: a box at 32,000 costs at most
# 1.5x a box at 4,000 (a cost that grows with N, as a search of a list per node did, shows as 8x).
#
#   bench/scene_lifetime.sh [BUILD_DIR]   (default build/release, a Release build with tests,
#                                          which has tools/xapshot)
#   QOR_BENCH_CPU=N     the core every run is pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 3)
#
# Needs an X server; without DISPLAY it runs itself under xvfb-run. Prints the target met or
# MISSED (a failed run is MISSED); exits 1 when it is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build/release}" && pwd)"
xapshot="$build/tools/xapshot"
[ -x "$xapshot" ] || { echo "missing $xapshot: configure $build with -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON and build xapshot" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
fi
rounds="${QOR_BENCH_ROUNDS:-3}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
sizes=(1 4000 32000)
. bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# N small boxes on a grid that fills the view of a viewpoint 12 units back.
python3 - "$work" "${sizes[@]}" <<'PY'
import math, sys
folder = sys.argv[1]
for n in map(int, sys.argv[2:]):
    columns = math.ceil(math.sqrt(n * 16 / 9))
    rows = (n + columns - 1) // columns
    cell = min(16 / columns, 9 / rows)
    lines = ["Viewpoint { position 0 0 12 }\n"]
    for i in range(n):
        x = (i % columns - (columns - 1) / 2) * cell
        y = (i // columns - (rows - 1) / 2) * cell
        lines.append("Transform { translation %g %g 0 children [ Shape { appearance Appearance { material "
                     "MaxMaterial { name \"FlatSurfaces\" } } geometry Box { size %g %g %g } } ] }\n"
                     % (x, y, cell * 0.6, cell * 0.6, cell * 0.6))
    with open("%s/boxes%d.xap" % (folder, n), "w") as f:
        f.write("".join(lines))
PY
mkdir -p "$work/xboxfs"

# Runs a command (its output to xapshot.err in the current folder) and prints the processor
# seconds it used, user and system; fails when it does.
cpu_seconds() {
  python3 - "$@" <<'PY'
import os, subprocess, sys
with open("xapshot.err", "w") as err:
    p = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=err)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
print("%.3f" % (usage.ru_utime + usage.ru_stime))
sys.exit(p.returncode)
PY
}

best=()
for round in $(seq "$rounds"); do
  for i in "${!sizes[@]}"; do
    n=${sizes[$i]}
    seconds=$(cd "$work" && cpu_seconds taskset -c "$cpu" "$xapshot" --size 320x180 "boxes$n.xap" out.png) &&
      [ -f "$work/out.png" ] || {
        echo "xapshot failed on $n boxes:" >&2; tail -3 "$work/xapshot.err" >&2
        echo "a box at 32,000 over a box at 4,000: MISSED (no figure for $n boxes)"; exit 1
      }
    rm -f "$work/out.png"
    if [ -z "${best[$i]:-}" ] || awk -v a="$seconds" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$seconds
    fi
  done
done

echo "processor seconds (user + system), least of $rounds rounds, core $cpu, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%8s  %10s  %14s\n" N seconds "us per box"
for i in "${!sizes[@]}"; do
  n=${sizes[$i]}
  if [ "$n" = 1 ]; then
    printf "%8s  %10s  %14s\n" "$n" "${best[$i]}" "(start-up)"
  else
    printf "%8s  %10s  %14s\n" "$n" "${best[$i]}" "$(awk -v t="${best[$i]}" -v t1="${best[0]}" -v n="$n" 'BEGIN { printf "%.1f", (t - t1) / (n - 1) * 1e6 }')"
  fi
done
python3 - "${best[0]}" "${best[1]}" "${best[2]}" <<'PY'
import sys
import verdict
one, small, large = (verdict.number(v) for v in sys.argv[1:4])
# A box's cost: what a run costs beyond the one-box run, over the boxes it has beyond that one.
box = lambda t, n: None if t is None or one is None else (t - one) / (n - 1)
targets = verdict.Targets()
targets.check("a box at 32,000 over a box at 4,000", verdict.ratio(box(large, 32000), box(small, 4000)), "at most", 1.5)
sys.exit(targets.status())
PY
