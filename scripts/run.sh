#!/usr/bin/env bash
# Builds the suite (optimised) and runs the main job: creates the default device and prints it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
ninja -C build/release
./build/release/bin/device init
