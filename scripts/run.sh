#!/usr/bin/env bash
# Builds the suite (optimised) and runs the main job: creates the default device and prints it.
# With --view it then shows the device's screen in a window (device view) until the window is
# closed; without a display it says so and leaves it at the main job.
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
./build/release/bin/device init
if ((view)); then
  # The view ends when its window closes; what runs on the device goes on without it.
  status=0
  ./build/release/bin/device view || status=$?
  if ((status == 2)); then
    echo "run.sh: no display for the view; the main job is done"
  elif ((status != 0)); then
    exit "$status"
  fi
fi
