# Sourced by the benchmark scripts, from the source folder: bench/ on PYTHONPATH for the verdict
# rule (bench/verdict.py), without compiled copies left in the source tree, and the folder of
# the files a script writes.
export PYTHONPATH="$PWD/bench${PYTHONPATH:+:$PYTHONPATH}"
export PYTHONDONTWRITEBYTECODE=1

# QOR_BENCH_DIR, unless it is set: a new folder on a memory file system (/dev/shm; /tmp when there
# is none) named after $1, removed when the script ends.
bench_memory_folder() {
  if [ -z "${QOR_BENCH_DIR:-}" ]; then
    local shm=/dev/shm
    [ -d "$shm" ] && [ -w "$shm" ] || shm=/tmp
    QOR_BENCH_DIR=$(mktemp -d "$shm/qor-bench-$1.XXXXXX")
    trap 'rm -rf "$QOR_BENCH_DIR"' EXIT
  fi
  export QOR_BENCH_DIR
}
