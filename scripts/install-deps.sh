#!/usr/bin/env bash
# Installs the Debian 12 packages the program, its tests and its benchmarks need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libsdl2-mixer-dev libglew-dev libimgui-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth mesa-utils
  clang libclang-rt-14-dev
  qemu-utils sox libsox-fmt-all ffmpeg imagemagick libsquish-dev mujs duktape lua5.4
  libfreetype-dev fonts-dejavu-core python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
