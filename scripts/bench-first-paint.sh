#!/usr/bin/env bash
# Start-to-first-paint of Wayfell, run by hand on an optimised build: tools/first-paint 20 times
# each for `true`, wayfell_recorder and Wayfell, interleaved, on a fresh device each time; prints
# the medians and Wayfell's figures less those of `true`. Goals: Wayfell's first paint at most
# 50 ms beyond the start of `true`, its peak RSS at most 32 MB.
#   bash scripts/bench-first-paint.sh [BUILD_DIR]   (default build/bench, configured and built here)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
if [[ $# -eq 0 ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
  ninja -C "$build" -j3 first-paint device device-server Wayfell wayfell_recorder
fi
tool="$build/bin/first-paint"
runs=20
declare -A paint rss
for ((i = 0; i < runs; ++i)); do
  for program in true wayfell_recorder Wayfell; do
    out=$("$tool" "$program")
    value=$(sed -n 's/^\(first paint\|exit\): \([0-9.]*\) ms$/\2/p' <<<"$out")
    paint[$program]+="$value "
    rss[$program]+="$(sed -n 's/^peak rss: \([0-9]*\) KB$/\1/p' <<<"$out") "
  done
done
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
printf '%-18s %14s %14s\n' program "paint/exit ms" "peak rss KB"
for program in true wayfell_recorder Wayfell; do
  printf '%-18s %14s %14s\n' "$program" "$(median "${paint[$program]}")" "$(median "${rss[$program]}")"
done
beyond=$(awk -v w="$(median "${paint[Wayfell]}")" -v t="$(median "${paint[true]}")" 'BEGIN {printf "%.1f", w - t}')
echo "Wayfell beyond true: $beyond ms (goal at most 50 ms); peak RSS $(median "${rss[Wayfell]}") KB (goal at most 32768 KB)"
