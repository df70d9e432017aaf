#!/usr/bin/env bash
# Installs everything the station, its tests and its demo need on Debian 12.
set -euo pipefail
packages=(
  cmake g++ make pkg-config lld
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpulse-dev libmp3lame-dev libmpg123-dev libsqlite3-dev libpq-dev
  libspandsp-dev multimon-ng
  libsodium-dev minisign  # the station's signatures, checked by the stock tool
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio pulseaudio-utils sqlite3 lame mpg123 postgresql-15
  clang-format-14
  xvfb xauth x11-apps x11-utils xdotool trayer imagemagick espeak-ng sox fonts-dejavu-core
  # Chinese texts need a font with their characters; the X11 library reads the Caps Lock light;
  # a private bus for the notification tests.
  fonts-noto-cjk libx11-dev dbus-daemon
  dpkg-dev file desktop-file-utils appstream groff-base  # the package and its checks
  # The portal: web server, TLS, Argon2id; its page's player from npm; its browser tests and peers.
  libboost-dev libssl-dev libsodium-dev nodejs chromium unzip nginx-light wrk
)
missing=()
# npm comes with some builds of nodejs; Debian's own nodejs needs it beside.
command -v npm >/dev/null || packages+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# The portal page's packages (the waveform player, the browser driver), as the lock file has them.
web="$(dirname "$0")/../portal/web"
if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  (cd "$web" && npm ci --no-audit --no-fund)
fi
