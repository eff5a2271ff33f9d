#!/usr/bin/env bash
# The platform beside the plain ways, in one table: the ring path against a mutex and condition
# variable hand-off, SendMessageW across programs against a socketpair ping-pong, HTTP bodies
# against the curl command line, pictures against the libraries' decoding alone. Each line is
# the median of interleaved rounds of one run: ours, the peer's, the ratio of the medians of
# the pairwise ratios, and the worst round's ratio. Builds the benchmarks (optimised) when
# needed. Run by hand, not in CI.
#   scripts/bench.sh [build folder, default build/bench]
# BENCH_CPUS (a taskset list such as 2-5) pins every benchmark to those cores.
# BENCH_SIDE=ours or BENCH_SIDE=peer runs one side alone (for a profile of it); BENCH_ROUNDS=1
# prints every round on standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
benches=(nav_ring_bench platform_send_bench net_http_bench platform_image_bench)
command -v curl >/dev/null || { echo "curl is not installed (scripts/install-deps.sh)"; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
fi
ninja -C "$build" -j3 "${benches[@]}" device-server >/dev/null

pin=()
[ -n "${BENCH_CPUS:-}" ] && pin=(taskset -c "$BENCH_CPUS")
table=$(mktemp)
trap 'rm -f "$table"' EXIT
run() { BENCH_TABLE="$table" "${pin[@]}" "$build/bin/$1" "${@:2}" >/dev/null; }
run nav_ring_bench --benchmark_filter=Against
run platform_send_bench
run net_http_bench --benchmark_filter=against_curl
run platform_image_bench

echo "cores: $(nproc)${BENCH_CPUS:+ (pinned to $BENCH_CPUS)}   load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-34s %12s %12s %-8s %6s %6s\n' work ours peer unit ratio worst
cat "$table"
cat <<'EOF'
goals: ring throughput >= 1.0 and p99 <= 1.0; SendMessageW >= 0.4 and p99 <= 3; HTTP >= 1.0 with
every round >= 0.8; pictures (times) <= 1.15
EOF
