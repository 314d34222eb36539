#!/usr/bin/env bash
# mkmesh writes mesh files whose header, size and indices agree: a torus of SEGMENTS x SIDES
# vertices and twice as many triangles, or the vertices and triangles of a small text file;
# malformed input gives 1 with the line, bad usage 2.
set -euo pipefail
tool="$QOR_TOOLS_DIR/mkmesh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
header() {  # the six 32-bit header fields
  od -An -tu4 -N24 "$1" | xargs
}

"$tool" torus 2 0.5 8 6 ring.xm
# triangle list, 96 faces, format 0x12, stride 24, 48 vertices, 288 indices
[ "$(header ring.xm)" = "4 96 18 24 48 288" ] || fail "torus header is $(header ring.xm)"
[ "$(stat -c %s ring.xm)" -eq $((24 + 48 * 24 + 288 * 2)) ] || fail "torus size is $(stat -c %s ring.xm)"
max_index="$(od -An -tu2 -v -j $((24 + 48 * 24)) ring.xm | tr -s ' ' '\n' | sort -n | tail -1)"
[ "$max_index" -eq 47 ] || fail "largest index is $max_index"

cat >quad.txt <<'TXT'
# a unit square facing +z, two triangles
v 0 0 0
v 1 0 0
v 0 1 0
v 1 1 0   # trailing comment
f 0 2 1
f 1 2 3
TXT
"$tool" text quad.txt quad.xm
[ "$(header quad.xm)" = "4 2 18 24 4 6" ] || fail "text header is $(header quad.xm)"
[ "$(od -An -tu2 -j $((24 + 4 * 24)) quad.xm | xargs)" = "0 2 1 1 2 3" ] || fail "text indices differ"
# Clockwise seen from +z: the normals point to +z.
[ "$(od -An -tf4 -j 36 -N 12 quad.xm | xargs)" = "0 0 1" ] || fail "normal of vertex 0: $(od -An -tf4 -j 36 -N 12 quad.xm | xargs)"

printf 'v 0 0 0\nv 1 0 0\nf 0 1 2\n' >bad.txt
set +e
"$tool" text bad.txt bad.xm 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] || fail "a triangle naming a missing vertex gave $status"
grep -q "line 3: vertex 2 does not exist yet" err.txt || fail "message: $(cat err.txt)"
printf 'v 0 0\n' >short.txt
set +e
"$tool" text short.txt short.xm 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] && grep -q 'line 1: a vertex is "v X Y Z"' err.txt || fail "short vertex: $status $(cat err.txt)"

for args in "" "torus 1 1 8 6" "torus 1 1 2 6 x.xm" "torus 1 1 8.5 6 x.xm" "torus 0 1 8 6 x.xm" "cube x.xm" "text a"; do
  set +e
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "'$args' gave status $status, not 2"
done
echo "ok"
