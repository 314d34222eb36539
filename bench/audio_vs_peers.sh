#!/usr/bin/env bash
# The Xbox ADPCM decoder against sox decoding the same blocks (as IMA ADPCM, tag 0x0011) to
# 16-bit PCM, and the visualizer's FFT against FFTW with its plan made once.
#
# Like for like: both sides decode the same 120 s of 44,100 Hz stereo from bytes the system
# holds in memory into 16-bit samples and keep nothing: ours from the file's bytes in memory
# (bench_audio_decode), sox from the file in the page cache to /dev/null; sox's start-up (the
# same command on a 0.01 s file) is taken off. Both are timed in processor time (ours the
# benchmark's, sox user + system of its process), pinned to the same core, in alternating
# rounds, and the best of the rounds counts for each side.
#
#   bench/audio_vs_peers.sh [BUILD_DIR]   (default build/release, an existing Release build
#                                         folder with bench/bench_audio_decode)
#   QOR_BENCH_CPU=N     the core both sides are pinned to (default: the last one)
#   QOR_BENCH_ROUNDS=N  rounds (default 5)
# Prints the rates and ratios; exits 1 when the decoder is slower than sox or the FFT takes
# more than 3x FFTW's time.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
bench="$build/bench/bench_audio_decode"
[ -x "$bench" ] || { echo "missing $bench: configure $build with -DCMAKE_BUILD_TYPE=Release -DQOR_BENCH=ON and build bench_audio_decode" >&2; exit 1; }
for tool in sox taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
rounds="${QOR_BENCH_ROUNDS:-5}"
cpu="${QOR_BENCH_CPU:-$(($(nproc) - 1))}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 120 s of 44,100 Hz stereo: long enough that sox's start-up is small, and taken off anyway.
sox -n -r 44100 -c 2 -e ima-adpcm "$work/long.ima.wav" synth 120 pinknoise sine 440-2000 gain -3 2>/dev/null
sox -n -r 44100 -c 2 -e ima-adpcm "$work/tiny.ima.wav" synth 0.01 sine 440 2>/dev/null
python3 - "$work/long.ima.wav" "$work/long.wav" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
f = d.find(b"fmt ")
d[f + 8:f + 10] = (0x0069).to_bytes(2, "little")
open(sys.argv[2], "wb").write(d)
PY

python3 - "$work" "$bench" "$cpu" "$rounds" <<'PY'
import json, os, subprocess, sys
work, bench, cpu, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
pin = ["taskset", "-c", cpu]

def sox_seconds(name):
    """Processor seconds (user + system) of sox decoding work/name to 16-bit samples it throws away."""
    argv = pin + ["sox", os.path.join(work, name), "-t", "raw", "-e", "signed-integer", "-b", "16", "/dev/null"]
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("sox failed on %s" % name)
    return usage.ru_utime + usage.ru_stime

samples = int(subprocess.run(["soxi", "-s", os.path.join(work, "long.ima.wav")], stdout=subprocess.PIPE,
                             check=True).stdout) * 2
best = {}
ours_samples = 0
def keep(key, value):
    if value is not None and (key not in best or value < best[key]):
        best[key] = value

env = dict(os.environ, QOR_BENCH_ADPCM_FILE=os.path.join(work, "long.wav"))
for _ in range(rounds):
    out = subprocess.run(pin + [bench, "--benchmark_format=json"], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=True).stdout.decode()
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit("%s failed: %s" % (b["name"], b.get("error_message", "")))
        # Seconds of processor time per decode of the file, nanoseconds per transform.
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        keep(b["name"], b["cpu_time"] * scale)
        if b["name"] == "BM_XboxAdpcmDecode":
            ours_samples = b["items_per_second"] * b["cpu_time"] * scale  # samples of one decode
    keep("sox_long", sox_seconds("long.ima.wav"))
    keep("sox_tiny", sox_seconds("tiny.ima.wav"))

ours_s = best["BM_XboxAdpcmDecode"]
if abs(ours_samples - samples) > 0.01 * samples:
    sys.exit("the two sides decoded different lengths: ours %d samples, sox %d" % (ours_samples, samples))
sox_s = max(best["sox_long"] - best["sox_tiny"], 1e-9)
ours_rate, sox_rate = samples / ours_s, samples / sox_s
print("best of %d rounds, processor time, core %s (load average %.1f)" % (rounds, cpu, os.getloadavg()[0]))
print("ADPCM decode, ours:  %8.1f M samples/s (%.3f s for %d samples, from memory)" % (ours_rate / 1e6, ours_s, samples))
print("ADPCM decode, sox:   %8.1f M samples/s (%.3f s, start-up %.3f s taken off; from the page cache to /dev/null)"
      % (sox_rate / 1e6, best["sox_long"], best["sox_tiny"]))
ok = ours_rate >= sox_rate
print("decode ratio:        %8.2f (target >= 1): %s" % (ours_rate / sox_rate, "met" if ok else "MISSED"))
if "BM_Fftw" in best:
    fft, fftw = best["BM_VisualizerFft"] * 1e9, best["BM_Fftw"] * 1e9
    fft_ok = fft <= 3 * fftw
    print("FFT 256, ours:       %8.1f ns" % fft)
    print("FFT 256, FFTW:       %8.1f ns" % fftw)
    print("FFT ratio:           %8.2f (target <= 3): %s" % (fft / fftw, "met" if fft_ok else "MISSED"))
    ok = ok and fft_ok
sys.exit(0 if ok else 1)
PY
