#!/usr/bin/env bash
# Fresh machine to test results: install, configure, build, run every test against
# the private audio server (started and stopped by ctest), stop it whatever happened.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}

tools/install-deps.sh

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${STATION_CMAKE_ARGS:-}
cmake --build "$build" -j"$(nproc)"

export VBOX_DIR=$build/vbox
trap '"$root"/tools/vbox stop >/dev/null 2>&1 || true' EXIT
cd "$build"
ctest --output-on-failure --timeout 600 -j1 "$@"
