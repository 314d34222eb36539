#!/usr/bin/env bash
# Throughput of a sequential 256 MiB file read from a FATX partition in a qcow2 image, against
# qemu-io reading the same virtual bytes of the same image (both from the page cache).
# Usage: bench/hdd_read_vs_qemu.sh [BUILD_DIR]   (default build/bench, an optimised build)
# Prints both rates and the ratio; exits 1 when the ratio is below 0.8.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target bench_hdd_read >/dev/null
image="${QOR_BENCH_HDD_IMAGE:-/tmp/qor-bench-hdd.qcow2}"
export QOR_BENCH_HDD_IMAGE="$image"

ours_json="$("$build/bench/bench_hdd_read" --benchmark_filter='BM_FatxSequentialRead/' \
  --benchmark_format=json --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null)"
ours=$(python3 -c 'import json,sys
d=json.loads(sys.stdin.read())
print(max(b["bytes_per_second"] for b in d["benchmarks"] if b.get("aggregate_name")=="mean"))' <<<"$ours_json")

read -r offset length <"$image.region"
best=0
for _ in 1 2 3 4 5; do
  # qemu-io reports e.g. "(2.908 GiB/sec and 11.6 ops/sec)".
  rate=$(qemu-io -r -f qcow2 -c "read $offset $length" "$image" |
    python3 -c 'import re,sys
m=re.search(r"\(([0-9.]+) (KiB|MiB|GiB|TiB)/sec", sys.stdin.read())
print(float(m.group(1)) * {"KiB":2**10,"MiB":2**20,"GiB":2**30,"TiB":2**40}[m.group(2)])')
  best=$(python3 -c "print(max($best, $rate))")
done

python3 - "$ours" "$best" <<'EOF'
import sys
ours, qemu = float(sys.argv[1]), float(sys.argv[2])
ratio = ours / qemu
print("FATX file read:  %8.1f MiB/s" % (ours / 2**20))
print("qemu-io read:    %8.1f MiB/s" % (qemu / 2**20))
print("ratio:           %8.2f (target >= 0.8)" % ratio)
sys.exit(0 if ratio >= 0.8 else 1)
EOF
