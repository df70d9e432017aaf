#!/usr/bin/env bash
# Fresh machine to test results: install, check the formatting, configure, build, run
# every test against the private audio server (started and stopped by ctest), stop it
# whatever happened; then the same suite once more in a tree built with AddressSanitizer
# and UndefinedBehaviorSanitizer (build-asan) when STATION_SANITIZE_RUN=1.
# Extra arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Without these ccache caches no source compiled with a precompiled header.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
fi

tools/install-deps.sh

status=0
tools/check-format.sh || { echo "test: sources differ from .clang-format" >&2; status=1; }

# Runs the whole suite in build folder $1, with its own private audio server.
run_suite() {
  local dir=$1
  shift
  export VBOX_DIR=$dir/vbox
  trap '"$root"/tools/vbox stop >/dev/null 2>&1 || true' EXIT
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j1 "$@")
}

started=$SECONDS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
cmake --build "$build" -j"$jobs"
run_suite "$build" "$@" || status=1
echo "test: build and run took $((SECONDS - started)) s"

if [ "${STATION_SANITIZE_RUN:-0}" != 0 ]; then
  started=$SECONDS
  # -O1: most of the speed of an optimised build. -g1: line tables only, enough for the
  # sanitizers' stacks, much less to compile and link. No benchmarks.
  cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DSTATION_SANITIZE=ON -DSTATION_BUILD_BENCH=OFF "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
  cmake --build "$asan_build" -j"$jobs"
  # Leaks are not checked: the GUI and sound libraries keep process-long caches. No
  # strict_string_checks: libxkbcommon hands strndup unterminated buffers, which is legal.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_suite "$asan_build" "$@" || status=1
  echo "test: sanitizer build and run took $((SECONDS - started)) s"
fi
exit $status
