#!/usr/bin/env bash
# Makes the sample tree's sounds and songs with sox (all our own synthesised tones). The files
# are committed; run this only to change them. Needs sox with its Vorbis format (libsox-fmt-all).
#
#   Q/Audio/MenuMove.wav, Q/Audio/MenuSelect.wav   interface sounds, Xbox ADPCM (tag 0x0069)
#   Q/Music/QOR Sampler/                           a soundtrack of two short songs
set -euo pipefail
cd "$(dirname "$0")/.."
q=sample/xboxfs/Q
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# sox writes IMA ADPCM (tag 0x0011) in the block layout the console uses; the console's files
# carry the tag 0x0069 instead.
xbox_adpcm() {  # OUT, then sox synthesis arguments
  local out="$1"; shift
  sox -n -r 22050 -c 1 -e ima-adpcm "$tmp/ima.wav" "$@"
  python3 - "$tmp/ima.wav" "$out" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
fmt = data.find(b"fmt ")
data[fmt + 8:fmt + 10] = (0x0069).to_bytes(2, "little")
open(sys.argv[2], "wb").write(data)
PY
}

mkdir -p "$q/Audio" "$q/Music/QOR Sampler"
# A short rising blip for a highlight move; a two-note chime for a choice.
xbox_adpcm "$q/Audio/MenuMove.wav" synth 0.08 sine 660-990 fade q 0.005 0.08 0.03 gain -6
xbox_adpcm "$q/Audio/MenuSelect.wav" synth 0.3 sine 880 fade q 0.005 0.3 0.1 gain -3
# Two songs: an Ogg Vorbis one and an Xbox ADPCM one, a few seconds each.
sox -n -r 22050 -c 1 -C 0 "$q/Music/QOR Sampler/Morning Tones.ogg" \
  synth 4 pluck C4 pluck E4 pluck G4 pluck C5 delay 0 1 2 3 remix - fade 0 4 0.5 gain -4
xbox_adpcm "$q/Music/QOR Sampler/Evening Tones.wav" \
  synth 3 sine 440 sine 554 sine 659 delay 0 0.75 1.5 remix - fade 0 3 0.5 gain -6
ls -l "$q/Audio" "$q/Music/QOR Sampler"
