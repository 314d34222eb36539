#!/usr/bin/env bash
# The sample tree's start-up archive is exactly what the samplexip tool writes, so it can be
# made again from our own bytes at any time.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$QOR_TOOLS_DIR/samplexip" "$work/default.xip"
if ! cmp "$work/default.xip" "$QOR_SOURCE_DIR/sample/xboxfs/Q/Xips/default.xip"; then
  echo "sample/xboxfs/Q/Xips/default.xip differs from the output of samplexip; regenerate it with"
  echo "  samplexip sample/xboxfs/Q/Xips/default.xip"
  exit 1
fi
