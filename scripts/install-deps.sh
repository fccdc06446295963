#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Orlune need.
# Idempotent: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-qpa-plugins qt6-svg-dev libgl-dev
  libicu-dev libssl-dev libxxhash-dev rapidjson-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xfixes0-dev libxfixes-dev libxtst-dev libxi-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  xvfb xauth xclip xdotool openbox zenity trayer x11-utils xcompmgr
  dbus-x11 fonts-dejavu-core libglib2.0-bin xdg-utils file
  gnome-session-canberra sound-theme-freedesktop
)

# One query for all of them (a query per package costs seconds): the installed ones, each
# named once however many architectures it is installed for.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${binary:Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
