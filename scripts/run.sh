#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orlune on the current X display.
# Without a display it says so and starts a private Xvfb, so Orlune can still be tried.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel --target orlune

export QT_QPA_PLATFORM=xcb
if [ -n "${DISPLAY:-}" ]; then
  exec ./build/orlune "$@"
fi

echo "No X display is set: starting Orlune on a private Xvfb (nothing will be visible)."
tmp=$(mktemp -d)
# Its own session: a Ctrl+C meant for Orlune must not take the display away first.
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
echo "Private display: $DISPLAY"
setsid openbox >/dev/null 2>&1 &
wm=$!
./build/orlune "$@" &
app=$!
# Orlune saves when it is told to stop; the private server goes only after it has.
trap 'kill -TERM $app 2>/dev/null' INT TERM HUP
status=0
while kill -0 $app 2>/dev/null; do wait $app || status=$?; done
kill $wm $xvfb 2>/dev/null
rm -rf "$tmp"
exit $status
