#!/usr/bin/env bash
# Unpacking a ~64 MiB archive of 2,000 entries as the start-up chooser does, against reading the
# archive and writing the same bytes to the same files with plain file calls (bench_xip_extract).
# Both sides read the same archive (in the page cache after the first pass) and write the same
# paths; before each pass the file system's dirty pages are written out (not timed). The files
# go to a memory file system (/dev/shm) unless QOR_BENCH_DIR says otherwise: on a disk, the
# writes a rename or a truncation over an existing file starts made the figures of both sides
# vary fivefold from pass to pass on a shared machine, and the disk's speed is not what either
# side's code costs. After one
# warm-up pass of each, QOR_BENCH_ROUNDS rounds (default 7) run one pass of each side in a
# process of its own, pinned to the same core, the order alternating from round to round. Prints
# each side's best MB/s with the median and spread, and the ratio of the bests against its
# target, at least 0.7, met or MISSED (a failed pass is MISSED); exits 1 when missed.
#
#   bench/xip_extract.sh [BUILD_DIR]   (default build/release: an existing Release build folder
#                                      with bench/bench_xip_extract)
#   QOR_BENCH_DIR     where the archive and the files go (default: a new folder in /dev/shm, removed
#                     at the end; /tmp when there is no /dev/shm)
#   QOR_BENCH_CPU=N   the core both sides are pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_xip_extract"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_xip_extract" >&2; exit 1; }
for tool in python3 taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
. bench/common.sh
rounds="${QOR_BENCH_ROUNDS:-7}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
bench_memory_folder extract

python3 - "$bench" "$cpu" "$rounds" <<'PY'
import os, statistics, subprocess, sys
import verdict
bench, cpu, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
sides = ["BM_ExtractArchive", "BM_PlainReadAndWrite"]
targets = verdict.Targets()

def one_pass(side):
    """MB/s of one pass in a process of its own, None when it failed."""
    out = subprocess.run(["taskset", "-c", cpu, bench, "--benchmark_filter=^%s/" % side, "--benchmark_format=json"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    runs, failed = verdict.benchmarks(out)
    for why in failed:
        targets.missed_because(side, why)
    rate = verdict.number(runs[0].get("bytes_per_second")) if runs else None
    return None if rate is None else rate / 2**20

for side in sides:
    one_pass(side)  # warm-up: the archive made and read, the files there
rates = {side: [] for side in sides}
for r in range(rounds):
    for side in (sides if r % 2 == 0 else sides[::-1]):
        rates[side].append(one_pass(side))
print("best of %d alternating rounds, core %s, files in %s (load average %.1f), MB/s (median, spread):"
      % (rounds, cpu, os.environ["QOR_BENCH_DIR"], os.getloadavg()[0]))
best = {}
for label, side in (("extraction", "BM_ExtractArchive"), ("plain read and write", "BM_PlainReadAndWrite")):
    v = rates[side]
    best[side] = None if not v or None in v else max(v)
    if best[side] is None:
        print("  %-21s a pass gave no figure" % label)
    else:
        print("  %-21s %8.1f  (%.1f, %.1f-%.1f)" % (label, max(v), statistics.median(v), min(v), max(v)))
targets.check("the extraction, over the floor", verdict.ratio(best["BM_ExtractArchive"], best["BM_PlainReadAndWrite"]),
              "at least", 0.7)
sys.exit(targets.status())
PY
