#!/usr/bin/env bash
# The saved-game catalogue built over 200 titles x 10 saves from host folders and from a disk
# image holding the same tree, against the floor measured in the same run: the bare walk, only
# the system calls any host-folder build must make (every folder listed, every file sized, every
# save folder's time, every meta file read; bench_saved_games). Beside them, for reference,
# plain reads of the same 2,200 meta files, which no correct build can reach (it must list,
# size and read the folders' times as well). The four are interleaved in random
# order over QOR_BENCH_REPS repetitions (default 15) on one core; the time per build is the
# fastest repetition (the one least disturbed on a shared machine), with the median beside it.
# Prints each one's ratio to the floor; exits 1 when the host-folder build takes more than 2x
# the floor.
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
json="$(taskset -c "$cpu" "$bench" --benchmark_format=json --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true 2>/dev/null)"
python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.loads(sys.argv[1])["benchmarks"]:
    runs[(b["run_name"], b.get("aggregate_name"))] = b
def ms(name, aggregate):
    b = runs.get((name, aggregate))
    if not b:
        sys.exit("no %s result for %s" % (aggregate, name))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
floor = ms("BM_BareHostWalk", "min")
print("%-38s %8.2f ms (median %.2f)" % ("bare walk (system calls only): floor", floor, ms("BM_BareHostWalk", "median")))
ratios = {}
for title, name in (("catalogue from host folders", "BM_CatalogueFromHostFolder"),
                    ("catalogue from a disk image", "BM_CatalogueFromDiskImage")):
    t = ms(name, "min")
    ratios[name] = t / floor
    print("%-38s %8.2f ms (median %.2f)  %5.2fx the floor" % (title, t, ms(name, "median"), t / floor))
plain = ms("BM_PlainMetaReads", "min")
print("%-38s %8.2f ms (median %.2f)  %5.2fx the floor (no listing: for reference)" %
      ("plain reads of the 2,200 meta files", plain, ms("BM_PlainMetaReads", "median"), plain / floor))
ok = ratios["BM_CatalogueFromHostFolder"] <= 2.0
print("host-folder build at %.2fx the floor (target <= 2x): %s" % (ratios["BM_CatalogueFromHostFolder"], "ok" if ok else "ABOVE"))
sys.exit(0 if ok else 1)
PY
