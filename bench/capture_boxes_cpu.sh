#!/usr/bin/env bash
# CPU taken by the VOX recorders capturing four boxes at once against one box, side by side
# in one run: one process records box 1, the other boxes 1 to 4 (each box on its own capture
# thread), while calls are played into every box. A thread per box should cost each box what
# one box costs: the ratio of the two processes' CPU should be about 4.
#
#   BUILD_DIR=build bench/capture_boxes_cpu.sh [SECONDS]     (default 60)
#
# Uses the virtual box in $VBOX_DIR (default $BUILD_DIR/vbox), starting it when it does not
# run; boxes 2 to 4 are plugged in for the run and unplugged afterwards.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
seconds=${1:-60}
program=$build/bench/capture_recorder_bench
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
need_tools pactl espeak-ng sox
cmake --build "$build" --target capture_recorder_bench vbox_feeder -j2 >/dev/null
[ -x "$program" ] || die "no $program"

make_work_dir
use_vbox
for n in 2 3 4; do "$vbox" add-box "$n"; done
trap 'for n in 2 3 4; do "$vbox" unplug --box "$n" >/dev/null 2>&1 || true; done; cleanup' EXIT

before=$(outputs)
"$program" 0 "$work/one" 1 >"$work/one.log" 2>&1 &
one=$!
pids+=("$one")
"$program" 0 "$work/four" 4 >"$work/four.log" 2>&1 &
four=$!
pids+=("$four")
wait_for 30 outputs_above $((before + 4)) || die "the recorders did not open their capture streams"

# Calls with pauses between them for the whole measurement, in every box.
espeak-ng -w "$work/speech.wav" "Good morning, this is the front desk. Your order will arrive on Tuesday between nine and eleven." >/dev/null
sox "$work/speech.wav" "$work/call.wav" pad 0 3
repeat=$((seconds / 8 + 4))
sox "$work/call.wav" "$work/long.wav" repeat "$repeat"
for n in 1 2 3 4; do "$vbox" play "$work/long.wav" --box "$n"; done
sleep 2

a0=$(cpu_ns "$one"); b0=$(cpu_ns "$four"); t0=$(uptime_s)
sleep "$seconds"
a1=$(cpu_ns "$one"); b1=$(cpu_ns "$four"); t1=$(uptime_s)
for pid in "$one" "$four"; do
  kill -0 "$pid" 2>/dev/null || die "a recorder ended during the run"
  kill -TERM "$pid"
done
wait "$one" || die "one box: no buffers: $(cat "$work/one.log")"
wait "$four" || die "four boxes: no buffers: $(cat "$work/four.log")"
pids=()

awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) -v t0="$t0" -v t1="$t1" -v one="$(tail -n 1 "$work/one.log")" \
  -v four="$(tail -n 1 "$work/four.log")" 'BEGIN {
  wall = t1 - t0
  printf "wall time             %.1f s\n", wall
  printf "one box               %.3f s cpu = %.2f %% of one core (%s)\n", a / 1e9, 100 * a / 1e9 / wall, one
  printf "four boxes            %.3f s cpu = %.2f %% of one core (%s)\n", b / 1e9, 100 * b / 1e9 / wall, four
  if (a > 0) printf "four / one            %.2f\n", b / a
}'
