#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel
# The end-to-end tests start their own X servers; they need no desktop.
unset DISPLAY WAYLAND_DISPLAY
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 600
