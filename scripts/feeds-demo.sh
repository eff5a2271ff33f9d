#!/usr/bin/env bash
# The feed reader at work, from one command: serves the demo feeds of feeds/demo/ (RSS 2.0 in
# UTF-8 and in GB2312, RSS 1.0 gzipped, Atom 1.0 behind a redirect, RSS 0.91) from the fixture
# server on 127.0.0.1, subscribes the default device ./device (DEVICE_ROOT) to them, starts the
# service Fenmoor hidden, asks it for a timed update as the platform would, waits until it tells
# the ticker that the feeds changed, and prints each channel with the articles it stored (and
# how many of them are new since the last run) and the headlines it published in the registry.
# Exits 0 only when every channel has at least one article.
#
# Uses the release build in build/release, configuring it when there is none and bringing the
# programs it needs up to date (FEEDS_DEMO_BUILD names another build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FEEDS_DEMO_BUILD:-build/release}
bin=$build/bin
programs=(Fenmoor device device-server fixture-server ticker-probe feedtool)
if [ ! -f "$build/build.ninja" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
fi
# Programs built from older sources would show an older service, so the build always runs (it
# does nothing when they are up to date).
ninja -C "$build" "${programs[@]}" fenmoor_package >/dev/null

export DEVICE_ROOT=${DEVICE_ROOT:-$PWD/device}
device=$bin/device
probe=$bin/ticker-probe
$device init >/dev/null

work=$(mktemp -d)
server_pid=
probe_pid=
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server prints its address once it listens.
"$bin/fixture-server" --routes feeds/demo >"$work/server.txt" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 200); do
  base=$(head -n 1 "$work/server.txt" 2>/dev/null || true)
  [ -n "$base" ] && break
  sleep 0.05
done
[ -n "$base" ] || { echo "feeds-demo: the fixture server did not start" >&2; cat "$work/server.err" >&2; exit 1; }

# A service that runs from an earlier demo is stopped first: it reads its files at the start.
$probe stop >/dev/null 2>&1 || true

folder=$($device path '\Program Files\Fenmoor')
names=("World news" "China news" "Science digest" "Tech (moved)" "Harbour weekly")
paths=(/feeds/world.xml /feeds/china.xml /feeds/science.rdf /tech /feeds/classic.xml)
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<opml version="1.1"><head><title>Feeds demo</title></head><body>'
  echo '<outline id="1" text="Demo" type="channel">'
  for i in "${!names[@]}"; do
    # flags 3: for the ticker and for automatic updates.
    echo "<outline type=\"rss\" text=\"${names[$i]}\" xmlUrl=\"$base${paths[$i]}\" id=\"$((i + 1))\" flags=\"3\"/>"
  done
  echo '</outline></body></opml>'
} >"$folder/channels.opml"
# Options: timed updates every 30 minutes, no welcome dialog still to come, no images.
cat >"$folder/config.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<pelmo><options>
<param name="flags" value="0"/><param name="update-interval" value="30"/><param name="sort-by" value="1"/>
<param name="storage" value="\"/>
</options></pelmo>
EOF

storage='\Fenmoor'
# "ID ARTICLES UNREAD" of each channel in the storage index.
counts() { $bin/feedtool store "$storage" 2>/dev/null | sed -n 's/^  channel \([0-9]*\): \([0-9]*\) articles, \([0-9]*\) unread.*/\1 \2 \3/p'; }
counts >"$work/before.txt" || true

$device start Fenmoor hidden >/dev/null
for _ in $(seq 200); do
  $probe instance >/dev/null 2>&1 && break
  sleep 0.05
done
$probe register --until 16 --timeout 60 >"$work/probe.txt" 2>&1 &
probe_pid=$!
for _ in $(seq 200); do
  grep -q '^registered' "$work/probe.txt" 2>/dev/null && break
  sleep 0.05
done
# As the platform does at the time of the timed notification; forwarded to the running service.
$device run Fenmoor AppRunAtTime >/dev/null
updated=0
if wait "$probe_pid"; then updated=1; fi
probe_pid=
# The storage writes its index when it closes: the service is stopped before the counts.
stopped=1
$probe stop >/dev/null || stopped=0
counts >"$work/after.txt" || true

status=0
printf '%-16s %-44s %-8s %8s %6s %4s\n' channel address result articles unread new
for i in "${!names[@]}"; do
  id=$((i + 1))
  read -r _ articles unread < <(awk -v id="$id" '$1 == id' "$work/after.txt") || true
  read -r _ old _ < <(awk -v id="$id" '$1 == id' "$work/before.txt") || true
  articles=${articles:-0}
  unread=${unread:-0}
  old=${old:-0}
  result=ok
  if [ "$articles" -le 0 ]; then result=FAILED; status=1; fi
  new=$((articles > old ? articles - old : 0))
  printf '%-16s %-44s %-8s %8s %6s %4s\n' "${names[$i]}" "$base${paths[$i]}" "$result" "$articles" "$unread" "$new"
  unset articles unread old
done
[ "$updated" = 1 ] || { echo "feeds-demo: the service did not report an update within 60 seconds" >&2; status=1; }

echo
echo "headlines (HKLM\\Software\\Pelmo\\Fenmoor\\Headlines):"
$device reg list HKLM 'Software\Pelmo\Fenmoor\Headlines' || status=1
key='Software\Pelmo\Fenmoor\Headlines\Demo'
echo "Demo: $($device reg get HKLM "$key" Headline 2>/dev/null || echo '(none)')"

[ "$stopped" = 1 ] || { echo "feeds-demo: the service did not stop" >&2; status=1; }
exit "$status"
