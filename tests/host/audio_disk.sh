#!/usr/bin/env bash
# The real program on the sample tree with SDL's disk audio driver, which writes what the mixer
# played as raw 16-bit stereo at 44,100 Hz: the start-up class plays the sample's menu chime
# (an Xbox ADPCM file at 22,050 Hz: 0.3 s of 880 Hz), so the output must hold exactly one
# stretch of sound of that length and pitch. A run that cannot open any audio device runs on,
# silent.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
copy_program_to "$work/run"

(cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/mix.raw" QOR_EXIT_AFTER_FRAMES=60 \
  ./run/qor-desktop --dashboard >"$work/disk.out" 2>"$work/disk.err") || fail "disk-driver run ended with status $?"
grep -qx '\[Audio\] 1 soundtracks loaded' "$work/disk.err" || fail "the sample's soundtrack was not listed"
[ -s "$work/mix.raw" ] || fail "nothing was mixed"
python3 - "$work/mix.raw" <<'PY' || fail "the mixed output is not the chime"
import struct, sys
data = open(sys.argv[1], "rb").read()
samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
left, right = samples[0::2], samples[1::2]
loud = [i for i, v in enumerate(left) if abs(v) > 64]
if not loud:
    sys.exit("silent output")
first, last = loud[0], loud[-1]
length = (last - first + 1) / 44100
crossings = sum(1 for i in range(first + 1, last + 1) if (left[i - 1] < 0) != (left[i] < 0))
pitch = crossings / 2 / length
print("sound from frame %d for %.3f s, %.1f Hz, peak %d" % (first, length, pitch, max(left)))
if not 0.26 <= length <= 0.33:
    sys.exit("length %.3f s" % length)
if abs(pitch - 880) > 15:
    sys.exit("pitch %.1f Hz" % pitch)
if left != right:
    sys.exit("a centred mono sound differs between the sides")
PY

# No device at all: the program says so and runs on.
(cd "$work" && SDL_AUDIODRIVER=no-such-driver QOR_EXIT_AFTER_FRAMES=5 ./run/qor-desktop --dashboard \
  >"$work/none.out" 2>"$work/none.err") || fail "a run without audio ended with status $?"
grep -q '^\[Audio\] Mix_OpenAudio failed: ' "$work/none.err" || fail "no line saying audio did not open"
grep -qx 'InitApp() succeeded - entering main loop' "$work/none.out" || fail "the silent run did not start"
echo "ok"
