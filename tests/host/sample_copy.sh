#!/usr/bin/env bash
# The build's copy of the sample tree beside the program (cmake/QorSampleCopy.cmake) never throws
# away what was changed there: a missing file is copied, a file nobody touched follows the
# sample, a file changed beside the program is kept (and the build says so), also when the
# sample changes later; a run with nothing new changes nothing. A tree from before the copy
# kept its record (no manifest) keeps every file newer than the sample's.
set -euo pipefail
: "${QOR_SOURCE_DIR:?}"
work="$(mktemp -d -t qor-sample-copy-XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/out.txt" ] && cat "$work/out.txt"; exit 1; }

sample="$work/sample"
beside="$work/beside"
copy() {
  cmake -DSOURCE="$sample" -DDESTINATION="$beside" -DMANIFEST="$beside/.sample-copy" \
    -P "$QOR_SOURCE_DIR/cmake/QorSampleCopy.cmake" >"$work/out.txt" 2>&1 || fail "the copy failed"
}
scene="Q/Xips/default/default.xap"
song="Q/Music/QOR Sampler/song one.txt"
mkdir -p "$sample/Q/Xips/default" "$sample/Q/Music/QOR Sampler"
echo 'Group { }' >"$sample/$scene"
echo 'one' >"$sample/$song"
: >"$sample/Q/.keep"

copy
for f in "$scene" "$song" Q/.keep; do cmp -s "$sample/$f" "$beside/$f" || fail "$f was not copied"; done

# Nothing new: nothing is written.
touch -d '2000-01-01' "$beside/$scene"
copy
[ "$(stat -c %Y "$beside/$scene")" = "$(date -d '2000-01-01' +%s)" ] || fail "an unchanged file was written again"

# Changed beside the program (the editor saved it); later the sample changes too.
echo 'Transform { }' >"$beside/$scene"
copy
grep -q 'Transform' "$beside/$scene" || fail "the edited file was overwritten"
grep -q "Kept xboxfs/$scene" "$work/out.txt" || fail "the build did not say it kept the edited file"
echo 'Switch { }' >"$sample/$scene"
touch -d '+1 hour' "$sample/$scene"
copy
grep -q 'Transform' "$beside/$scene" || fail "the edited file was overwritten by a newer sample"

# A file nobody touched follows the sample; a missing one comes back.
echo 'two' >"$sample/$song"
copy
cmp -s "$sample/$song" "$beside/$song" || fail "an untouched copy did not follow the sample"
rm "$beside/$song"
copy
cmp -s "$sample/$song" "$beside/$song" || fail "a missing file was not copied again"

# A tree without the record: a file newer than the sample's is kept, an older one replaced.
rm "$beside/.sample-copy"
echo 'mine' >"$beside/$song"
touch -d '+2 hours' "$beside/$song"
echo 'old' >"$beside/Q/.keep"
touch -d '2000-01-01' "$beside/Q/.keep"
copy
grep -q 'mine' "$beside/$song" || fail "a file newer than the sample's was overwritten"
cmp -s "$sample/Q/.keep" "$beside/Q/.keep" || fail "a file older than the sample's was not replaced"
grep -q "Kept xboxfs/$song" "$work/out.txt" || fail "the build did not say it kept the newer file"
echo ok
