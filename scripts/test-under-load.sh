#!/usr/bin/env bash
# test-under-load.sh BUILD_DIR [CTEST_ARGS...]: runs the whole test suite of a build dir on a busy
# machine: a CPU hog on every core (started here, stopped on the way out, whatever the way) and
# ctest running twice as many tests at once as there are cores. A test that fails here and passes
# on an idle machine has a fault in the test or in the code: it waits on time instead of on what
# it waits for.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "--help" ] || [ "$1" = "-h" ]; then
  echo "usage: $0 BUILD_DIR [CTEST_ARGS...]" >&2
  [ $# -ge 1 ] && exit 0
  exit 2
fi
build=$1
shift
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "$0: $build is not a build dir with tests" >&2
  exit 2
fi

cores=$(nproc)
hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
  hogs=()
}
trap stop_hogs EXIT
trap 'stop_hogs; exit 130' INT
trap 'stop_hogs; exit 143' TERM

for ((i = 0; i < cores; ++i)); do
  # A busy loop of its own shell: nothing to clean up but the process.
  bash -c 'while :; do :; done' &
  hogs+=("$!")
done
echo "== $cores CPU hogs running; ctest -j$((2 * cores)) over $build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$(date +%s)
status=0
ctest --test-dir "$build" -j"$((2 * cores))" --output-on-failure --no-tests=error "$@" || status=$?
echo "== tests under load took $(($(date +%s) - start))s (ctest exit status $status)"
exit "$status"
