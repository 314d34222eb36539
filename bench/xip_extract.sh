#!/usr/bin/env bash
# Unpacking a ~64 MiB archive of 2,000 entries as the start-up chooser does, against reading the
# archive and writing the same bytes to the same files with plain file calls in the same run
# (bench_xip_extract). Prints MB/s of both and the ratio; exits 1 below 0.7 of the floor.
#
#   bench/xip_extract.sh [BUILD_DIR]   (default build/release: an existing Release build folder
#                                      with bench/bench_xip_extract)
#   QOR_BENCH_DIR   where the archive and the files go (default /tmp/qor-bench-extract)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_xip_extract"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_xip_extract" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed (scripts/install-deps.sh)" >&2; exit 1; }

json="$("$bench" --benchmark_format=json --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null)"
python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"].split("/")[0]: b for b in json.loads(sys.argv[1])["benchmarks"] if b.get("aggregate_name") == "median"}
ours, floor = runs["BM_ExtractArchive"]["bytes_per_second"], runs["BM_PlainReadAndWrite"]["bytes_per_second"]
ratio = ours / floor
print("extraction %8.1f MB/s   plain read and write %8.1f MB/s   ratio %.2f" % (ours / 2**20, floor / 2**20, ratio))
print("at %.2f of the floor (target >= 0.7): %s" % (ratio, "ok" if ratio >= 0.7 else "BELOW"))
sys.exit(0 if ratio >= 0.7 else 1)
PY
