#!/usr/bin/env bash
# Installs the Debian 12 packages QOR Desktop needs, only those not installed yet.
#
#   scripts/install-deps.sh program   what building and running the program needs (scripts/run.sh)
#   scripts/install-deps.sh all       that, and what the tests, test tools, fuzzing and benchmarks
#                                     need (scripts/test.sh; the default)
set -euo pipefail

# Building the program and running it, on a desktop or under a virtual X server (scripts/run.sh
# starts one when there is no display). A tool that makes content the program loads at run time
# during the build (fonts, archives) belongs here too, with everything that tool needs.
program_packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-mixer-dev libgl-dev python3-glad libimgui-dev libstb-dev libcurl4-openssl-dev
  xvfb xauth
  # mkxtf makes the sample's fonts from DejaVu during the build: FreeType reads the outlines,
  # the GLU tessellator triangulates them.
  libfreetype-dev libglu1-mesa-dev fonts-dejavu-core
)

# Only the tests, the test tools, the fuzzing run and the benchmarks use these: frameworks,
# clang with libFuzzer, and the independent peers that tests compare against.
test_packages=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  mesa-utils xdotool
  clang libclang-rt-14-dev
  qemu-utils sox libsox-fmt-all ffmpeg imagemagick xdotool libsquish-dev mujs duktape lua5.4 python3 python3-vdf
  libfftw3-dev valgrind
)

case "${1:-all}" in
  program) packages=("${program_packages[@]}") ;;
  all) packages=("${program_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [program|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
