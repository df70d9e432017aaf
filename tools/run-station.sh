#!/usr/bin/env bash
# Fresh machine to a running station: installs what it needs, builds, and starts ZEV100RS
# from its install folder (build/station).
#
# - A desktop with the real recorder box: just starts the station.
# - No box: starts the virtual box (tools/vbox) and plays a sample call into it (spoken
#   words, then silence), so a recording appears within seconds.
# - No display: runs under Xvfb with trayer as the tray and saves a screenshot of the
#   window once the call is stored, printing where.
#
#   tools/run-station.sh
#   BUILD_DIR=...    another build folder (default build)
#   JOBS=n           build jobs (default: all cores)
#   STATION_EXIT_AFTER_CALL=1   end everything once the call is stored (and shot)
#
# Everything the script starts (station, Xvfb, trayer, virtual box) is stopped when it ends.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
station=$build/station
vbox=$root/tools/vbox

say() { echo "run-station: $*"; }
die() {
  echo "run-station: $*" >&2
  exit 1
}

"$root/tools/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target ZEV100RS sonalux station_resources vbox_feeder -j"${JOBS:-$(nproc)}"
build=$(cd "$build" && pwd)
station=$build/station
[ -x "$station/ZEV100RS" ] || die "the build made no $station/ZEV100RS"

work=$(mktemp -d)
pids=()
started_vbox=0
station_pid=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ $started_vbox -eq 1 ]; then
    "$vbox" stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_step=0.2
. "$root/tools/script-lib.sh"

# A capture source described "USB Audio Device" (monitors of sinks are not inputs).
real_box_present() {
  command -v pactl >/dev/null || return 1
  pactl info >/dev/null 2>&1 || return 1
  pactl list sources 2>/dev/null | awk '
    /^Source #/ { description = "" }
    /^[ \t]+Description: / { sub(/^[ \t]+Description: /, ""); description = $0 }
    /^[ \t]+Monitor of Sink: / {
      sub(/^[ \t]+Monitor of Sink: /, "")
      if ($0 == "n/a" && index(description, "USB Audio Device")) found = 1
    }
    END { exit found ? 0 : 1 }'
}

virtual=0
if real_box_present; then
  say "recorder box found"
else
  say "no recorder box: starting the virtual one"
  if [ -z "${VBOX_FEEDER:-}" ] && [ -x "$build/tools/vbox_feeder" ]; then
    export VBOX_FEEDER=$build/tools/vbox_feeder
  fi
  export VBOX_DIR=${VBOX_DIR:-$build/vbox}
  if ! "$vbox" status >/dev/null 2>&1; then
    "$vbox" start >/dev/null
    started_vbox=1
  fi
  eval "$("$vbox" env)"
  virtual=1
fi

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  start_xvfb 1280x800x24
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
  pids+=($!)
  sleep 1
  say "running under Xvfb on $DISPLAY with trayer as the tray"
fi
unset QT_QPA_PLATFORM

if [ $virtual -eq 0 ] && [ $headless -eq 0 ]; then
  cd "$station"
  exec ./ZEV100RS
fi

log=$station/recsys.log
lines_before() { [ -f "$log" ] && wc -l <"$log" || echo 0; }
new_log_has() { tail -n +"$((first_line + 1))" "$log" 2>/dev/null | grep -qF -- "$1"; }
first_line=$(lines_before)

(cd "$station" && exec ./ZEV100RS) >"$work/station.out" 2>&1 &
station_pid=$!
pids+=("$station_pid")
station_alive() { kill -0 "$station_pid" 2>/dev/null; }

wait_for 60 xdotool search --onlyvisible --pid "$station_pid" ||
  { cat "$work/station.out" >&2; die "the station window did not appear (is another copy already running?)"; }
say "ZEV100RS runs from $station (pid $station_pid)"

if [ $virtual -eq 1 ]; then
  # The box takes sound only while someone captures it: wait until the station listens.
  wait_for 60 new_log_has "Set VOX Level to:" || die "the station did not start listening to the box"
  espeak-ng -w "$work/words.wav" \
    "Good morning. This is a sample call to the recording station. Every word you hear is being recorded." ||
    die "espeak-ng could not speak the sample call"
  sox "$work/words.wav" -r 16000 -c 1 "$work/call.wav" pad 0.3 8
  say "playing a sample call into the virtual box"
  "$vbox" play "$work/call.wav"
  wait_for 120 new_log_has "MAIN_MSG: SYSTEM REC STOP" || die "no call was stored (see $log)"
  file=$(sqlite3 -cmd ".timeout 5000" "$station/DOraData.fdb" "SELECT strFile FROM RecordData ORDER BY nID DESC LIMIT 1" 2>/dev/null || true)
  say "call stored: $station/$file"
fi

if [ $headless -eq 1 ]; then
  sleep 1  # let the list repaint
  shot=$build/station-screenshot.png
  import -window root "$shot"
  say "screenshot: $shot"
fi

if [ "${STATION_EXIT_AFTER_CALL:-0}" = 1 ]; then
  exit 0
fi
say "the station runs; press Ctrl-C to stop it"
while station_alive; do
  sleep 1
done
