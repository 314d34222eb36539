#!/usr/bin/env bash
# xbx2png writes the decoded top level as a PNG that ImageMagick reads back to the expected
# pixels, and refuses bad input with the decoder's message and exit status 1.
set -euo pipefail
tool="$QOR_TOOLS_DIR/xbx2png"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert
command -v "$convert" >/dev/null || { echo "ImageMagick is not installed"; exit 1; }

# A 2 x 2 linear A8R8G8B8 texture (format code 18): header of 32 bytes, one 64-byte row each.
# Pixels (B G R A): red, green / blue, half-transparent white.
{
  printf 'XPR0'
  printf '\xa0\x00\x00\x00'   # total size 160
  printf '\x20\x00\x00\x00'   # header size 32
  printf '\x01\x00\x04\x00'   # Common: texture
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x29\x12\x00\x00'   # Format: code 0x12
  printf '\x01\x10\x00\x00'   # Size: 2 x 2
  printf '\x00\x00\xff\xff\x00\xff\x00\xff'; head -c 56 /dev/zero
  printf '\xff\x00\x00\xff\xff\xff\xff\x80'; head -c 56 /dev/zero
} > "$work/in.xbx"
"$tool" "$work/in.xbx" "$work/out.png"
expected="ff0000ff00ff00ff0000ffffffffff80"
actual="$("$convert" "$work/out.png" -depth 8 rgba:- | od -An -tx1 -v | tr -d ' \n')"
if [ "$actual" != "$expected" ]; then
  echo "pixels differ: expected $expected got $actual"; exit 1
fi

# Bad magic: status 1 and the decoder's line.
printf 'XPR1\xa0\x00\x00\x00\x20\x00\x00\x00' > "$work/bad.xbx"
set +e
message="$("$tool" "$work/bad.xbx" "$work/bad.png" 2>&1)"
status=$?
set -e
[ "$status" -eq 1 ] || { echo "expected status 1, got $status"; exit 1; }
[ "$message" = "[XBX] Bad magic: 0x31525058 (expected 0x30525058)" ] || { echo "unexpected message: $message"; exit 1; }
[ ! -e "$work/bad.png" ] || { echo "a PNG was written for bad input"; exit 1; }

# Too short: status 1 with a message of its own.
printf 'XPR0' > "$work/short.xbx"
if "$tool" "$work/short.xbx" "$work/short.png" 2>/dev/null; then echo "short input accepted"; exit 1; fi
echo "xbx2png ok"
