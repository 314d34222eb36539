#!/usr/bin/env bash
# The hard-disk browser's copies against plain copying of the same bytes in the same run
# (bench_hdd_browser_copy), each side writing as many host files: a 256 MiB file imported into
# a fresh image and exported back (floor: one file copied to one file), a folder of 2,000 small
# files imported into one image (floor: the 2,000 files read into one new file) and exported
# back (floor: one file cut into 2,000 new files). Prints MB/s and files/s with each one's
# ratio to the floor (1 is equal, above 1 faster), and the memory the large import
# holds; exits 1 when the large file's import is below 0.5 of the floor or holds 64 MiB or more
# (the file is streamed into the image, never held whole).
#
#   bench/hdd_browser_copy.sh [BUILD_DIR]   (default build/release: an existing Release build
#                                           folder with bench/bench_hdd_browser_copy)
#   QOR_BENCH_DIR   where the files and images go (default /tmp/qor-bench-browser)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_hdd_browser_copy"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_hdd_browser_copy" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed (scripts/install-deps.sh)" >&2; exit 1; }

json="$("$bench" --benchmark_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null)"
python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b for b in json.loads(sys.argv[1])["benchmarks"] if b.get("aggregate_name") == "median"}
def rate(name, key):
    b = runs.get(name)
    if not b or key not in b:
        sys.exit("no result for %s" % name)
    return b[key]
rows = [
    ("256 MiB file, import", "BM_ImportLargeFile", "BM_PlainCopyLargeFile", "bytes_per_second", 2**20, "MB/s"),
    ("256 MiB file, export", "BM_ExportLargeFile", "BM_PlainCopyLargeFile", "bytes_per_second", 2**20, "MB/s"),
    ("2,000 files, import", "BM_ImportSmallFiles", "BM_PlainPackSmallFiles", "items_per_second", 1, "files/s"),
    ("2,000 files, export", "BM_ExportSmallFiles", "BM_PlainUnpackSmallFiles", "items_per_second", 1, "files/s"),
]
ratios = {}
for title, ours, floor, key, unit, label in rows:
    a, f = rate(ours, key), rate(floor, key)
    ratios[title] = a / f
    print("%-22s %10.1f %-7s  floor %10.1f %-7s  ratio %5.2f" % (title, a / unit, label, f / unit, label, a / f))
ok = ratios["256 MiB file, import"] >= 0.5
print("large-file import at %.2f of the floor (target >= 0.5): %s" % (ratios["256 MiB file, import"], "ok" if ok else "BELOW"))
held = rate("BM_ImportLargeFile", "held_MiB")
held_ok = held < 64
print("large-file import held %.1f MiB beyond what the program held before (streamed: below 64): %s"
      % (held, "ok" if held_ok else "ABOVE"))
sys.exit(0 if ok and held_ok else 1)
PY
