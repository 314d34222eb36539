#!/usr/bin/env bash
# Installs the packages, builds the program and runs it on the sample content beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQOR_TESTS=ON -DQOR_BENCH=OFF
cmake --build build/release -j"$(nproc)"
if [ -x build/release/qor-desktop ]; then
  exec build/release/qor-desktop "$@"
fi
# Until the program exists, show what the script engine makes of the sample start-up class.
echo "qor-desktop is not built yet; compiling the sample start-up class instead:"
exec build/release/tools/xapdis sample/xboxfs/Q/Xips/default.xap
