#!/usr/bin/env bash
# The Xbox ADPCM decoder against sox decoding the same blocks (as IMA ADPCM, tag 0x0011) to
# raw PCM, and the visualizer's FFT against FFTW with its plan made once.
# Usage: bench/audio_vs_peers.sh [BUILD_DIR]   (default build/bench, an optimised build)
# Prints the rates and ratios; exits 1 when the decoder is slower than sox or the FFT takes
# more than 3x FFTW's time.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_audio_decode >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 120 s of 44,100 Hz stereo: long enough that sox's start-up is small, and subtracted anyway.
sox -n -r 44100 -c 2 -e ima-adpcm "$work/long.ima.wav" synth 120 pinknoise sine 440-2000 gain -3 2>/dev/null
sox -n -r 44100 -c 2 -e ima-adpcm "$work/tiny.ima.wav" synth 0.01 sine 440 2>/dev/null
python3 - "$work/long.ima.wav" "$work/long.wav" <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
f = d.find(b"fmt ")
d[f + 8:f + 10] = (0x0069).to_bytes(2, "little")
open(sys.argv[2], "wb").write(d)
PY

best_time() {  # the fastest of five runs of a command, in seconds
  python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t
    best = t if best is None else min(best, t)
print(best)
PY
}
long=$(best_time sox "$work/long.ima.wav" -t raw -e signed-integer -b 16 "$work/out.raw")
tiny=$(best_time sox "$work/tiny.ima.wav" -t raw -e signed-integer -b 16 "$work/tiny.raw")
samples=$(( $(stat -c %s "$work/out.raw") / 2 ))

json="$(QOR_BENCH_ADPCM_FILE="$work/long.wav" "$build/bench/bench_audio_decode" --benchmark_format=json \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null)"
python3 - "$long" "$tiny" "$samples" <<PY
import json, sys
d = json.loads('''$json''')
def mean(name, key):
    for b in d["benchmarks"]:
        if b["name"].startswith(name + "_mean") or (b["name"].startswith(name) and b.get("aggregate_name") == "mean"):
            return b[key]
    return None
long_s, tiny_s, samples = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
sox_rate = samples / max(long_s - tiny_s, 1e-9)
ours = mean("BM_XboxAdpcmDecode", "items_per_second")
fft = mean("BM_VisualizerFft", "cpu_time")
fftw = mean("BM_Fftw", "cpu_time")
print("ADPCM decode, ours:  %8.1f M samples/s" % (ours / 1e6))
print("ADPCM decode, sox:   %8.1f M samples/s (%.3f s for %d samples, start-up %.3f s taken off)"
      % (sox_rate / 1e6, long_s, samples, tiny_s))
print("decode ratio:        %8.2f (target >= 1)" % (ours / sox_rate))
ok = ours >= sox_rate
if fftw:
    print("FFT 256, ours:       %8.1f ns" % fft)
    print("FFT 256, FFTW:       %8.1f ns" % fftw)
    print("FFT ratio:           %8.2f (target <= 3)" % (fft / fftw))
    ok = ok and fft <= 3 * fftw
sys.exit(0 if ok else 1)
PY
