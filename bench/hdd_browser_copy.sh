#!/usr/bin/env bash
# The hard-disk browser's copies against plain copying of the same bytes (bench_hdd_browser_copy),
# each side writing as many host files: a 256 MiB file imported into a fresh image and exported
# back (floor: one file copied to one file), a folder of 2,000 small files imported into one
# image (floor: the 2,000 files read into one new file) and exported back (floor: one file cut
# into 2,000 new files). Both sides of a pair write into files that do not exist yet, with the
# dirty pages written out before each pass (see the benchmark).
#
# Every pass is a process of its own, pinned to one core; each round runs the two sides of every
# pair one after the other, the order alternating from round to round, and the best of the
# rounds counts for each side. Prints MB/s and files/s with each one's ratio to the floor (1 is
# equal, above 1 faster), with the median and spread, and the memory the large import holds.
# Targets: the large file's import at least 0.5 of the floor, holding below 64 MiB (the file is
# streamed into the image, never held whole); each prints met or MISSED, a failed pass or a
# missing figure is MISSED, and the exit status is 1 when one is missed. The small files are
# shown without a target: their figures depend most on the file system under QOR_BENCH_DIR.
# The files go to a memory file system (/dev/shm) unless QOR_BENCH_DIR says otherwise: on a
# shared disk both sides' figures vary tenfold from pass to pass with what else is written, and
# each exported file is flushed to the disk before it takes its name (one fsync per file, which
# a memory file system answers at once), so there the disk's speed is what the export measures.
#
#   bench/hdd_browser_copy.sh [BUILD_DIR]   (default build/release: an existing Release build
#                                           folder with bench/bench_hdd_browser_copy)
#   QOR_BENCH_DIR       where the files and images go (default: a new folder in /dev/shm,
#                       removed at the end; /tmp when there is no /dev/shm)
#   QOR_BENCH_CPU=N     the core (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_hdd_browser_copy"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_hdd_browser_copy" >&2; exit 1; }
for tool in python3 taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
. bench/common.sh
rounds="${QOR_BENCH_ROUNDS:-5}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
bench_memory_folder browser
dir="$QOR_BENCH_DIR"

python3 - "$bench" "$cpu" "$rounds" "$dir" <<'PY'
import os, statistics, subprocess, sys
import verdict

bench, cpu, rounds, folder = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
pairs = [
    ("256 MiB file, import", "BM_ImportLargeFile", "BM_PlainCopyLargeFile", "bytes_per_second", 2**20, "MB/s"),
    ("256 MiB file, export", "BM_ExportLargeFile", "BM_PlainCopyLargeFile", "bytes_per_second", 2**20, "MB/s"),
    ("2,000 files, import", "BM_ImportSmallFiles", "BM_PlainPackSmallFiles", "items_per_second", 1, "files/s"),
    ("2,000 files, export", "BM_ExportSmallFiles", "BM_PlainUnpackSmallFiles", "items_per_second", 1, "files/s"),
]
rates = {}   # (benchmark, counter) -> every pass's figure
held = []
failed = []

def one_pass(name, key):
    out = subprocess.run(["taskset", "-c", cpu, bench, "--benchmark_filter=^%s/" % name, "--benchmark_format=json"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
    runs, why = verdict.benchmarks(out)
    failed.extend("%s: %s" % (name, w) for w in why)
    for b in runs:
        rates.setdefault((name, key), []).append(b.get(key))
        if name == "BM_ImportLargeFile":
            held.append(b.get("held_MiB"))

for r in range(rounds):
    for title, ours, floor, key, unit, label in pairs:
        for name in ((ours, floor) if r % 2 == 0 else (floor, ours)):
            one_pass(name, key)

def best(name, key):
    v = [verdict.number(x) for x in rates.get((name, key), [])]
    return None if not v or None in v else max(v)

print("best of %d alternating rounds, a process per pass, core %s, files in %s (load average %.1f):"
      % (rounds, cpu, folder, os.getloadavg()[0]))
ratios = {}
for title, ours, floor, key, unit, label in pairs:
    a, f = best(ours, key), best(floor, key)
    ratios[title] = verdict.ratio(a, f)
    spread = ""
    if a is not None:
        v = rates[(ours, key)]
        spread = "(median %.1f, %.1f-%.1f)" % (statistics.median(v) / unit, min(v) / unit, max(v) / unit)
    print("  %-22s %10s %-7s %-26s floor %10s %-7s  ratio %s" % (
        title, verdict.shown(verdict.ratio(a, unit), "%.1f"), label, spread,
        verdict.shown(verdict.ratio(f, unit), "%.1f"), label, verdict.shown(ratios[title])))
targets = verdict.Targets()
for why in failed:
    targets.missed_because("a pass", why)
targets.check("the large file's import, over the floor", ratios["256 MiB file, import"], "at least", 0.5)
targets.check("memory the large import held, MiB (streamed)", None if not held or None in held else max(held),
              "below", 64, "%.1f")
sys.exit(targets.status())
PY
