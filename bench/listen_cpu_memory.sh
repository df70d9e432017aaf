#!/usr/bin/env bash
# ZEV100RS listening to the virtual box (no call: the line is silent), measured side by side
# with the peer doing the least a listener must do: parec capturing the same source at the
# same rate and buffer time into /dev/null. Reports CPU over the measurement and resident
# memory at its end, each with its ratio to the peer. Runs under a private Xvfb.
#
#   BUILD_DIR=build-shell bench/listen_cpu_memory.sh [SECONDS]   (default 60)
#   THREADS=1 ...            also the CPU of each of the program's threads
#   PEER_LATENCY_MS=50 ...   the peer's fragment time (default 100, the station's buffer time)
#
# Uses the virtual box in $VBOX_DIR (default $BUILD_DIR/vbox), starting it when it does not
# run (and stopping it again afterwards). Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
seconds=${1:-60}
station=$build/station
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
[ -x "$station/ZEV100RS" ] || die "no $station/ZEV100RS (build the ZEV100RS target)"
need_tools Xvfb xdotool parec pactl

make_work_dir
use_vbox

start_xvfb 1280x800x24
private_runtime_dir

mkdir "$work/station"
cp "$station/ZEV100RS" "$station/lang.ini" "$station/DOraData.dfm" "$work/station/"

before=$(outputs)

(cd "$work/station" && exec ./ZEV100RS) >"$work/station.out" 2>&1 &
program=$!
pids+=("$program")
wait_for 60 xdotool search --onlyvisible --pid "$program" || die "the station window did not appear"
wait_for 60 grep -q "Set VOX Level to:" "$work/station/recsys.log" || die "the station did not start listening"
wait_for 30 outputs_above "$before" || die "the station opened no capture stream"

parec --raw --device=usb_box_in --rate=16000 --channels=1 --format=s16le --latency-msec="${PEER_LATENCY_MS:-100}" >/dev/null &
peer=$!
pids+=("$peer")
wait_for 30 outputs_above $((before + 1)) || die "the peer capture did not start"
sleep 2

# Each thread's name#tid and CPU time in ns.
thread_ns() {
  local task
  for task in /proc/"$1"/task/*; do
    echo "$(cat "$task/comm" 2>/dev/null)#${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)"
  done
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

[ -z "${THREADS:-}" ] || thread_ns "$program" >"$work/threads0"
s0=$(cpu_ns "$program"); p0=$(cpu_ns "$peer"); x0=$(cpu_ns "$xvfb"); t0=$(uptime_s)
sleep "$seconds"
s1=$(cpu_ns "$program"); p1=$(cpu_ns "$peer"); x1=$(cpu_ns "$xvfb"); t1=$(uptime_s)
if [ -n "${THREADS:-}" ]; then
  thread_ns "$program" >"$work/threads1"
  join "$work/threads0" "$work/threads1" | awk '{ printf "  thread %-24s %8.1f ms\n", $1, ($3 - $2) / 1e6 }'
fi
srss=$(rss_kb "$program"); prss=$(rss_kb "$peer")
grep -q "MAIN_MSG: SYSTEM REC START" "$work/station/recsys.log" && die "a recording started: the line was not silent"

awk -v s="$((s1 - s0))" -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v t0="$t0" -v t1="$t1" \
    -v srss="$srss" -v prss="$prss" -v secs="$seconds" 'BEGIN {
  wall = t1 - t0
  sp = 100 * s / 1e9 / wall; pp = 100 * p / 1e9 / wall; xp = 100 * x / 1e9 / wall
  printf "listening for %d s (wall %.1f s):\n", secs, wall
  printf "  CPU  ZEV100RS            %.3f %% of one core (%.1f ms)\n", sp, s / 1e6
  printf "  CPU  parec (peer)        %.3f %% of one core (%.1f ms)\n", pp, p / 1e6
  printf "  CPU  ratio to the peer   %.2f (goal: at most 1.5)\n", s / p
  printf "  CPU  Xvfb (drawing)      %.3f %% of one core\n", xp
  printf "  RSS  ZEV100RS            %.1f MB (goal: under 80 MB)\n", srss / 1024
  printf "  RSS  parec (peer)        %.1f MB; ratio %.1f\n", prss / 1024, srss / prss
}'
