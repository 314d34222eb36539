#!/usr/bin/env bash
# The saved-game catalogue built over 200 titles x 10 saves from host folders and from a disk
# image holding the same tree, against the floor measured in the same run: the bare walk, only
# the system calls any host-folder build must make (every folder listed, every file sized, every
# save folder's time, every meta file read; bench_saved_games). Beside them, for reference,
# plain reads of the same 2,200 meta files, which no correct build can reach (it must list,
# size and read the folders' times as well). The four are interleaved in random
# order over QOR_BENCH_REPS repetitions (default 15) on one core; the time per build is the
# fastest repetition (the one least disturbed on a shared machine), with the median beside it.
# Prints each one's ratio to the floor and the target, met or MISSED: the host-folder build at
# most 2x the floor (a failed benchmark or a missing figure is MISSED); exits 1 when missed.
#
#   bench/saved_games.sh [BUILD_DIR]   (default build/release: an existing Release build folder
#                                      with bench/bench_saved_games)
#   QOR_BENCH_DIR   where the tree and the image go (default /tmp/qor-bench-saves)
#   QOR_BENCH_CPU   the core it runs on (default the last one)
#   QOR_BENCH_REPS  repetitions of each (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_saved_games"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_saved_games" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed (scripts/install-deps.sh)" >&2; exit 1; }

cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
reps="${QOR_BENCH_REPS:-15}"
. bench/common.sh
json="$(taskset -c "$cpu" "$bench" --benchmark_format=json --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true 2>/dev/null)" || true
python3 - "$json" "$cpu" <<'PY'
import os, sys
import verdict
report, failed = verdict.benchmarks(sys.argv[1])
targets = verdict.Targets()
for why in failed:
    targets.missed_because("a benchmark", why)
runs = {(b["run_name"], b.get("aggregate_name")): b for b in report}
def ms(name, aggregate):
    b = runs.get((name, aggregate))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}.get(b.get("time_unit")) if b else None
    v = verdict.number(b.get("real_time")) if b else None
    return None if v is None or scale is None else v * scale
print("fastest of the repetitions, core %s (load average %.1f):" % (sys.argv[2], os.getloadavg()[0]))
floor = ms("BM_BareHostWalk", "min")
print("%-38s %8s ms (median %s)" % ("bare walk (system calls only): floor", verdict.shown(floor),
                                    verdict.shown(ms("BM_BareHostWalk", "median"))))
ratios = {}
for title, name in (("catalogue from host folders", "BM_CatalogueFromHostFolder"),
                    ("catalogue from a disk image", "BM_CatalogueFromDiskImage")):
    t = ms(name, "min")
    ratios[name] = verdict.ratio(t, floor)
    print("%-38s %8s ms (median %s)  %5sx the floor" % (title, verdict.shown(t), verdict.shown(ms(name, "median")),
                                                        verdict.shown(ratios[name])))
plain = ms("BM_PlainMetaReads", "min")
print("%-38s %8s ms (median %s)  %5sx the floor (no listing: for reference)" %
      ("plain reads of the 2,200 meta files", verdict.shown(plain), verdict.shown(ms("BM_PlainMetaReads", "median")),
       verdict.shown(verdict.ratio(plain, floor))))
targets.check("the catalogue from host folders, over the floor", ratios["BM_CatalogueFromHostFolder"], "at most", 2)
sys.exit(targets.status())
PY
