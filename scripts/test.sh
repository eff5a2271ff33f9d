#!/usr/bin/env bash
# Builds and runs every test: one optimised (-O2) clang-16 build with AddressSanitizer and
# UndefinedBehaviorSanitizer of all tests and of the fuzz targets, then a short run of each fuzz
# target, and a g++ ThreadSanitizer build of the concurrency tests (g++ also checks that every
# platform library resolves its symbols in itself and the parts below it). The library graph is
# checked when each build is configured, the plug-ins' symbols after the first. Prints the time of
# each step.
#
# The builds keep line tables only: whole stack traces, inlined frames included, for a fraction of
# what full debugging information costs to compile and link. The test programs' own sources are
# not optimised: that finds nothing in the code they test and triples their compile time. CTest
# runs each test program whole: a process per case costs several times the cases' own work.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
step_start=0
step() { step_start=$(date +%s); echo "== $1"; }
done_step() { echo "== $1 took $(( $(date +%s) - step_start ))s"; }

step "install dependencies"
bash scripts/install-deps.sh
done_step "install dependencies"

# The compiler cache (ccache's own folder, outside the clone) keys objects by paths relative to
# the tree, so that a new clone in the same place finds what an earlier one compiled.
export CCACHE_BASEDIR=$(pwd)

step "build (clang-16, ASan + UBSan, optimised, with the fuzz targets)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only" -DSUITE_TEST_COMPILE_OPTIONS=-O0 \
  -DSUITE_SANITIZE=ON -DSUITE_FUZZ=ON -DSUITE_TESTS_WHOLE=ON >/dev/null
ninja -C build/asan -j"$jobs"
done_step "build (clang-16, ASan + UBSan, optimised, with the fuzz targets)"

step "plug-in libraries use the program's platform"
bash scripts/check-plugins.sh build/asan
done_step "plug-in libraries use the program's platform"

step "tests (ASan + UBSan)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j"$jobs" --output-on-failure --no-tests=error
done_step "tests (ASan + UBSan)"

step "fuzz (a few seconds each)"
# One target a core at a time; each prints one line, or its log when it failed.
fuzz_one() {
  local target=$1 corpus=$2 work
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if ! (cd "$work" && "$FUZZ_BIN/$target" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 "$work" >"$work.log" 2>&1); then
    echo "fuzz target $target failed:"; tail -40 "$work.log"; rm -rf "$work" "$work.log"; return 1
  fi
  echo "$target: $(grep -E '^#[0-9]+' "$work.log" | tail -1)"
  rm -rf "$work" "$work.log"
}
export -f fuzz_one
export FUZZ_BIN=$(pwd)/build/asan/bin
fuzz_failed=0
grep -v '^$' build/asan/fuzz_targets.txt | xargs -P "$jobs" -L 1 bash -c 'fuzz_one "$0" "$1"' || fuzz_failed=1
done_step "fuzz (a few seconds each)"

step "build (g++, TSan, concurrency tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DSUITE_TEST_COMPILE_OPTIONS=-O0 \
  -DSUITE_TSAN=ON -DSUITE_TESTS_WHOLE=ON >/dev/null
ninja -C build/tsan -j"$jobs" concurrency_tests
done_step "build (g++, TSan, concurrency tests)"

step "tests (TSan)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j"$jobs" -L concurrency --output-on-failure --no-tests=error
done_step "tests (TSan)"
exit $fuzz_failed
