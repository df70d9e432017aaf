#!/usr/bin/env bash
# Fresh machine to test results: install, check the formatting, configure, build, and run
# every test against a private audio server and a private archive server (both started and
# stopped by ctest), stopped whatever happened.
#
# The whole suite runs in a tree built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan). Meanwhile, at low priority, the optimised tree the run command uses (build)
# builds the two programs and the benchmarks. Two cores cannot also afford a second,
# real-time pass of the box tests within a CI run; the sanitised pass checks everything
# the optimised one would.
# Beside them, a ThreadSanitizer tree (build-tsan) builds the unit tests of the audio layer, the
# recording engine and the station, the code where threads meet, and runs them after the suite.
# The project's own code builds with -Werror everywhere.
# STATION_SANITIZE_RUN=0 instead builds and runs the whole suite in the optimised tree only,
# the quicker local check. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${TSAN_BUILD_DIR:-$root/build-tsan}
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

# Runs the suite in build folder $1 with its own private audio and archive servers and runtime
# folder, so that a second suite may run beside it.
run_suite() {
  local dir=$1
  shift
  (
    export VBOX_DIR=$dir/vbox
    export PGBOX_DIR=$dir/pgbox
    export XDG_RUNTIME_DIR=$dir/runtime
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    trap '"$root"/tools/vbox stop >/dev/null 2>&1 || true; "$root"/tools/pgbox stop >/dev/null 2>&1 || true
      VBOX_DIR=$dir/vbox-pipewire "$root"/tools/vbox stop >/dev/null 2>&1 || true' EXIT
    cd "$dir" && ctest --output-on-failure --timeout 600 -j1 "$@"
  )
}

configure_optimised() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
}

# The unit tests where threads meet, under ThreadSanitizer.
tsan_labels='^unit-(platform|recording|station)$'
# What the package holds besides the programs: the hardened optimised tree makes the package
# whose programs' hardening is checked.
package_targets="station_resources station_manual_pages zev100rs_changelog"

started=$SECONDS
if [ "${STATION_SANITIZE_RUN:-1}" = 0 ]; then
  configure_optimised
  cmake --build "$build" -j"$jobs"
  run_suite "$build" "$@" || status=1
  echo "test: build and run took $((SECONDS - started)) s"
  exit $status
fi

# -O1: most of the speed of an optimised build. -g1: line tables only, enough for the
# sanitizers' stacks, much less to compile and link. No benchmarks.
cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DSTATION_SANITIZE=ON -DSTATION_WERROR=ON -DSTATION_BUILD_BENCH=OFF "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
configure_optimised
cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DSTATION_TSAN=ON -DSTATION_WERROR=ON -DSTATION_BUILD_BENCH=OFF "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
cmake --build "$asan_build" -j"$jobs"
echo "test: sanitizer build took $((SECONDS - started)) s"

# The optimised programs and the ThreadSanitizer tests build while the suite runs: the box
# tests mostly wait on real time.
optimised_log=$build/optimised-build.log
tsan_log=$tsan_build/tsan-build.log
(
  nice -n 19 cmake --build "$build" -j"$jobs" --target ZEV100RS sonalux benches $package_targets >"$optimised_log" 2>&1 ||
    exit 1
  nice -n 19 cmake --build "$tsan_build" -j"$jobs" --target test_platform test_recording test_station station_resources \
    >"$tsan_log" 2>&1 || exit 2
) &
optimised=$!

# Leaks are not checked: the GUI and sound libraries keep process-long caches. No
# strict_string_checks: libxkbcommon hands strndup unterminated buffers, which is legal.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_suite "$asan_build" "$@" || status=1

background=0
wait $optimised || background=$?
if [ $background = 0 ]; then
  echo "test: the optimised programs, the benchmarks and the ThreadSanitizer tests built"
  (
    export XDG_RUNTIME_DIR=$build/runtime
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    cd "$build" && ctest --output-on-failure -R '^packaging_'
  ) ||
    { echo "test: the optimised tree's package failed its checks" >&2; status=1; }
  (
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}
    export XDG_RUNTIME_DIR=$tsan_build/runtime
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    cd "$tsan_build" && ctest --output-on-failure --timeout 600 -j1 -L "$tsan_labels"
  ) || { echo "test: the ThreadSanitizer tests failed" >&2; status=1; }
elif [ $background = 1 ]; then
  tail -n 60 "$optimised_log"
  echo "test: the optimised programs or benchmarks did not build (whole log: $optimised_log)" >&2
  status=1
else
  tail -n 60 "$tsan_log"
  echo "test: the ThreadSanitizer tests did not build (whole log: $tsan_log)" >&2
  status=1
fi
echo "test: builds and run took $((SECONDS - started)) s"
exit $status
