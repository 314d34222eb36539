#!/usr/bin/env bash
# A driver that offers only OpenGL 2.1 (Mesa told so with MESA_GL_VERSION_OVERRIDE): no context
# of the versions the program asks for can be made. The program says in words of its own what
# the driver lacks, after the driver's errors, and ends with status 1 without a window left.
set -euo pipefail
: "${QOR_TOOLS_DIR:?}" "${QOR_SOURCE_DIR:?}"
. "$QOR_SOURCE_DIR/tests/support/program_window.sh"
own_x_server QOR_GL_BELOW_3_OWN_X "$0" "$@"

prepare_run_folder
status=0
MESA_GL_VERSION_OVERRIDE=2.1 "$work/run/qor-desktop" --dashboard >"$work/run.out" 2>"$work/run.err" || status=$?
[ "$status" -eq 1 ] || fail "with OpenGL 2.1 the program ended with status $status, not 1"
# The driver's own words for the last failure, then the program's.
[ "$(grep -A1 '^SDL_GL_CreateContext failed: ' "$work/run.err" | tail -n 1)" = "The OpenGL driver lacks OpenGL 3.0" ] ||
  fail "no line after the last context's failure says what the driver lacks"
grep -q 'InitApp' "$work/run.out" && fail "the program went on to start the dashboard"
echo ok
