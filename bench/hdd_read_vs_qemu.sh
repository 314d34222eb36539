#!/usr/bin/env bash
# Reading a 256 MiB file of a FATX partition in a qcow2 image, against QEMU's tools reading the
# very same bytes of the same image (all from the page cache), in three pairs that compare like
# with like:
#
#   reused memory  our read into a buffer that is already in memory (bench_hdd_read,
#                  BM_FatxSequentialRead) against qemu-io "read", whose own clock starts after
#                  its buffer was allocated and filled with a pattern
#   fresh memory   our read into a new buffer each time (BM_FatxSequentialReadNewBuffer) against
#                  the same qemu-io read timed from outside, its start-up taken off (the time of
#                  a 4 KiB read): both pay for memory the kernel hands out fresh
#   extraction     "hddtool get" of the file into tmpfs against "qemu-img convert -O raw" of
#                  the file's bytes (a raw window over the qcow2 image) into tmpfs, both timed
#                  from outside as whole processes
#
#   bench/hdd_read_vs_qemu.sh [BUILD_DIR]   (default build/release: an existing Release build
#                                           folder with bench/bench_hdd_read and tools/hddtool)
#   QOR_BENCH_HDD_IMAGE  the image (default /tmp/qor-bench-hdd.qcow2; made on first use)
#   QOR_BENCH_CPU        the core everything is pinned to (default: the last one)
#   QOR_BENCH_ROUNDS     rounds (default 7)
#
# Every round runs each side once, alternating; each pair prints the median and the fastest of
# the rounds for both sides and our speed over QEMU's (from the medians; 1 is equal, above 1
# we are faster). The target: the extraction at least 0.8 of qemu-img convert's speed, met or
# MISSED (a failed run or different bytes are MISSED); exits 1 when missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_hdd_read"
hddtool="$build/tools/hddtool"
for f in "$bench" "$hddtool"; do
  [ -x "$f" ] || { echo "missing $f: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_hdd_read and hddtool" >&2; exit 1; }
done
for tool in qemu-io qemu-img taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
image="${QOR_BENCH_HDD_IMAGE:-/tmp/qor-bench-hdd.qcow2}"
export QOR_BENCH_HDD_IMAGE="$image"
rounds="${QOR_BENCH_ROUNDS:-7}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
shm="${QOR_BENCH_SHM:-/dev/shm}"

# The first run makes the image and the region file when they are missing.
"$bench" --benchmark_filter='^BM_FatxSequentialRead/' --benchmark_min_time=0 >/dev/null 2>&1 || true
[ -f "$image.region" ] || { echo "cannot prepare $image" >&2; exit 1; }

. bench/common.sh
exec python3 - "$bench" "$hddtool" "$image" "$rounds" "$cpu" "$shm" <<'EOF'
import os, re, statistics, subprocess, sys, time
import verdict

bench, hddtool, image, rounds, cpu, shm = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5], sys.argv[6]
offset, length = (int(v) for v in open(image + ".region").read().split())
pin = ["taskset", "-c", cpu]
ours_out = os.path.join(shm, "qor-bench-get-%d.bin" % os.getpid())
qemu_out = os.path.join(shm, "qor-bench-convert-%d.raw" % os.getpid())
targets = verdict.Targets()

class Failed(Exception):
    pass

def run(cmd):
    done = subprocess.run(pin + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise Failed("%s: exit status %d %s" % (os.path.basename(cmd[0]), done.returncode, done.stderr.strip()[-300:]))
    return done.stdout

def wall(cmd):
    t0 = time.perf_counter()
    run(cmd)
    return time.perf_counter() - t0

def ours(name):
    # One iteration of the benchmark: its real time in seconds.
    out = run([bench, "--benchmark_filter=^%s/" % name, "--benchmark_min_time=0", "--benchmark_format=json"])
    runs, failed = verdict.benchmarks(out)
    if failed or not runs:
        raise Failed("; ".join(failed) or "no result from " + name)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[runs[0]["time_unit"]]
    return runs[0]["real_time"] * scale

def qemu_io(size):
    out = run(["qemu-io", "-r", "-f", "qcow2", "-c", "read %d %d" % (offset, size), image])
    # "256 MiB, 1 ops; 00.05 sec (4.991 GiB/sec and ...)": the rate has more digits than the time.
    m = re.search(r"\(([0-9.]+) (bytes|KiB|MiB|GiB|TiB)/sec", out)
    if not m:
        raise Failed("qemu-io printed no rate: %r" % out[-300:])
    rate = float(m.group(1)) * {"bytes": 1, "KiB": 2**10, "MiB": 2**20, "GiB": 2**30, "TiB": 2**40}[m.group(2)]
    return size / rate

convert = ["qemu-img", "convert", "-O", "raw", "--image-opts",
           "driver=raw,offset=%d,size=%d,file.driver=qcow2,file.file.filename=%s" % (offset, length, image), qemu_out]
get = [hddtool, "get", image, "E:", "bench.bin", ours_out]

t = {k: [] for k in ("reused_ours", "reused_qemu", "fresh_ours", "fresh_qemu", "get_ours", "get_qemu")}
try:
    for _ in range(rounds):
        t["reused_ours"].append(ours("BM_FatxSequentialRead"))
        t["reused_qemu"].append(qemu_io(length))
        t["fresh_ours"].append(ours("BM_FatxSequentialReadNewBuffer"))
        whole = wall(["qemu-io", "-r", "-f", "qcow2", "-c", "read %d %d" % (offset, length), image])
        start = wall(["qemu-io", "-r", "-f", "qcow2", "-c", "read %d %d" % (offset, 4096), image])
        t["fresh_qemu"].append(max(whole - start, 1e-6))
        for f in (ours_out, qemu_out):
            if os.path.exists(f): os.remove(f)
        t["get_ours"].append(wall(get))
        t["get_qemu"].append(wall(convert))
    if os.path.getsize(ours_out) != length or open(ours_out, "rb").read() != open(qemu_out, "rb").read():
        targets.missed_because("the extraction", "hddtool get and qemu-img convert wrote different bytes")
        t["get_ours"] = []
except Failed as e:
    targets.missed_because("a pass", str(e))
finally:
    for f in (ours_out, qemu_out):
        if os.path.exists(f): os.remove(f)

mib = length / 2**20
print("%d MiB file, %d rounds pinned to core %s (load average %.1f); MiB/s as median (fastest)"
      % (mib, rounds, cpu, os.getloadavg()[0]))
print("%-14s %-20s %-20s %s" % ("pair", "ours", "QEMU", "ours/QEMU"))
ratios = {}
for pair, label in (("reused", "reused memory"), ("fresh", "fresh memory"), ("get", "extraction")):
    a, b = t[pair + "_ours"], t[pair + "_qemu"]
    if len(a) != rounds or len(b) != rounds:
        ratios[pair] = None
        print("%-14s no figure" % label)
        continue
    ratios[pair] = verdict.ratio(statistics.median(b), statistics.median(a))
    print("%-14s %7.0f (%7.0f)      %7.0f (%7.0f)      %s" % (
        label, mib / statistics.median(a), mib / min(a), mib / statistics.median(b), mib / min(b),
        verdict.shown(ratios[pair])))
targets.check("the extraction, over qemu-img convert's speed", ratios["get"], "at least", 0.8)
sys.exit(targets.status())
EOF
