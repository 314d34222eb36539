#!/usr/bin/env bash
# A script run by the headless runner loads neither SDL nor OpenGL (nor the sound, display and
# GL dispatch libraries they bring): it links neither, its device makes no GL call without a
# window, and SDL_mixer (with SDL under it) is loaded only when sound starts. The dynamic
# loader's own record of the files it opens says so.
set -euo pipefail
tool="$QOR_TOOLS_DIR/xaprun"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p xboxfs/Q/Xips

fail() { echo "FAIL: $*" >&2; exit 1; }

cat >empty.xap <<'XAP'
XAP
cat >ticker.xap <<'XAP'
var ticks;
function initialize() { ticks = 0; log("> start"); }
behavior { ticks += 1; log("> tick " + ticks); sleep 1; }
XAP

for script in empty.xap ticker.xap; do
  LD_DEBUG=files "$tool" --frames 130 "$script" >out.txt 2>loader.txt || fail "$script: $(cat out.txt loader.txt | tail -20)"
  loaded="$(grep -oE 'file=[^ ]*lib(SDL2|GL|GLX|GLdispatch|GLEW|EGL|OpenGL|X11|asound|pulse)[^ ]*' loader.txt | sort -u || true)"
  [ -z "$loaded" ] || fail "$script loaded $loaded"
done
# The check sees what it looks for: the runner's own libraries are in the record.
grep -q 'file=libc\.so' loader.txt || fail "the loader's record lacks the C library: $(head -5 loader.txt)"
