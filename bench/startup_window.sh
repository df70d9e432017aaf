#!/usr/bin/env bash
# Start-up of ZEV100RS to its window shown, with a database of 1,000,000 recordings, measured
# side by side with the peer: the same program starting on the empty template database.
# Each start runs the program from a private copy of the install folder under a private Xvfb,
# with the virtual box plugged in (the start opens it), and ends it once the window is shown.
#
#   BUILD_DIR=build-shell bench/startup_window.sh [RUNS] [ROWS]   (defaults 7 and 1000000)
#
# Prints the median and each run for both, and their ratio. Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
runs=${1:-7}
rows=${2:-1000000}
station=$build/station
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
wait_step=0.05
[ -x "$station/ZEV100RS" ] || die "no $station/ZEV100RS (build the ZEV100RS target)"
[ -f "$station/DOraData.dfm" ] || die "no database template (build station_resources)"
need_tools Xvfb xdotool sqlite3

make_work_dir
use_vbox

# Two program folders: the peer on the empty template, the measured one on the big database.
for kind in empty full; do
  mkdir "$work/$kind"
  cp "$station/ZEV100RS" "$station/lang.ini" "$station/DOraData.dfm" "$work/$kind/"
  cp "$station/DOraData.dfm" "$work/$kind/DOraData.fdb"
done
make_recordings_db "$station/DOraData.dfm" "$work/full/DOraData.fdb" "$rows"
[ "$(sqlite3 "$work/full/DOraData.fdb" 'SELECT count(*) FROM RecordData')" = "$rows" ] || die "the database was not filled"

start_xvfb 1280x800x24
private_runtime_dir

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One start: milliseconds from exec to the main window mapped on the X server.
measure() {
  local folder=$1 start pid elapsed
  start=$(now_ms)
  (cd "$folder" && exec ./ZEV100RS) >>"$work/station.out" 2>&1 &
  pid=$!
  # No tray runs here, so the only window that can show is the main window.
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$work/station.out" "$work/xvfb.log" >&2
      kill -0 "$xvfb" 2>/dev/null || die "Xvfb ended under the measurement"
      die "the program ended before showing its window"
    fi
    sleep 0.01
  done
  elapsed=$(($(now_ms) - start))
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$elapsed"
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Warm both folders' files into the page cache first, as on a station that has run before.
measure "$work/empty" >/dev/null
measure "$work/full" >/dev/null

empty_runs=()
full_runs=()
for ((r = 0; r < runs; r++)); do
  empty_runs+=("$(measure "$work/empty")")
  full_runs+=("$(measure "$work/full")")
done
empty_median=$(echo "${empty_runs[@]}" | median)
full_median=$(echo "${full_runs[@]}" | median)

echo "start-up to window shown, median of $runs (ms):"
echo "  $rows recordings: $full_median   runs: ${full_runs[*]}"
echo "  empty database (peer): $empty_median   runs: ${empty_runs[*]}"
awk -v f="$full_median" -v e="$empty_median" 'BEGIN { printf "  ratio to the peer: %.2f (goal: under 1000 ms)\n", f / e }'
