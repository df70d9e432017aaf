#!/usr/bin/env bash
# Start-up of ZEV100RS to its window shown with 100,000 recordings whose files have no digest yet
# (the first start after an update: every one is digested and chained in the background),
# measured side by side with the peer: the same 100,000 recordings and files, already digested.
# Each start runs the program from a private copy of the install folder under a private Xvfb,
# with the virtual box plugged in, and ends it once the window is shown; the digests go on in
# the background meanwhile, so the measured folder is made afresh for every run.
#
#   BUILD_DIR=build bench/evidence_startup.sh [RUNS] [ROWS]   (defaults 5 and 100000)
#
# Prints the median and each run for both, and their ratio. Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
runs=${1:-5}
rows=${2:-100000}
station=$build/station
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}

. "$root/bench/lib.sh"
[ -x "$station/ZEV100RS" ] || die "no $station/ZEV100RS (build the ZEV100RS target)"
[ -f "$station/DOraData.dfm" ] || die "no database template (build station_resources)"
need_tools Xvfb xdotool sqlite3 python3

make_work_dir
use_vbox

# The recordings and their files (a kilobyte each: the start-up, not the disk, is measured).
base=$work/base
mkdir "$base"
cp "$station/ZEV100RS" "$station/lang.ini" "$station/DOraData.dfm" "$base/"
make_recordings_db "$station/DOraData.dfm" "$base/DOraData.fdb" "$rows"
sqlite3 "$base/DOraData.fdb" "SELECT strFile FROM RecordData" | python3 -c '
import os, sys
base = sys.argv[1]
for line in sys.stdin:
    path = os.path.join(base, line.strip())
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(1024))
' "$base"
# Private already, as after a first start: only the digests differ between the two.
chmod -R go-rwx "$base"
# The peer: every recording digested already (its worker finds nothing to do).
cp -a "$base" "$work/peer"
sqlite3 "$work/peer/DOraData.fdb" "UPDATE RecordData SET strSha256 = 'digested before'"

start_xvfb 1280x800x24
private_runtime_dir

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One start: milliseconds from exec to the main window mapped on the X server.
measure() {
  local folder=$1 start pid elapsed
  start=$(now_ms)
  (cd "$folder" && exec ./ZEV100RS) >>"$work/station.out" 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      cat "$work/station.out" >&2
      die "the program ended before showing its window"
    fi
    sleep 0.01
  done
  elapsed=$(($(now_ms) - start))
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$elapsed"
}

# Fresh copies for every run, both alike (a copy's pages still being written out slow a start):
# one whose recordings wait for their digests, as before the first start, and the peer's.
fresh() {
  rm -rf "$work/undigested" "$work/digested"
  cp -a "$base" "$work/undigested"
  cp -a "$work/peer" "$work/digested"
  sync
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Both with the station's key (made at a first start, not at every one).
measure "$work/peer" >/dev/null
cp -a "$work/peer/evidence" "$base/evidence"
fresh
measure "$work/undigested" >/dev/null

peer_runs=()
measured_runs=()
for ((r = 0; r < runs; r++)); do
  fresh
  peer_runs+=("$(measure "$work/digested")")
  measured_runs+=("$(measure "$work/undigested")")
done
peer_median=$(echo "${peer_runs[@]}" | median)
measured_median=$(echo "${measured_runs[@]}" | median)
digested=$(sqlite3 "$work/undigested/DOraData.fdb" "SELECT count(*) FROM RecordData WHERE strSha256 IS NOT NULL")

echo "start-up to window shown, median of $runs (ms), $rows recordings:"
echo "  to digest in the background: $measured_median   runs: ${measured_runs[*]}"
echo "  already digested (peer): $peer_median   runs: ${peer_runs[*]}"
echo "  digested by the last run before its window was closed: $digested"
awk -v m="$measured_median" -v p="$peer_median" 'BEGIN { printf "  ratio to the peer: %.2f (goal: 1)\n", m / p }'
