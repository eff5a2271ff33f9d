#!/usr/bin/env bash
# Loopback throughput of the platform's HTTP client beside the curl command line, both against
# one fixture server serving bench/routes. Builds the benchmark (optimised) when needed.
#   platform/net/bench/compare_curl.sh [build folder, default build/bench] [curl runs, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build/bench}
runs=${2:-20}
command -v curl >/dev/null || { echo "curl is not installed (scripts/install-deps.sh)"; exit 1; }
if [ ! -x "$build/bin/net_http_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
  ninja -C "$build" net_http_bench fixture-server >/dev/null
fi

out=$(mktemp)
"$build/bin/fixture-server" --routes "$root/platform/net/bench/routes" --listen 127.0.0.1 >"$out" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
url=$(head -1 "$out")
echo "fixture server: $url"

declare -A curl_mib
for name in 400k-length 400k-nolength 4m-length 4m-nolength; do
  total=0
  for _ in $(seq "$runs"); do
    speed=$(curl -s -o /dev/null -w '%{speed_download}' "$url/$name")
    total=$(awk -v a="$total" -v b="$speed" 'BEGIN { print a + b }')
  done
  curl_mib[$name]=$(awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.1f", t / n / 1048576 }')
done

json=$(FIXTURE_URL="$url" "$build/bin/net_http_bench" --benchmark_format=json 2>/dev/null)
printf '%-16s %16s %16s\n' body "platform MiB/s" "curl CLI MiB/s"
for name in 400k-length 400k-nolength 4m-length 4m-nolength; do
  key="fetch/${name//-/_}"
  mib=$(printf '%s' "$json" | awk -v k="\"name\": \"$key\"," '
    index($0, k) { found = 1 }
    found && /"bytes_per_second"/ { gsub(/[^0-9.e+]/, "", $2); printf "%.1f", $2 / 1048576; exit }')
  printf '%-16s %16s %16s\n' "$name" "$mib" "${curl_mib[$name]}"
done
