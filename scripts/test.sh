#!/usr/bin/env bash
# Builds and runs every test: the AddressSanitizer + UndefinedBehaviorSanitizer build of all
# tests, the ThreadSanitizer build of the concurrency tests, and a short run of each fuzz target
# built with clang-16. Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
step_start=0
step() { step_start=$(date +%s); echo "== $1"; }
done_step() { echo "== $1 took $(( $(date +%s) - step_start ))s"; }

step "install dependencies"
bash scripts/install-deps.sh
done_step "install dependencies"

step "build (g++, ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DSUITE_SANITIZE=ON >/dev/null
ninja -C build/asan -j"$jobs"
done_step "build (g++, ASan + UBSan)"

step "tests (ASan + UBSan)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j"$jobs" --output-on-failure --no-tests=error
done_step "tests (ASan + UBSan)"

step "build (g++, TSan, concurrency tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DSUITE_TSAN=ON >/dev/null
ninja -C build/tsan -j"$jobs" concurrency_tests
done_step "build (g++, TSan, concurrency tests)"

step "tests (TSan)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j"$jobs" -L concurrency --output-on-failure --no-tests=error
done_step "tests (TSan)"

step "build (clang-16, fuzz targets)"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_C_COMPILER=clang-16 -DSUITE_FUZZ=ON -DSUITE_TESTS=OFF >/dev/null
ninja -C build/fuzz -j"$jobs" fuzz_targets
done_step "build (clang-16, fuzz targets)"

step "fuzz (a few seconds each)"
fuzz_failed=0
root=$(pwd)
while read -r target corpus; do
  [ -n "$target" ] || continue
  work=$(mktemp -d)
  cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if ! (cd "$work" && "$root/build/fuzz/bin/$target" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 \
        "$work" >"$work.log" 2>&1); then
    echo "fuzz target $target failed:"; tail -40 "$work.log"; fuzz_failed=1
  else
    echo "$target: $(grep -E '^#[0-9]+' "$work.log" | tail -1)"
  fi
  rm -rf "$work" "$work.log"
done < build/fuzz/fuzz_targets.txt
done_step "fuzz (a few seconds each)"
exit $fuzz_failed
