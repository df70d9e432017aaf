#!/usr/bin/env bash
# Start-up of ZEV100RS with thousands of recordings an earlier run left without rows (killed
# while recording: WAV sizes still 0), side by side with the peer: another build of the
# program (e.g. the one before a change) starting on the same files.
# For each start: milliseconds from exec to the main window shown, and to the log's
# "Recovery done" line; afterwards every file must have its row.
#
#   BUILD_DIR=build PEER=/path/to/peer/ZEV100RS bench/startup_orphans.sh [FILES] [SECONDS] [RUNS]
#   (defaults 10000 files of 10 s each, 1 run of each program)
#
# The files are 16 kHz mono 16-bit as the recorder writes them. Each start runs from a private
# copy of the install folder under a private Xvfb, with the virtual box plugged in (the start
# opens it); the program is ended once its recovery is done. Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
files=${1:-10000}
seconds=${2:-10}
runs=${3:-1}
station=$build/station
peer=${PEER:-}
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
wait_step=0.05
[ -x "$station/ZEV100RS" ] || die "no $station/ZEV100RS (build the ZEV100RS target)"
[ -f "$station/DOraData.dfm" ] || die "no database template (build station_resources)"
[ -n "$peer" ] && [ -x "$peer" ] || die "PEER must name the peer's ZEV100RS"
need_tools Xvfb xdotool sqlite3 python3

make_work_dir
use_vbox

echo "startup_orphans: writing $files recordings of $seconds s..."
python3 - "$work/orphans" "$files" "$seconds" <<'PY'
import os, struct, sys, datetime
folder, count, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rate = 16000
header = b"RIFF" + struct.pack("<I", 0) + b"WAVEfmt " + struct.pack("<IHHIIHHH", 18, 1, 1, rate, 2 * rate, 2, 16, 0)
header += b"data" + struct.pack("<I", 0)
# A quiet sawtooth: real bytes on the disk, nothing a file system could leave out.
audio = bytes((i * 7) & 0xFF for i in range(2 * rate)) * seconds
first = datetime.datetime(2024, 1, 1, 8, 0, 0)
for i in range(count):
    start = first + datetime.timedelta(seconds=97 * i)
    day = os.path.join(folder, start.strftime("%Y%m%d"))
    os.makedirs(day, exist_ok=True)
    with open(os.path.join(day, start.strftime("%Y%m%d_%H%M%S") + ".wav"), "wb") as out:
        out.write(header + audio)
PY

start_xvfb 1280x800x24
private_runtime_dir

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# A program folder: the binary, its files, the template database and a copy of the orphans.
prepare() {
  local folder=$1 binary=$2
  rm -rf "$folder"
  mkdir "$folder"
  cp "$binary" "$folder/ZEV100RS"
  cp "$station/lang.ini" "$station/DOraData.dfm" "$folder/"
  cp "$station/DOraData.dfm" "$folder/DOraData.fdb"
  cp -r "$work/orphans" "$folder/RecData"
  sync
}

# One start: milliseconds to the window shown in $window, to the recovery done in $done_ms.
measure() {
  local folder=$1 start pid
  window=
  done_ms=
  start=$(now_ms)
  (cd "$folder" && exec ./ZEV100RS) >>"$work/station.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  while [ -z "$done_ms" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$work/station.out" >&2
      die "the program ended before its recovery was done"
    fi
    # No tray runs here, so the only window that can show is the main window.
    if [ -z "$window" ] && xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      window=$(($(now_ms) - start))
    fi
    if grep -q "MAIN_MSG: Recovery done" "$folder/recsys.log" 2>/dev/null; then
      done_ms=$(($(now_ms) - start))
      [ -n "$window" ] || window=$done_ms
    fi
    sleep 0.02
  done
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  local rows
  rows=$(sqlite3 "$folder/DOraData.fdb" "SELECT count(*) FROM RecordData WHERE strFile LIKE '%\_ID%' ESCAPE '\\'")
  [ "$rows" = "$files" ] || die "$folder: $rows of $files files stored under their row"
}

ours_window=()
ours_done=()
peer_window=()
peer_done=()
for ((r = 0; r < runs; r++)); do
  prepare "$work/peer" "$peer"
  measure "$work/peer"
  peer_window+=("$window")
  peer_done+=("$done_ms")
  prepare "$work/ours" "$station/ZEV100RS"
  measure "$work/ours"
  ours_window+=("$window")
  ours_done+=("$done_ms")
done

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ow=$(echo "${ours_window[@]}" | median)
od=$(echo "${ours_done[@]}" | median)
pw=$(echo "${peer_window[@]}" | median)
pd=$(echo "${peer_done[@]}" | median)
echo "start-up with $files orphan recordings of $seconds s, median of $runs (ms):"
echo "  window shown:   ours $ow   peer $pw   runs: ours ${ours_window[*]}, peer ${peer_window[*]}"
echo "  recovery done:  ours $od   peer $pd   runs: ours ${ours_done[*]}, peer ${peer_done[*]}"
awk -v ow="$ow" -v pw="$pw" -v od="$od" -v pd="$pd" 'BEGIN {
  printf "  ratios ours/peer: window %.2f, recovery %.3f (goal: window within 1000 ms)\n", ow / pw, od / pd }'
