#!/usr/bin/env bash
# Start-up to the first frame shown: qor-desktop on the sample content (--dashboard) against the
# floor, a minimal SDL + OpenGL program that opens the same window and presents one cleared frame
# (tools/gl_window_floor). Both link SDL2; a small library loaded before them (firstframe.so,
# built here) stands in for SDL_GL_SwapWindow: it calls the real one and, when the first swap has
# returned, writes the monotonic clock and the process's processor time to a file. Each run is timed from just before the
# process is started to that line (what happens after the first frame, the rest of the run and
# the shut-down, does not count; QOR_EXIT_AFTER_FRAMES=1 ends the program after it). The sides
# alternate, both pinned to the same core, after one warm-up run of each (so both start from the
# same file-system cache); prints each side's median and spread over the runs, the ratio of the
# medians (target: at most 1.5) and, for information, the processor time to the first frame.
# Then prints the per-frame CPU time of Advance + Draw on the sample scene (bench_host_frame).
#
#   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON -DQOR_BENCH=ON
#   cmake --build build/release -j4
#   bench/startup.sh [build/release] [runs]     (default 15 runs of each)
#   QOR_BENCH_CPU=N   the core both sides are pinned to (default: the last one)
# Without a display it starts itself again under xvfb-run. Exits 1 when the target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-15}"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x720x24" "$0" "$build" "$runs"
fi
program="$build/qor-desktop"
floor="$build/tools/gl_window_floor"
frame="$build/bench/bench_host_frame"
for f in "$program" "$floor" "$frame"; do
  [ -x "$f" ] || { echo "missing $f (build $build with tests and benchmarks)"; exit 1; }
done
for tool in cc taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
. bench/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/firstframe.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* SDL_GL_SwapWindow in place of SDL's: the real one, then, after the first swap, one line
   "<monotonic ns> <process processor ns>" appended to $QOR_FIRST_FRAME_FILE. */
typedef void (*SwapFn)(void*);
static SwapFn s_realSwap;
static int s_shown;

static long long Ns(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

void SDL_GL_SwapWindow(void* window) {
  if (!s_realSwap) s_realSwap = (SwapFn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
  s_realSwap(window);
  if (s_shown) return;
  s_shown = 1;
  long long mono = Ns(CLOCK_MONOTONIC), cpu = Ns(CLOCK_PROCESS_CPUTIME_ID);
  const char* path = getenv("QOR_FIRST_FRAME_FILE");
  FILE* f = path ? fopen(path, "a") : NULL;
  if (f) {
    fprintf(f, "%lld %lld\n", mono, cpu);
    fclose(f);
  }
}
C
cc -O2 -shared -fPIC -o "$work/firstframe.so" "$work/firstframe.c" -ldl

status=0
python3 - "$work" "$cpu" "$runs" "$program" "$floor" <<'PY' || status=$?
import os, statistics, subprocess, sys, time
import verdict

work, cpu, runs, program, floor = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
targets = verdict.Targets()
mark = os.path.join(work, "first_frame")
sides = {"qor-desktop": [program, "--dashboard"], "floor": [floor]}

def run(argv):
    """Milliseconds from just before the start to the first frame shown, and processor ms by then."""
    if os.path.exists(mark):
        os.unlink(mark)
    env = dict(os.environ, LD_PRELOAD=os.path.join(work, "firstframe.so"), QOR_FIRST_FRAME_FILE=mark,
               QOR_EXIT_AFTER_FRAMES="1")
    t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    done = subprocess.run(["taskset", "-c", cpu] + argv, env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    why = None
    if done.returncode != 0:
        why = "run failed (status %d): %s\n%s" % (done.returncode, " ".join(argv), done.stderr.decode()[-2000:])
    else:
        try:
            mono, cpu_ns = (int(v) for v in open(mark).read().split()[:2])
        except (OSError, ValueError):
            why = "%s showed no frame (no SDL_GL_SwapWindow call seen)" % " ".join(argv)
    if why:
        targets.missed_because("start to the first frame, over the floor", why)
        sys.exit(targets.status())
    return (mono - t0) / 1e6, cpu_ns / 1e6

for argv in sides.values():
    run(argv)  # warm-up
wall = {name: [] for name in sides}
cpu_ms = {name: [] for name in sides}
for _ in range(runs):
    for name, argv in sides.items():
        w, c = run(argv)
        wall[name].append(w)
        cpu_ms[name].append(c)
print("start to the first frame shown, %d runs of each, alternating, core %s (load average %.1f)"
      % (runs, cpu, os.getloadavg()[0]))
for name, label in (("qor-desktop", "qor-desktop (sample content)"), ("floor", "SDL+GL floor (one clear)")):
    w, c = wall[name], cpu_ms[name]
    print("  %-29s %8.1f ms median (%.1f-%.1f); processor %.1f ms median" %
          (label + ":", statistics.median(w), min(w), max(w), statistics.median(c)))
print("  processor time ratio: %s (for information)" %
      verdict.shown(verdict.ratio(statistics.median(cpu_ms["qor-desktop"]), statistics.median(cpu_ms["floor"]))))
targets.check("  start to the first frame, ratio of the medians",
              verdict.ratio(statistics.median(wall["qor-desktop"]), statistics.median(wall["floor"])), "at most", 1.5)
sys.exit(targets.status())
PY
[ "$status" -le 1 ] || exit "$status"
echo
"$frame" --benchmark_counters_tabular=true
exit $status
