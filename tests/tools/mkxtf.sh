#!/usr/bin/env bash
# mkxtf writes XTF files for the ranges it is given (the printable Latin-1 characters by
# default); bad usage gives 2, a font it cannot read 1 and no file.
set -euo pipefail
tool="$QOR_TOOLS_DIR/mkxtf"
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
u32() {  # u32 FILE OFFSET
  od -An -tu4 -j "$2" -N4 "$1" | xargs
}

for args in "" "$dejavu Face" "--range 0x41 $dejavu Face out.xtf" "--range 0x41:0 $dejavu Face out.xtf" \
  "--range 0xFFFF:2 $dejavu Face out.xtf" "--bogus $dejavu Face out.xtf" \
  "$dejavu ThisFaceNameIsFarTooLongForTheField out.xtf"; do
  set +e
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "'$args' gave status $status, not 2"
done

set +e
"$tool" missing.ttf Face out.xtf 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] || fail "a missing font gave status $status"
grep -q "cannot read the font missing.ttf" err.txt || fail "no reason: $(cat err.txt)"
[ ! -e out.xtf ] || fail "a file was written for a font that could not be read"

"$tool" --range 0x30:10 --range 65:3 "$dejavu" "Digits" digits.xtf
[ "$(head -c 4 digits.xtf)" = "XTF0" ] || fail "no magic"
[ "$(dd if=digits.xtf bs=1 skip=8 count=6 2>/dev/null)" = "Digits" ] || fail "face name"
[ "$(u32 digits.xtf 40)" = 24 ] || fail "glyph-set block size $(u32 digits.xtf 40)"
[ "$(u32 digits.xtf 48)" = 13 ] || fail "glyph count $(u32 digits.xtf 48)"
[ "$(u32 digits.xtf 52)" = 2 ] || fail "range count $(u32 digits.xtf 52)"
[ "$(u32 digits.xtf 56)" = $((0x30 | 10 << 16)) ] || fail "first range"
[ "$(u32 digits.xtf 60)" = $((65 | 3 << 16)) ] || fail "second range"
[ ! -e digits.xtf.part ] || fail "the temporary file was left behind"

"$tool" "$dejavu" "Book" book.xtf
[ "$(u32 book.xtf 48)" = 191 ] || fail "default glyph count $(u32 book.xtf 48)"
