#!/usr/bin/env bash
# A guided drive through the generated town on the default device, in one command: builds the
# suite (optimised, as run.sh does), creates the default device ./device when it is missing,
# generates the town and a drive along a route with one detour, serves the town and the
# navigation service on loopback (map-fixture), replays the drive on the device's COM3 at one fix
# a second and starts Wayfell on the map of the route. The map follows the drive, the guidance
# screen counts down to each turn, the route is left and found again and the drive arrives.
# Every few seconds a picture of the screen goes into demo-output/ (numbered PNGs) with a line in
# demo-output/demo.log: the picture's time and what the applet noted of its last draw (layout
# mode, guidance state, stage and point, the distance text the guidance screen drew). The
# fixture's requests are in demo-output/fixture.log. It ends by itself once the drive has
# arrived or its time is up, stops only the processes it started, and prints where the pictures
# are.
# With --watch the device's screen also shows in a window (device view) while the drive runs;
# the pictures do not depend on it.
set -euo pipefail
cd "$(dirname "$0")/.."
watch=0
for arg in "$@"; do
  case "$arg" in
    --watch) watch=1 ;;
    *) echo "usage: bash scripts/demo-guidance.sh [--watch]" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
ninja -C build/release
bin=$PWD/build/release/bin
export DEVICE_ROOT=$PWD/device
device=$bin/device
[[ -d device ]] || $device init >/dev/null

out=demo-output
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
log=$out/demo.log
: >"$log"

# The processes this script starts, by their ids; only these are stopped at the end.
fixture_pid='' replay_pid='' view_pid='' wayfell_pid='' wait_pid=''
program='\Program Files\Wayfell\Wayfell.exe'
cleanup() {
  set +e
  if [[ -n $wayfell_pid ]] && kill -0 "$wait_pid" 2>/dev/null; then
    $device key 0xC1 --down >/dev/null 2>&1  # the application key ends Wayfell
    for _ in $(seq 100); do kill -0 "$wait_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for pid in $view_pid $replay_pid $fixture_pid $wait_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The town and a drive east on Avenue E, then north on Street 6 (a main road, class 1), straight
# on at the turn for a detour and back.
$bin/mapgen town "$work/town" >/dev/null
town_lon=502920000 town_lat=128520000
degrees() { awk -v lon="$1" -v lat="$2" 'BEGIN { printf "%.7f,%.7f", lon / 3600000, lat / 3600000 }'; }
from_lon=$((town_lon - 20000)) from_lat=$((town_lat - 12960))
to_lon=$town_lon to_lat=$((town_lat - 3000))
lines=$($bin/mapgen drive "$work/town" --from "$(degrees $from_lon $from_lat)" --to "$(degrees $to_lon $to_lat)" \
  --speed 70 --detour 1 "$work/drive.nmea" | head -n 1)
fixes=$(grep -c '^\$GPRMC' "$work/drive.nmea")
echo "drive: $fixes fixes, $lines lines a fix" >>"$log"

# The town's map cells and the navigation service on loopback.
$bin/map-fixture "$work/town" --listen 127.0.0.1 --path /map --log "$out/fixture.log" >"$work/fixture.out" 2>&1 &
fixture_pid=$!
server=''
for _ in $(seq 100); do
  server=$(head -n 1 "$work/fixture.out" 2>/dev/null || true)
  [[ $server == http* ]] && break
  sleep 0.1
done
[[ $server == http* ]] || { echo "demo-guidance.sh: map-fixture did not start" >&2; cat "$work/fixture.out" >&2; exit 1; }

# The viewer's data files of the town, the settings file (the 23 default bytes, "navimode" the
# map layout) and the GPS port.
data=$($device path '\Program Files\Wayfell')  # Wayfell's data folder: its own
data=${data% (does not exist)}
mkdir -p "$data"
rm -f "$data/guidance.log"
cp "$work/town/viewer/palette.db" "$work/town/viewer/icon.db" "$work/town/viewer/mark.db" "$data/"
printf '\x01\x01\x01\x02\x01\x01\x01\x01\x00\x01\x00\x01\x01\x00\x01\x01\x00\x01\x00\x01\x01\x00\x01' >"$data/mviewer.cnf"
$device reg set HKCU 'Software\Roventa\Wayfell' GPSSetting '1,3,4800,8,0,1' sz >/dev/null

# The receiver on COM3: its first line goes out once Wayfell's GPS reader opens the port.
$bin/nmea-replay --port COM3 --rate "$lines" --wait-open --hold "$work/drive.nmea" >"$work/replay.out" 2>&1 &
replay_pid=$!
for _ in $(seq 100); do [[ -s $work/replay.out ]] && break; sleep 0.1; done

# Wayfell on the map of the route: the own position, the goal, the route, the fixture as the map
# server; "Para" character 5 "3" asks for the guide points after the first draw.
argument="MapCenterX=$from_lon&MapCenterY=$from_lat&Icon0=10002,$from_lon,$from_lat,a,,1,0"
argument+="&Icon1=10008,$to_lon,$to_lat,b,,1,1&Route0=0,,,1,,,,,,,0&MapServer=$server&Para=00003&GuideLog=1"
started=$($device start "$program" "$argument")
wayfell_pid=${started#process }
$device wait "$wayfell_pid" >"$work/wait.out" 2>&1 &
wait_pid=$!
# The start message: its "yes" goes on to the map.
if ! $device sync Wayfell --quiet 200 --timeout 20000 >/dev/null; then
  echo "demo-guidance.sh: Wayfell did not show its start message" >&2
  exit 1
fi
$device key soft1 >/dev/null
if ((watch)); then
  $device view >/dev/null 2>&1 &
  view_pid=$!
fi

# A picture every three seconds until the arrival (and one after it) or the drive's time is up.
start=$(date +%s)
start_ms=$((start * 1000 - 5000))
limit=$((fixes + 60))
((limit > 150)) && limit=150
n=0 arrived=0
while :; do
  sleep 3
  now=$(($(date +%s) - start))
  kill -0 "$wait_pid" 2>/dev/null || { echo "demo-guidance.sh: Wayfell ended early" >&2; cat "$work/wait.out" >&2; exit 1; }
  $device sync Wayfell --quiet 200 --timeout 5000 >/dev/null 2>&1 || true
  n=$((n + 1))
  shot=$(printf '%s/guidance-%03d.png' "$out" "$n")
  before=$(tail -n 1 "$data/guidance.log" 2>/dev/null || true)
  $device shot "$shot" >/dev/null
  last=$(tail -n 1 "$data/guidance.log" 2>/dev/null || true)
  # A draw while the picture was taken: the picture may show either (it is not probed).
  [[ $before == "$last" ]] || last+=" (drawn while taken)"
  echo "picture $shot at ${now}s: ${last:-no draw yet}" >>"$log"
  ((arrived)) && break
  grep -q 'arrived=1' "$data/guidance.log" 2>/dev/null && arrived=1
  ((now >= limit)) && break
done

echo "requests:" >>"$log"
sed 's/^/  /' "$out/fixture.log" >>"$log"
# The programs started on the device during the drive (the journal's times are in ms).
started_now=$($device journal | grep -o '"event":"process.start"[^}]*' |
  awk -v from="$start_ms" '{ if (match($0, /"time":[0-9]+/) && substr($0, RSTART + 7, RLENGTH - 7) + 0 >= from) print }' || true)
echo "programs started on the device:" >>"$log"
printf '%s\n' "$started_now" | sed 's/^/  /' >>"$log"
echo "pictures: $out/guidance-*.png ($n), log: $log"

# What the drive must have shown: the map layout, the turn-by-turn layout counting down, the route
# left (state 4, the "off the set route" box) and found again, the arrival; the guide-point
# request, the reroute's request from the detour and map requests after them; Wayfell alone.
problems=()
grep -q 'mode=1 state=1 ' "$log" || problems+=("no picture of the map layout")
awk '/^picture .* mode=2 state=1 / {
       d = $0; sub(/.*distance=/, "", d); v = d + 0; if (d ~ /km/) v *= 1000
       if (seen && v < last) falling = 1; seen = 1; last = v; next }
     /^picture / { seen = 0 }
     END { exit falling ? 0 : 1 }' "$log" || problems+=("no turn-by-turn pictures with a falling distance")
grep -q '^picture .* state=4 ' "$log" || problems+=("no picture off the route")
grep -q '^picture .* arrived=1 ' "$log" || problems+=("no picture after the arrival")
guide_requests=$(grep 'CPOS=' "$out/fixture.log" | grep -vc 'MESH=' || true)
((guide_requests >= 2)) || problems+=("no guide-point request and reroute request ($guide_requests)")
grep -A 1000 'CPOS=' "$out/fixture.log" | grep -q 'MESH=' || problems+=("no map request after the guide points")
others=$(printf '%s\n' "$started_now" | grep -c . || true)
wayfells=$(printf '%s\n' "$started_now" | grep -c 'Wayfell\\\\Wayfell.exe' || true)
((others == 1 && wayfells == 1)) || problems+=("programs started on the device: $others, Wayfell $wayfells")
# The pictures probed where the skins put their parts (the 240 x 320 screen under the 27-pixel
# title): the map layout's lower panel over the map, the turn-by-turn layout's ground above its
# turn box, the "off the set route" box at the top and the arrival's box at the bottom.
while read -r picture kind; do
  problem=$(python3 - "$picture" "$kind" <<'PROBE'
import struct, sys, zlib
def pixels(path):
    data = open(path, 'rb').read()
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
    bpp = {2: 3, 6: 4}[colour]
    raw, stride, rows, prev, i = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp), 0
    for _ in range(h):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return lambda x, y: tuple(rows[y][x * bpp:x * bpp + 3])
at = pixels(sys.argv[1])
near = lambda x, y, rgb: all(abs(p - q) <= 12 for p, q in zip(at(x, y), rgb))
white = lambda x, y: min(at(x, y)) >= 232
navy = (24, 40, 64)
checks = {
    'map': [(near(60, 250, navy), 'the lower panel'), (not near(100, 60, navy), 'the map under the layout'),
            (not near(3, 40, navy), 'the compass')],
    'tbt': [(near(100, 60, navy), 'the ground above the turn box'), (near(3, 40, navy), 'no compass')],
    'off': [(white(72, 36) and white(230, 36), 'the off-route box')],
    'arrived': [(white(72, 272) and white(230, 272), "the arrival's box")],
}[sys.argv[2]]
print('; '.join(what for ok, what in checks if not ok))
PROBE
  ) || problem="cannot read it"
  [[ -z $problem ]] || problems+=("$picture ($kind): $problem")
done < <(awk '/^picture / && !/drawn while taken/ {
  kind = / mode=1 state=1 / ? "map" : / mode=2 state=1 / ? "tbt" : / state=4 / ? "off" : / arrived=1 / ? "arrived" : ""
  if (kind != "") print $2, kind }' "$log")

if ((${#problems[@]})); then
  printf 'demo-guidance.sh: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "the drive: map layout, turn-by-turn layout, off the route and back, arrived"
