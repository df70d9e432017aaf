#!/usr/bin/env bash
# Installs everything the station, its tests and its demo need on Debian 12.
#
# The user's sound server is left alone: a PulseAudio-compatible one already there
# (pulseaudio, or PipeWire's pipewire-pulse) is used as it is, and only a machine with
# neither gets pulseaudio. Nothing is ever removed: apt is asked first (a simulated
# install), and when it would take any package away to make room, nothing is installed
# and the packages it names are printed instead.
set -euo pipefail
packages=(
  cmake g++ make pkg-config lld
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n  # Qt's own buttons and dialogs in the station's language
  libpulse-dev libmp3lame-dev libmpg123-dev libsqlite3-dev libpq-dev
  libspandsp-dev multimon-ng
  libsodium-dev minisign  # the station's signatures, checked by the stock tool
  libgtest-dev libgmock-dev libbenchmark-dev
  pulseaudio-utils sqlite3 lame mpg123 postgresql-15
  clang-format-14 clang-tidy-22
  xvfb xauth x11-apps x11-utils xdotool trayer imagemagick espeak-ng sox fonts-dejavu-core
  # Chinese texts need a font with their characters; the X11 library reads the Caps Lock light;
  # a private bus for the notification tests and the private PipeWire.
  fonts-noto-cjk libx11-dev dbus-daemon
  # The package and its checks.
  dpkg-dev file desktop-file-utils appstream groff-base lintian devscripts
  # The portal: web server, TLS, Argon2id; its page's player from npm; its browser tests and peers.
  libboost-dev libssl-dev libsodium-dev nodejs chromium unzip nginx-light wrk
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

if installed pulseaudio || installed pipewire-pulse; then
  :
else
  packages+=(pulseaudio)
fi

missing=()
# npm comes with some builds of nodejs; Debian's own nodejs needs it beside.
command -v npm >/dev/null || packages+=(npm)
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

# The portal page's packages (the waveform player, the browser driver), as the lock file has them.
web_packages() {
  local web
  web="$(dirname "$0")/../portal/web"
  if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    (cd "$web" && npm ci --no-audit --no-fund)
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  web_packages
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
install=(apt-get install --no-install-recommends "${missing[@]}")
if ! plan=$(DEBIAN_FRONTEND=noninteractive apt-get -s "${install[@]:1}" 2>&1); then
  echo "$plan" >&2
  echo "install-deps: apt cannot install: ${missing[*]}" >&2
  exit 1
fi
removed=$(awk '$1 == "Remv" { print $2 }' <<<"$plan")
if [ -n "$removed" ]; then
  echo "install-deps: installing ${missing[*]} would remove these packages:" >&2
  sed 's/^/  /' <<<"$removed" >&2
  echo "install-deps: nothing was installed and nothing removed; install what is missing by hand" \
    "if that is what you want" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO "${install[@]}" -y
web_packages
