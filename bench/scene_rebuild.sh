#!/usr/bin/env bash
# The XAP editor's live reload of a 5,000-line start-up class against compiling the same text
# alone (bench_scene_rebuild: in every iteration the reload, from the request to the next frame
# finished on the GPU, then the compile alone, so the two sides alternate on the same state).
# QOR_BENCH_ROUNDS processes (default 5), each pinned to one core with the GL driver's threads;
# prints each round's reload, the part of it before the frame, the compile and their ratio, then
# the median ratio over the rounds against the target: a reload at most 3x the compile alone,
# met or MISSED (a failed reload or a missing figure is MISSED); exits 1 when it is missed.
# Then, with valgrind, where the time goes: one steady iteration's instructions under callgrind,
# the reload split into the compile, the old scene released and the new one built, the frame
# and the driver's threads, beside the compile alone (QOR_BENCH_CALLGRIND=0 leaves it out).
#
#   bench/scene_rebuild.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                        folder with bench/bench_scene_rebuild)
#   QOR_BENCH_CPU=N     the core (default: the last one)
#   QOR_BENCH_ROUNDS=N  processes (default 5)
# Needs an X server; without DISPLAY it runs itself under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_scene_rebuild"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release and build bench_scene_rebuild" >&2; exit 1; }
for tool in taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24 -noreset" "$0" "$@"
fi
. bench/common.sh
rounds="${QOR_BENCH_ROUNDS:-5}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
python3 - "$bench" "$cpu" "$rounds" "$work" <<'PY' || status=$?
import os, statistics, subprocess, sys
import verdict
bench, cpu, rounds, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
targets = verdict.Targets()
ratios = []
print("the live reload of a 5,000-line class, %d processes pinned to core %s (load average %.1f), ms per iteration:"
      % (rounds, cpu, os.getloadavg()[0]))
print("  %9s  %13s  %9s  %6s" % ("reload", "before frame", "compile", "ratio"))
report = os.path.join(work, "report.json")
for _ in range(rounds):
    # The report goes to a file of its own: the program writes its start-up lines to the
    # standard output as well.
    if os.path.exists(report):
        os.remove(report)
    subprocess.run(["taskset", "-c", cpu, bench, "--benchmark_out=" + report, "--benchmark_out_format=json"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs, failed = verdict.benchmarks(open(report).read() if os.path.exists(report) else "")
    for why in failed:
        targets.missed_because("a reload", why)
    b = runs[0] if runs else {}
    # The ratio from the two times, not the program's own counter: both must have been measured.
    ratio = verdict.ratio(b.get("rebuild_ms"), b.get("compile_ms"))
    ratios.append(ratio)
    print("  %9s  %13s  %9s  %6s" % (verdict.shown(b.get("rebuild_ms")), verdict.shown(b.get("scene_ms")),
                                     verdict.shown(b.get("compile_ms")), verdict.shown(ratio)))
median = None if not ratios or None in ratios else statistics.median(ratios)
targets.check("the reload over the compile alone (median of the rounds)", median, "at most", 3)
sys.exit(targets.status())
PY

# Where the time goes, in instructions (all threads, the GL driver's included), of one steady
# iteration: the third, whose dump runs from its reload to the next one's (the first pays for
# the driver compiling its shaders).
if [ "${QOR_BENCH_CALLGRIND:-1}" != 0 ] && command -v valgrind >/dev/null; then
  (cd "$work" && QOR_BENCH_ITERATIONS=4 taskset -c "$cpu" valgrind --tool=callgrind --callgrind-out-file=cg.out \
     --dump-before='RebuildStartupScene*' "$OLDPWD/$bench" >/dev/null 2>&1) || true
  python3 - "$work/cg.out.4" <<'PY'
import os, re, subprocess, sys
import verdict
path = sys.argv[1]
out = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path], stdout=subprocess.PIPE,
                     stderr=subprocess.DEVNULL, text=True).stdout if os.path.exists(path) else ""
def cost(pattern):
    m = re.search(r"^\s*([\d,]+) \([^)]*\)\s+\S*?" + pattern, out, re.M)
    return int(m.group(1).replace(",", "")) / 1e6 if m else None
total, parse = cost(r"PROGRAM TOTALS"), cost(r":CClass::ParseFile\(")
compile_in_reload, reload_ = cost(r":\(anonymous namespace\)::CompileText\("), cost(r":RebuildStartupScene\(")
frame, driver_threads = cost(r":qortest::AppOnGL::Frame\(\)"), cost(r"pthread_create.c:start_thread")
draws = cost(r":IDirect3DDevice8::DrawIndexed\(")
alone = None if parse is None or compile_in_reload is None else parse - compile_in_reload
print()
print("where the time goes: instructions of one steady iteration under callgrind, millions (all threads):")
rows = [("the reload: the compile", compile_in_reload),
        ("  old scene released, new one built and sent \"initialize\"",
         None if reload_ is None or compile_in_reload is None else reload_ - compile_in_reload),
        ("  the next frame, main thread (of it the device's draw calls, driver included: %s)" % verdict.shown(draws), frame),
        ("  the GL driver's threads", driver_threads),
        ("the compile alone", alone)]
for label, value in rows:
    print("  %-78s %8s" % (label, verdict.shown(value)))
whole = None if None in (reload_, frame, driver_threads) else reload_ + frame + driver_threads
print("  the reload over the compile alone, in instructions: %s (for information)" % verdict.shown(verdict.ratio(whole, alone)))
PY
fi
exit $status
