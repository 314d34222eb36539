#!/usr/bin/env bash
# Each tool links what it uses, as the system's loader lists it: the disk-image tools neither
# SDL, GL, SDL_mixer, libcurl, FreeType nor X11 (nor Dear ImGui, which is linked in statically
# and so looked for among their symbols); the script runner no SDL, no GL library and no X11 (its
# device makes no GL call without a window, and the GL entry points are its own pointers, filled
# only once a window has a context). A program that opens a window links SDL2, which shows that
# the check sees what it looks for.
set -euo pipefail
tools="$QOR_TOOLS_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }

linked() { ldd "$tools/$1" | awk '{print $1}' | grep -E "$2" | sort -u | tr '\n' ' ' || true; }

window_and_sound='^lib(SDL2|GL|GLX|GLdispatch|EGL|OpenGL|X11|xcb|asound|pulse)'
for tool in hddtool qcowtool; do
  found="$(linked "$tool" "$window_and_sound|^lib(epoxy|curl|freetype)")"
  [ -z "$found" ] || fail "$tool links $found"
  imgui="$(nm -C "$tools/$tool" | grep -c 'ImGui::' || true)"
  [ "$imgui" = 0 ] || fail "$tool carries $imgui Dear ImGui symbols"
done
found="$(linked xaprun "$window_and_sound")"
[ -z "$found" ] || fail "xaprun links $found"

[ -n "$(linked xapshot '^libSDL2-2\.0')" ] || fail "xapshot shows no SDL2: $(ldd "$tools/xapshot")"
echo "tools link what they use: ok"
