#!/usr/bin/env bash
# The sample's music panel (Q:\Xips\effects\visualizer.xap, shown in the shell's music room) in a
# scene of its own, rendered by xapshot with the audio engine on SDL's dummy driver: pointed at a
# looping song that plays, the panel shows the visualizer's picture; the same scene with the song
# not started leaves the panel black. The sample's star panel shows stars whatever plays.
set -euo pipefail
. "$QOR_SOURCE_DIR/tests/support/image_check.sh"
image_check_setup
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; tail -20 "$f"; }; done; exit 1; }
export SDL_AUDIODRIVER=dummy

cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$work/xboxfs"
cd "$work"
scene() {  # scene PLAY: the panels over a black sky; PLAY is the script line that starts the song
  cat <<XAP
Background { skyColor 0 0 0 }
Viewpoint { position 0 1.5 8 orientation 1 0 0 -0.15 }
NavigationInfo { visibilityLimit 100 }
import StarPanel, "effects/starfield.xap"
import MusicPanel, "effects/visualizer.xap"
Transform { translation -4.3 1.5 0 rotation 0 1 0 0.35 children [ StarPanel { } ] }
Transform { translation 4.3 1.5 0 rotation 0 1 0 -0.35 children [ DEF Music MusicPanel { } ] }
DEF Song AudioClip { url "Music/QOR Sampler/Evening Tones.wav" loop true }
function initialize()
{
    Music.Visualizer.source = Song;
    $1
}
XAP
}
scene "Song.Play();" >playing.xap
scene "" >silent.xap
for run in playing silent; do
  "$QOR_TOOLS_DIR/xapshot" --size 640x360 --frames 60 "$run.xap" "$run.png" 2>"$run.err" || fail "xapshot $run failed"
done

lit() {  # lit FILE GEOMETRY: pixels brighter than near-black inside the crop
  "$convert" "$1" -crop "$2" +repage -alpha off -colorspace Gray -threshold 4% -format '%[fx:mean*w*h]' info:
}
music="80x40+515+90"    # inside the right-hand panel
stars="80x40+38+90"     # inside the left-hand panel
playing="$(lit playing.png "$music")"
silent="$(lit silent.png "$music")"
starlit="$(lit silent.png "$stars")"
awk -v n="$playing" 'BEGIN { exit !(n > 150) }' || fail "the playing song shows $playing lit pixels on the music panel"
awk -v n="$silent" 'BEGIN { exit !(n < 10) }' || fail "with nothing playing the music panel has $silent lit pixels"
awk -v n="$starlit" 'BEGIN { exit !(n > 20) }' || fail "the star panel shows $starlit lit pixels"
echo "ok: music panel $playing lit pixels while the song plays, $silent without; star panel $starlit"
