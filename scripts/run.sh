#!/usr/bin/env bash
# Installs what is missing, builds, and starts Orlune on the current X display.
# Without a display it says so and starts a private Xvfb, so Orlune can still be tried.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s globstar nullglob
# True when a file (or, for an added or removed one, its folder) changed after the stamp.
changed_since() {
  local stamp=$1 f
  shift
  [ -f "$stamp" ] || return 0
  for f in "$@"; do [[ $f -nt $stamp ]] && return 0; done
  return 1
}

# A warm start asks neither the package database nor the build tool (which takes a second
# to glob the sources again even with nothing to do) unless something changed since the
# last time they were asked from here.
[ -d build ] || mkdir build
if changed_since build/.packages-checked /var/lib/dpkg/status scripts/install-deps.sh; then
  bash scripts/install-deps.sh
  touch build/.packages-checked
fi
# Configured once; after that the build itself runs CMake again when its inputs change.
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ ! -x build/orlune ] || changed_since build/.orlune-built CMakeLists.txt cmake/** src src/** \
  move-to-applications move-to-applications/** build/build.ninja; then
  touch build/.orlune-building
  cmake --build build --parallel --target orlune
  mv build/.orlune-building build/.orlune-built
fi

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
# A signal for this script ends a wait early: wait until Orlune has ended, then take its status.
while kill -0 $app 2>/dev/null; do wait $app || true; done
status=0
wait $app || status=$?
kill $wm $xvfb 2>/dev/null
rm -rf "$tmp"
exit $status
