# Shell set-up shared by the tests that render pictures (with xapshot and the like) and read them
# back with ImageMagick. Sourced by the test scripts, after they set `set -euo pipefail`:
#
#   . "$QOR_SOURCE_DIR/tests/support/image_check.sh"
#   image_check_setup               # sets convert and compare and a new folder work, removed on exit
#   require_generated_fonts [FILE]  # sets fonts: the folder of the fonts the build generates for
#                                   # the sample tree, which must hold FILE (xbox.xtf unless given)
#   fail MESSAGE                    # "FAIL: MESSAGE" on standard error, and the test ends
#                                   # (a test may define a fail of its own after sourcing this)

image_check_setup() {
  convert=/usr/bin/convert
  compare=/usr/bin/compare
  command -v "$convert" >/dev/null || { echo "ImageMagick is not installed"; exit 1; }
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}
fail() { echo "FAIL: $*" >&2; exit 1; }

require_generated_fonts() {
  fonts="$QOR_TOOLS_DIR/../xboxfs/Q/Fonts"
  [ -f "$fonts/${1:-xbox.xtf}" ] || { echo "the generated fonts are missing (build qor_sample_fonts)"; exit 1; }
}
