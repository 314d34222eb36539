# Shell functions for tests that run the built program in a folder of its own. Sourced by the
# test scripts, after they set `set -euo pipefail`:
#
#   . "$QOR_SOURCE_DIR/tests/support/run_folder.sh"
#   copy_program_to DIR   # the built program and a copy of the sample tree beside it in DIR
#   fail MESSAGE          # "FAIL: MESSAGE", then each $work/*.out and *.err, and the test ends
#                         # (a test may define a fail of its own after sourcing this)

# The program looks for xboxfs/ beside itself.
copy_program_to() {
  : "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
  local build
  build="$(cd "$QOR_TOOLS_DIR/.." && pwd)"
  mkdir -p "$1"
  cp "$build/qor-desktop" "$1/"
  cp -r "$QOR_SOURCE_DIR/sample/xboxfs" "$1/xboxfs"
}

fail() { echo "FAIL: $*"; for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }
