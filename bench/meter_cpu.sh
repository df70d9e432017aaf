#!/usr/bin/env bash
# CPU taken by the running level meter while speech plays into the virtual box, measured
# side by side with a peer doing the least a meter must do: parec capturing the same box
# at the same rate and buffer time into /dev/null. Runs under a private Xvfb.
#
#   BUILD_DIR=build-meter bench/meter_cpu.sh [SECONDS]      (default 60)
#   SHOT=/tmp/meter.png ...                                  also takes a screenshot halfway
#
# Uses the virtual box in $VBOX_DIR (default $BUILD_DIR/vbox), starting it when it does not
# run (and stopping it again afterwards). Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
seconds=${1:-60}
program=$build/station/sonalux
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
[ -x "$program" ] || die "no $program (build the sonalux target)"
need_tools Xvfb xdotool parec pactl espeak-ng sox

make_work_dir
use_vbox

# The meter's wake-up socket stays private to this run.
private_runtime_dir

start_xvfb 800x600x24

before=$(outputs)

"$program" >"$work/meter.log" 2>&1 &
meter=$!
pids+=("$meter")
wid=
deadline=$((SECONDS + 30))
while [ -z "$wid" ]; do
  wid=$(xdotool search --name "Sound Intensity Meter" 2>/dev/null | head -n 1 || true)
  [ -n "$wid" ] || [ $SECONDS -lt $deadline ] || die "the meter window did not appear"
  [ -n "$wid" ] || sleep 0.1
done
# Start sits at 21,19 and measures 76x23 dialog units: (90,50) is inside it for any
# conversion between 1.5 and 2 pixels per unit.
xdotool mousemove --window "$wid" 90 50 click 1
wait_for 30 outputs_above "$before" || die "Start did not open a capture stream"

parec --raw --device=usb_box_in --rate=22050 --channels=1 --format=s16le --latency-msec=100 >/dev/null &
peer=$!
pids+=("$peer")
wait_for 30 outputs_above $((before + 1)) || die "the peer capture did not start"

# Speech for the whole measurement, queued as one file.
espeak-ng -w "$work/speech.wav" "Good morning, this is the front desk. Your order will arrive on Tuesday between nine and eleven." >/dev/null
repeat=$((seconds / 5 + 4))
sox "$work/speech.wav" "$work/long.wav" repeat "$repeat"
"$vbox" play "$work/long.wav"
sleep 2

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

m0=$(ticks "$meter"); p0=$(ticks "$peer"); x0=$(ticks "$xvfb"); t0=$(uptime_s)
if [ -n "${SHOT:-}" ]; then
  sleep $((seconds / 2))
  import -window root "$SHOT"
  sleep $((seconds - seconds / 2))
else
  sleep "$seconds"
fi
m1=$(ticks "$meter"); p1=$(ticks "$peer"); x1=$(ticks "$xvfb"); t1=$(uptime_s)
kill -0 "$meter" 2>/dev/null || die "the meter ended during the run"

hz=$(getconf CLK_TCK)
awk -v m=$((m1 - m0)) -v p=$((p1 - p0)) -v x=$((x1 - x0)) -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
  wall = t1 - t0
  mp = 100 * m / hz / wall; pp = 100 * p / hz / wall; xp = 100 * x / hz / wall
  printf "wall time            %.1f s\n", wall
  printf "sonalux (measuring)  %.2f %% of one core\n", mp
  printf "parec peer           %.2f %% of one core\n", pp
  printf "Xvfb (drawing)       %.2f %% of one core\n", xp
  if (p > 0) printf "meter / peer         %.1f\n", m / p
  else       printf "meter / peer         n/a (peer used under one tick)\n"
}'
[ -z "${SHOT:-}" ] || echo "screenshot: $SHOT"
