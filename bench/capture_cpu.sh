#!/usr/bin/env bash
# CPU taken by the VOX recorder capturing the virtual box live (recording the calls
# played into it), measured side by side with parec capturing the same source at the
# same rate and buffer time into /dev/null: the least any capture must do.
#
#   BUILD_DIR=build-vox bench/capture_cpu.sh [SECONDS]     (default 60)
#
# Uses the virtual box in $VBOX_DIR (default $BUILD_DIR/vbox), starting it when it does
# not run (and stopping it again afterwards). Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
seconds=${1:-60}
program=$build/bench/capture_recorder_bench
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
need_tools parec pactl espeak-ng sox
cmake --build "$build" --target capture_recorder_bench -j2 >/dev/null
[ -x "$program" ] || die "no $program"

make_work_dir
use_vbox

before=$(outputs)

# Runs until told to stop; the window below is what counts.
"$program" 0 "$work/RecData" >"$work/recorder.log" 2>&1 &
recorder=$!
pids+=("$recorder")
wait_for 30 outputs_above "$before" || die "the recorder did not open a capture stream"

parec --raw --device=usb_box_in --rate=16000 --channels=1 --format=s16le --latency-msec=100 >/dev/null &
peer=$!
pids+=("$peer")
wait_for 30 outputs_above $((before + 1)) || die "the peer capture did not start"

# Calls with pauses between them for the whole measurement, queued as one file.
espeak-ng -w "$work/speech.wav" "Good morning, this is the front desk. Your order will arrive on Tuesday between nine and eleven." >/dev/null
sox "$work/speech.wav" "$work/call.wav" pad 0 3
repeat=$((seconds / 8 + 4))
sox "$work/call.wav" "$work/long.wav" repeat "$repeat"
"$vbox" play "$work/long.wav"
sleep 2

r0=$(cpu_ns "$recorder"); p0=$(cpu_ns "$peer"); t0=$(uptime_s)
sleep "$seconds"
r1=$(cpu_ns "$recorder"); p1=$(cpu_ns "$peer"); t1=$(uptime_s)
kill -0 "$recorder" 2>/dev/null || die "the recorder ended during the run"

kill -TERM "$recorder"
wait "$recorder" || die "the recorder saw no buffers: $(cat "$work/recorder.log")"
pids=("$peer")
files=$(find "$work/RecData" -name '*.wav' | wc -l)

awk -v r=$((r1 - r0)) -v p=$((p1 - p0)) -v t0="$t0" -v t1="$t1" -v files="$files" -v summary="$(tail -n 1 "$work/recorder.log")" 'BEGIN {
  wall = t1 - t0
  printf "wall time             %.1f s\n", wall
  printf "VOX recorder          %.3f s cpu = %.2f %% of one core (%s, %d files)\n", r / 1e9, 100 * r / 1e9 / wall, summary, files
  printf "parec peer            %.3f s cpu = %.2f %% of one core\n", p / 1e9, 100 * p / 1e9 / wall
  if (p > 0) printf "recorder / peer       %.2f\n", r / p
}'
