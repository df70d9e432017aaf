#!/usr/bin/env bash
# Fresh machine to test results: install, check the sources, configure, build, and run every
# test against a private audio server and a private archive server (both started and stopped
# by ctest), stopped whatever happened. Each step says how long it took ("test: ... took N s").
#
# The suite runs in a tree built with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan), several tests at a time: the box tests take turns with the box and the
# archive tests with the server, the unit tests run beside them (tests/support/TestProcess.h
# says what keeps them apart). The box tests mostly wait on real time, so meanwhile, at low
# priority, three more jobs use the cores:
#  - a ThreadSanitizer tree (build-tsan) builds the unit tests of the audio layer, the
#    recording engine and the station, the code where threads meet, and runs them;
#  - clang-tidy checks every source without the precompiled headers (tools/tidy.sh), which
#    also proves each includes what it uses; the benchmarks are parsed as a compile check;
#  - the package's tree (build-package, configured as README's "Install the package" says)
#    builds the programs; the packaging tests check its installed layout and its package.
# The project's own code builds with -Werror everywhere.
# STATION_SANITIZE_RUN=0 instead builds and runs the whole suite in the optimised tree (build)
# only, the quicker local check. Extra arguments go to the suite's ctest. STATION_JOBS: the
# compilers at once (default: the cores this process may use).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
asan_build=${ASAN_BUILD_DIR:-$root/build-asan}
tsan_build=${TSAN_BUILD_DIR:-$root/build-tsan}
package_build=${PACKAGE_BUILD_DIR:-$root/build-package}
jobs=${STATION_JOBS:-$(nproc)}
# One test more than cores: a box test leaves most of its core idle.
test_jobs=$((jobs + 1))
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Without these ccache caches no source compiled with a precompiled header.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
fi
started=$SECONDS
took() { echo "test: $1 took $((SECONDS - $2)) s"; }

step=$SECONDS
tools/install-deps.sh
took install $step

status=0
step=$SECONDS
tools/check-format.sh || { echo "test: sources differ from .clang-format" >&2; status=1; }
tools/check-test-macros.sh || status=1
took "format and test-macro checks" $step

# Runs ctest in build folder $1 with its own private audio and archive servers and runtime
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
    cd "$dir" && ctest --output-on-failure --timeout 600 "$@"
  )
}

if [ "${STATION_SANITIZE_RUN:-1}" = 0 ]; then
  step=$SECONDS
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_WERROR=ON "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
  cmake --build "$build" -j"$jobs"
  took "configure and build" $step
  step=$SECONDS
  run_suite "$build" -j"$test_jobs" "$@" || status=1
  took suite $step
  echo "test: all took $((SECONDS - started)) s"
  exit $status
fi

# -O1: most of the speed of an optimised build. -g1: line tables only, enough for the
# sanitizers' stacks, much less to compile and link. No benchmarks.
step=$SECONDS
cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DSTATION_SANITIZE=ON -DSTATION_WERROR=ON -DSTATION_BUILD_BENCH=OFF "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
took "sanitizer configure" $step
# The other two trees configure while the first builds. The ThreadSanitizer tree also lists
# the benchmarks, whose sources tidy parses; it builds only the tests it runs.
mkdir -p "$tsan_build" "$package_build"
(
  cmake -S . -B "$tsan_build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
    -DSTATION_TSAN=ON -DSTATION_WERROR=ON -DSTATION_BUILD_BENCH=ON "${launcher[@]}" ${STATION_CMAKE_ARGS:-} &&
    cmake -S . -B "$package_build" -DCMAKE_BUILD_TYPE=Release -DSTATION_BUILD_TESTS=OFF -DSTATION_BUILD_BENCH=OFF \
      -DSTATION_WERROR=ON "${launcher[@]}" ${STATION_CMAKE_ARGS:-}
) >"$tsan_build/configure.log" 2>&1 &
configuring=$!
step=$SECONDS
cmake --build "$asan_build" -j"$jobs"
took "sanitizer build" $step
if ! wait $configuring; then
  cat "$tsan_build/configure.log" >&2
  echo "test: the ThreadSanitizer or the package's tree did not configure" >&2
  exit 1
fi

# Beside the suite, each in the background with its own log.
# The unit tests where threads meet, under ThreadSanitizer: built at low priority, run at the
# ordinary one (a test starved for half a minute would fail for nothing).
tsan_labels='^unit-(platform|recording|station)$'
(
  step=$SECONDS
  nice -n 19 cmake --build "$tsan_build" -j"$jobs" --target test_platform test_recording test_station station_resources \
    >"$tsan_build/build.log" 2>&1 ||
    { tail -n 60 "$tsan_build/build.log"; echo "test: the ThreadSanitizer tests did not build" >&2; exit 1; }
  took "ThreadSanitizer build (beside the suite)" $step
  step=$SECONDS
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}
  export XDG_RUNTIME_DIR=$tsan_build/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  (cd "$tsan_build" && ctest --output-on-failure --timeout 600 -j1 -L "$tsan_labels") >"$tsan_build/tests.log" 2>&1 ||
    { cat "$tsan_build/tests.log"; echo "test: the ThreadSanitizer tests failed" >&2; exit 1; }
  took "ThreadSanitizer tests (beside the suite)" $step
) &
threads=$!
(
  step=$SECONDS
  nice -n 19 cmake --build "$package_build" -j"$jobs" >"$package_build/build.log" 2>&1 ||
    { tail -n 60 "$package_build/build.log"; echo "test: the package's tree did not build" >&2; exit 1; }
  took "package tree build (beside the suite)" $step
) &
package=$!
(
  step=$SECONDS
  TIDY_JOBS=$jobs nice -n 19 tools/tidy.sh "$asan_build" "$tsan_build" || exit 1
  took "tidy (beside the suite)" $step
) &
tidy=$!

# Leaks are not checked: the GUI and sound libraries keep process-long caches. No
# strict_string_checks: libxkbcommon hands strndup unterminated buffers, which is legal.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
step=$SECONDS
# The packaging tests check the package's tree instead, below.
run_suite "$asan_build" -j"$test_jobs" -LE '^packaging$' "$@" || status=1
took suite $step

step=$SECONDS
wait $threads || status=1
wait $tidy || status=1
packaged=0
wait $package || packaged=1
took "waiting for the jobs beside the suite" $step
if [ $packaged = 0 ]; then
  step=$SECONDS
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$package_build/CMakeCache.txt")
  for check in install_layout_test package_test; do
    tests/packaging/$check.sh "$package_build" "$version" || status=1
  done
  took "packaging tests" $step
else
  status=1
fi
echo "test: all took $((SECONDS - started)) s"
exit $status
