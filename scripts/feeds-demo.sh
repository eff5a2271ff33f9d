#!/usr/bin/env bash
# The feed reader at work, from one command: serves the demo feeds of feeds/demo/ (RSS 2.0 in
# UTF-8 and in GB2312, RSS 1.0 gzipped, Atom 1.0 behind a redirect, RSS 0.91; two categories) and
# the first article's pictures from the fixture server on 127.0.0.1, subscribes the default
# device ./device (DEVICE_ROOT) to them, starts the service Fenmoor hidden, asks it for a timed
# update as the platform would, waits until it tells the ticker that the feeds changed, and
# prints each channel with the articles it stored (and how many of them are new since the last
# run) and the headlines it published in the registry.
# Then it starts the today screen (whose ticker starts the reader again, hidden) and the reader's
# window, opens the first channel and its first article, goes back to the today screen after one
# ticker interval, and writes list.png, articles.png, reader.png and today.png (into
# FEEDS_DEMO_SHOTS, default the current folder), printing what each shows. It ends what it
# started. Exits 0 only when every channel has at least one article and the ticker row of
# today.png shows a headline.
#
# Uses the release build in build/release, configuring it when there is none and bringing the
# programs it needs up to date (FEEDS_DEMO_BUILD names another build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FEEDS_DEMO_BUILD:-build/release}
bin=$build/bin
programs=(Fenmoor device device-server fixture-server ticker-probe feedtool today FenmoorTicker)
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
names=("World news" "中文新闻" "Science digest" "Tech (moved)" "Harbour weekly")
paths=(/feeds/world.xml /feeds/china.xml /feeds/science.rdf /tech /feeds/classic.xml)
# Two categories: the first three channels, then the other two.
categories=("News" "科技与生活")
category_of=(0 0 0 1 1)
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<opml version="1.1"><head><title>Feeds demo</title></head><body>'
  for c in "${!categories[@]}"; do
    echo "<outline id=\"$((c + 1))\" text=\"${categories[$c]}\" type=\"channel\">"
    for i in "${!names[@]}"; do
      [ "${category_of[$i]}" = "$c" ] || continue
      # flags 3: for the ticker and for automatic updates.
      echo "<outline type=\"rss\" text=\"${names[$i]}\" xmlUrl=\"$base${paths[$i]}\" id=\"$((i + 1))\" flags=\"3\"/>"
    done
    echo '</outline>'
  done
  echo '</body></opml>'
} >"$folder/channels.opml"
# Options: timed updates every 30 minutes, no welcome dialog still to come, the articles'
# pictures kept, a new headline on the ticker every few seconds, with its date.
ticker_interval=3
cat >"$folder/config.xml" <<EOF
<?xml version="1.0" encoding="utf-8"?>
<pelmo><options>
<param name="flags" value="2"/><param name="update-interval" value="30"/><param name="sort-by" value="1"/>
<param name="storage" value="\"/>
<param name="ticker-interval" value="$ticker_interval"/><param name="ticker-flags" value="1"/><param name="ticker-mode" value="1"/>
</options></pelmo>
EOF
# The ticker takes the system for started at once.
$device reg set HKLM 'Software\Pelmo\FenmoorTicker.QVL' tickcount 0 dword >/dev/null
$device reg set HKLM 'Software\Pelmo\FenmoorTicker.QVL' delay 0 dword >/dev/null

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
for category in "${categories[@]}"; do
  key='Software\Pelmo\Fenmoor\Headlines\'"$category"
  echo "$category: $($device reg get HKLM "$key" Headline 2>/dev/null || echo '(none)')"
done

[ "$stopped" = 1 ] || { echo "feeds-demo: the service did not stop" >&2; status=1; }

# What a person sees: the today screen with the ticker row, the reader's list, the first
# channel's articles, its first article, and the today screen again one ticker interval later.
shots=${FEEDS_DEMO_SHOTS:-$PWD}
mkdir -p "$shots"
today='\Windows\today.exe'
echo
shot() { # NAME WHAT
  $device sync >/dev/null 2>&1 || true
  if $device shot "$shots/$1" >/dev/null; then
    printf '%-12s %-62s %s\n' "$1" "$2" "$shots/$1"
  else
    echo "feeds-demo: no picture $1" >&2
    status=1
  fi
}
# Whether the ticker row of a screen picture shows a headline: a headline has its date at the
# right end of the row, the placeholder has none.
row_has_date() {
  command -v python3 >/dev/null || return 0
  python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, packed, width, height, step = 8, b"", 0, 0, 3
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height = struct.unpack(">II", body[:8])
        step = {2: 3, 6: 4}[body[9]]
    elif kind == b"IDAT":
        packed += body
    pos += 12 + length
raw, rows, stride = zlib.decompress(packed), [], width * step
prev = bytearray(stride)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - step] if i >= step else 0
        b, c = prev[i], (prev[i - step] if i >= step else 0)
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
dark = sum(1 for y in range(26, 46) for x in range(width - 60, width - 1) if sum(rows[y][x * step:x * step + 3]) < 200)
sys.exit(0 if dark > 10 else 1)
PY
}
started_today=0
if $device start "$today" >/dev/null; then started_today=1; fi
# The ticker finds no reader and starts it hidden.
for _ in $(seq 300); do
  $probe instance >/dev/null 2>&1 && break
  sleep 0.1
done
$device start Fenmoor >/dev/null
shot list.png "the two categories, the first one open, with the channel counts"
$device key down >/dev/null
$device key return >/dev/null
shot articles.png "the articles of the first channel"
$device key return >/dev/null
shot reader.png "the first article of the first channel"
# The today screen comes to the front again; the ticker moves on while it is in front.
$device run "$today" >/dev/null || true
sleep $((ticker_interval + 1))
shot today.png "the today screen, its ticker row showing a headline of the feeds"
if [ -f "$shots/today.png" ] && ! row_has_date "$shots/today.png"; then
  echo "feeds-demo: the ticker row of today.png shows no headline" >&2
  status=1
fi

$probe stop >/dev/null 2>&1 || true
if [ "$started_today" = 1 ]; then $device run "$today" close >/dev/null 2>&1 || true; fi
exit "$status"
