#!/usr/bin/env bash
# Builds the suite (optimised) and runs the main job: creates the default device, starts the
# navigation client Wayfell on it, waits for its start page, writes a screenshot of it to
# device/wayfell-start.png (the path is printed) and ends Wayfell through the page's "no". A
# start that does not reach its page prints the program's exit code and the journal's last
# lines and fails.
# With --view the device's screen then shows in a window (device view), and Wayfell is ended
# only once the window is closed; without a display it says so and ends Wayfell at once.
set -euo pipefail
cd "$(dirname "$0")/.."
view=0
for arg in "$@"; do
  case "$arg" in
    --view) view=1 ;;
    *) echo "usage: bash scripts/run.sh [--view]" >&2; exit 2 ;;
  esac
done
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
ninja -C build/release
device=./build/release/bin/device
$device init

program='\Program Files\Wayfell\Wayfell.exe'
shot=device/wayfell-start.png
wait_log=$(mktemp)
trap 'rm -f "$wait_log"' EXIT
# Started without waiting (the sync below waits for its first window); a wait in the background
# keeps hold of it and says its exit code at the end.
started=$($device start "$program")
pid=${started#process }
$device wait "$pid" >"$wait_log" 2>&1 &
wait_pid=$!

end_wayfell() {
  $device key soft2 >/dev/null 2>&1 || true  # the start page's "no" (init_no)
  wait "$wait_pid" || true
}

if ! $device sync Wayfell --quiet 200 --timeout 20000 >/dev/null || ! $device shot "$shot"; then
  echo "run.sh: Wayfell did not show its start page" >&2
  end_wayfell
  sed 's/^/run.sh: Wayfell: /' "$wait_log" >&2
  echo "run.sh: the journal's last lines:" >&2
  $device journal | tail -n 10 >&2
  exit 1
fi
echo "$shot"

if ((view)); then
  # The view ends when its window closes; Wayfell goes on until then.
  status=0
  $device view || status=$?
  if ((status == 2)); then
    echo "run.sh: no display for the view"
  elif ((status != 0)); then
    end_wayfell
    exit "$status"
  fi
fi

end_wayfell
if ! grep -q '^exit code 0$' "$wait_log"; then
  echo "run.sh: Wayfell ended badly:" >&2
  sed 's/^/run.sh: /' "$wait_log" >&2
  exit 1
fi
