#!/usr/bin/env bash
# Installs everything the station, its tests and its demo need on Debian 12.
set -euo pipefail
packages=(
  cmake g++ make pkg-config lld
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpulse-dev libmp3lame-dev libmpg123-dev libsqlite3-dev libpq-dev
  libspandsp-dev multimon-ng
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils sqlite3 lame mpg123 postgresql-15
  clang-format-14 clang-tidy-22
  xvfb xauth x11-apps x11-utils xdotool trayer imagemagick espeak-ng sox fonts-dejavu-core
  # Chinese texts need a font with their characters; the X11 library reads the Caps Lock light;
  # a private bus for the notification tests.
  fonts-noto-cjk libx11-dev dbus-daemon
  dpkg-dev file desktop-file-utils appstream groff-base  # the package and its checks
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
