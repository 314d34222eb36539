#!/usr/bin/env bash
# Installs the packages, builds the program and runs it on the sample content beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON -DQOR_BENCH=OFF
cmake --build build/release -j"$(nproc)"
# The build keeps a copy of sample/xboxfs beside the program, which finds it there.
exec build/release/qor-desktop "$@"
