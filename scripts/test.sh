#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, fuzz and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
# The end-to-end tests start their own X servers; they need no desktop.
unset DISPLAY WAYLAND_DISPLAY
jobs=$(nproc)
status=0
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 600 -LE e2e || status=$?
# Each end-to-end test runs a whole desktop (X server, window manager, real programs) and waits
# on it with deadlines: half the cores keep a shared machine from starving them.
ctest --test-dir build --output-on-failure --parallel "$(( jobs > 3 ? jobs / 2 : 2 ))" --timeout 600 -L e2e || status=$?
exit $status
