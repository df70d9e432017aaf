#!/usr/bin/env bash
# The capture thread's CPU ("wave-in") of the running station while its archive worker
# catches up a backlog, against the same thread while nothing waits: the archive must not
# cost capture anything. One station, the virtual box, a private archive server (tools/pgbox);
# the backlog is COUNT one-minute MP3 recordings added to the station's database while it runs.
#
#   BUILD_DIR=build bench/archive_capture_cpu.sh [SECONDS] [COUNT]     (default 15, 6000)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
seconds=${1:-15}
count=${2:-6000}
vbox=$root/tools/vbox
pgbox=$root/tools/pgbox
. "$root/bench/lib.sh"
need_tools sqlite3 lame sox pactl
[ -x "$build/station/ZEV100RS" ] || die "build the ZEV100RS target first"

make_work_dir
private_runtime_dir
export VBOX_DIR=$work/vbox
use_vbox
export PGBOX_DIR=$work/pg
"$pgbox" start >/dev/null
trap '"$pgbox" stop >/dev/null 2>&1 || true; cleanup' EXIT

# The station's own folder: the built resources, no database yet.
station=$work/station
mkdir -p "$station"
cp "$build/station/ZEV100RS" "$build/station/"*.ini "$build/station/DOraData.dfm" "$build/station/auto_notice.wav" "$station/"
cp -r "$build/station/multinotice" "$station/"

export ZEV100RS_ARCHIVE="host=$PGBOX_DIR/socket port=5432 user=postgres dbname=postgres"
export ZEV100RS_ARCHIVE_POLL_MS=200 QT_QPA_PLATFORM=offscreen
(cd "$station" && exec ./ZEV100RS) >"$work/station.out" 2>&1 &
pid=$!
pids+=("$pid")
wait_for 60 grep -q "Set VOX Level to:" "$station/recsys.log" || die "the station did not start capturing"
wait_for 60 grep -q "\[Archive\] connected" "$station/recsys.log" || die "the station did not reach the archive"

# CPU in ns of the station's capture thread.
capture_ns() {
  local task
  for task in /proc/"$pid"/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = wave-in ] && awk '{ printf "%.0f\n", $1 }' "$task/schedstat" && return
  done
  echo 0
}
measure() {
  local c0 c1 t0 t1
  c0=$(capture_ns); t0=$(uptime_s)
  sleep "$seconds"
  c1=$(capture_ns); t1=$(uptime_s)
  awk -v c=$((c1 - c0)) -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.6f\n", c / 1e9 / (t1 - t0) }'
}

# One minute of line noise at 16 kbit/s, the recordings' size; hard links make the backlog.
sox -n -r 16000 -c 1 -b 16 "$work/minute.wav" synth 60 pinknoise vol 0.2
lame --quiet -b 16 "$work/minute.wav" "$station/minute.mp3"
mkdir -p "$station/RecData/20240101"
for ((i = 1; i <= count; i++)); do ln "$station/minute.mp3" "$station/RecData/20240101/backlog_$i.mp3"; done
sql=$work/backlog.sql
{
  echo "BEGIN;"
  for ((i = 1; i <= count; i++)); do
    echo "INSERT INTO RecordData (nChannel, strName, strStartTime, nTimeLength, strFile) VALUES (1, 'ZEV100', datetime('2024-01-01 00:00:00', '+$i minutes'), 60, 'RecData/20240101/backlog_$i.mp3');"
  done
  echo "COMMIT;"
} >"$sql"

idle=$(measure)
sqlite3 -cmd ".timeout 10000" "$station/DOraData.fdb" <"$sql"
sleep 0.5
archiving=$(measure)
left=$(sqlite3 "$station/DOraData.fdb" "SELECT count(*) FROM ArchiveSpool")
[ "$left" -gt 0 ] || echo "note: the backlog was sent before the measurement ended; raise COUNT" >&2
awk -v i="$idle" -v a="$archiving" -v left="$left" -v n="$count" 'BEGIN {
  printf "capture thread idle       %.4f %% of one core\n", 100 * i
  printf "capture thread archiving  %.4f %% of one core (%d of %d recordings still waiting at the end)\n", 100 * a, left, n
  if (i > 0) printf "archiving / idle          %.2f\n", a / i
}'
