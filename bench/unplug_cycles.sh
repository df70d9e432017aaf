#!/usr/bin/env bash
# ZEV100RS through many unplug/replug cycles of the virtual box, a third of them in the
# middle of a call playing into the box. Reports the calls played, the rows stored, the
# files that decode whole (goal: none lost), and the station's resident memory, threads and
# open descriptors before the first cycle and after the last (goal: no growth).
#
#   BUILD_DIR=build bench/unplug_cycles.sh [CYCLES]   (default 100)
#
# The station runs with a 200 ms reconnect period and a 100 ms heartbeat, and a one-second
# stop delay so calls stay short. Uses the virtual box in $VBOX_DIR (default
# $BUILD_DIR/vbox), starting it when it does not run (and stopping it again afterwards).
# Runs under a private Xvfb. Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
cycles=${1:-100}
station=$build/station
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
[ -x "$station/ZEV100RS" ] || die "no $station/ZEV100RS (build the ZEV100RS target)"
need_tools Xvfb xdotool pactl sqlite3 mpg123 espeak-ng sox

make_work_dir
use_vbox
"$vbox" replug

start_xvfb 1280x800x24
private_runtime_dir

folder=$work/station
mkdir "$folder"
cp "$station/ZEV100RS" "$station/lang.ini" "$station/DOraData.dfm" "$folder/"
cp "$folder/DOraData.dfm" "$folder/DOraData.fdb"
sqlite3 -bail "$folder/DOraData.fdb" "UPDATE DOraConfig SET nRecStopDelaySec = 1"
log=$folder/recsys.log

# The call: about four seconds of speech, then silence past the stop delay.
espeak-ng -w "$work/speech.wav" "This call is going on when the recorder box is pulled out of the station."
sox "$work/speech.wav" -r 16000 -c 1 "$work/call.wav" pad 0 3

export ZEV100RS_RECONNECT_PERIOD_MS=200 ZEV100RS_HEARTBEAT_PERIOD_MS=100
(cd "$folder" && exec ./ZEV100RS) >"$work/station.out" 2>&1 &
program=$!
pids+=("$program")
wait_for 60 xdotool search --onlyvisible --pid "$program" || die "the station window did not appear"
wait_for 60 grep -q "Set VOX Level to:" "$log" || die "the station did not start listening"

count() { grep -c -F -- " : $1"$'\r' "$log" || true; }
rows() { sqlite3 "$folder/DOraData.fdb" "SELECT count(*) FROM RecordData"; }
alive() { kill -0 "$program" 2>/dev/null || die "the station ended; see $work/station.out"; }
# Waits up to $2 s until the count of line $1 exceeds $3.
wait_count() {
  local deadline=$((SECONDS + $2))
  until [ "$(count "$1")" -gt "$3" ]; do
    alive
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.02
  done
}
status_of() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
snapshot() { echo "$(status_of "$program" VmRSS) $(status_of "$program" Threads) $(ls "/proc/$program/fd" | wc -l)"; }
# Every recording stopped and nothing left to play.
settled() {
  [ "$(count "MAIN_MSG: SYSTEM REC START")" -eq "$(count "MAIN_MSG: SYSTEM REC STOP")" ] &&
    [ -z "$(find "$VBOX_DIR/spool" -maxdepth 1 -type f ! -name '.*')" ]
}

# One call before the cycles, so what the first recording allocates is in the baseline.
"$vbox" play "$work/call.wav"
wait_count "MAIN_MSG: SYSTEM REC STOP" 60 0 || die "the warm-up call was not recorded"
wait_for 30 settled || die "the warm-up call did not end"
sleep 1
read -r rss0 threads0 fds0 < <(snapshot)

calls=0
lost_cycles=0
t0=$SECONDS
for ((i = 1; i <= cycles; i++)); do
  alive
  mid_call=$((i % 3 == 0))
  if [ $mid_call -eq 1 ]; then
    starts=$(count "MAIN_MSG: SYSTEM REC START")
    "$vbox" play "$work/call.wav"
    calls=$((calls + 1))
    wait_count "MAIN_MSG: SYSTEM REC START" 30 "$starts" || die "cycle $i: the call did not start a recording"
    sleep "0.$((RANDOM % 9 + 1))"
  fi
  lost=$(count "MAIN_MSG: Start Reconnect...")
  connected=$(count "Connected !")
  "$vbox" unplug
  wait_count "MAIN_MSG: Start Reconnect..." 20 "$lost" || die "cycle $i: the lost box went unnoticed"
  "$vbox" replug
  wait_count "Connected !" 30 "$connected" || { lost_cycles=$((lost_cycles + 1)); die "cycle $i: no reconnection"; }
  # What is left of the call plays on after the replug and may be a recording of its own.
  [ $mid_call -eq 0 ] || wait_for 60 settled || die "cycle $i: the call did not end"
done
elapsed=$((SECONDS - t0))

# A last call proves the station still captures after the final replug.
starts=$(count "MAIN_MSG: SYSTEM REC START")
"$vbox" play "$work/call.wav"
calls=$((calls + 1))
wait_count "MAIN_MSG: SYSTEM REC START" 30 "$starts" || die "the call after the last replug was not heard"
wait_for 60 settled || die "the last call did not end"
sleep 1
read -r rss1 threads1 fds1 < <(snapshot)

# Each row's file must exist and decode to the end.
total=$(rows)
valid=0
while IFS= read -r file; do
  [ -s "$folder/$file" ] && mpg123 -q -t "$folder/$file" >/dev/null 2>&1 && valid=$((valid + 1))
done < <(sqlite3 "$folder/DOraData.fdb" "SELECT strFile FROM RecordData")
on_disk=$(find "$folder/RecData" -type f | wc -l)

echo "unplug/replug cycles: $cycles ($((cycles / 3)) mid-call) in ${elapsed} s, $lost_cycles without reconnection"
echo "  calls played        $calls (+1 warm-up); recordings started $(count "MAIN_MSG: SYSTEM REC START")"
echo "  rows                $total; files on disk $on_disk; rows whose file decodes $valid (goal: all, none lost)"
awk -v r0="$rss0" -v r1="$rss1" -v t0="$threads0" -v t1="$threads1" -v f0="$fds0" -v f1="$fds1" 'BEGIN {
  printf "  RSS                %7.1f MB before, %7.1f MB after (ratio %.3f)\n", r0 / 1024, r1 / 1024, r1 / r0
  printf "  threads            %7d before, %7d after\n", t0, t1
  printf "  descriptors        %7d before, %7d after\n", f0, f1
}'
