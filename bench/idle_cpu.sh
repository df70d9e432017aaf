#!/usr/bin/env bash
# The whole station idle: ZEV100RS started as a user starts it, listening to one virtual box
# with nothing on the line (no call), first with its window shown, then hidden in the tray,
# measured side by side with the peer doing the least a listener must do: parec capturing the
# same box at the same rate and buffer time (16 kHz mono, 100 ms) into /dev/null. One Xvfb, one
# tray (trayer), one box, one parec for the whole run; every station build named is measured at
# the same time (each in a folder and runtime folder of its own), so builds compare in one run.
#
# Per phase (shown, hidden), over the same wall time for every process:
#   - CPU time of all threads (schedstat, nanoseconds) and its ratio to parec's;
#   - wake-ups per second of each thread: voluntary plus involuntary context switches
#     (/proc/PID/task/TID/status), the station's threads by name, and parec's total;
#   - with CALLGRIND=1, a second run of the same under callgrind (counted from CALLGRIND_SETTLE
#     seconds after the last start, not the start-up): user-space instructions of each station
#     per second of audio it took in (its 100 ms buffers: CVoxRecorder::captureCallback calls)
#     and of parec per second of wall time (it keeps up), their ratio, the share of the
#     line-signal decoder (LineSignalDecoder::feed, inclusive) in the station's, and the ratio
#     without it. The shown phase's count varies more from run to run than the hidden one's
#     (the windows of all stations lie on one screen).
#
#   bench/idle_cpu.sh [SECONDS]                  (default 60 per phase)
#   BUILDS="after=build before=../base/build"    the station builds to measure (name=build
#                                                folder; default: this=$BUILD_DIR or build)
#   CALLGRIND=1                                  also count instructions (slow: about 3x SECONDS
#                                                more, and startup under valgrind)
#   CALLGRIND_KEEP=DIR                           keeps the dumps there (callgrind_annotate reads them)
#   CALLGRIND_SETTLE=30                          seconds between the last start and the counting
#
# Hiding uses the window's own View menu (Alt+V, Minimise to tray) and is checked with xdotool;
# nothing is shown again. Uses the virtual box in $VBOX_DIR (default $BUILD_DIR/vbox), starting
# it when it does not run (and stopping it again afterwards). Leaves nothing running.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${BUILD_DIR:-$root/build}" && pwd)
seconds=${1:-60}
vbox=$root/tools/vbox
export VBOX_DIR=${VBOX_DIR:-$build/vbox}
builds=${BUILDS:-this=$build}

. "$root/bench/lib.sh"
need_tools Xvfb xdotool trayer parec pactl
[ -z "${CALLGRIND:-}" ] || need_tools valgrind callgrind_control callgrind_annotate

make_work_dir
use_vbox
start_xvfb 1280x800x24
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$work/trayer.log" 2>&1 &
pids+=($!)

names=()
stations=()
windows=()

# start_station NAME BUILD [WRAPPER...]: the station of that build, in $work/NAME, its pid in
# $started once its window shows and it listens.
start_station() {
  local name=$1 from=$2 dir=$work/$1
  shift 2
  [ -x "$from/station/ZEV100RS" ] || die "no $from/station/ZEV100RS (build the ZEV100RS target)"
  mkdir -p "$dir/station" "$dir/run"
  chmod 700 "$dir/run"
  cp "$from/station/ZEV100RS" "$from/station/lang.ini" "$from/station/DOraData.dfm" "$dir/station/"
  (cd "$dir/station" && XDG_RUNTIME_DIR=$dir/run exec "$@" ./ZEV100RS) >"$dir/station.out" 2>&1 &
  started=$!
  pids+=("$started")
  wait_for 300 xdotool search --onlyvisible --pid "$started" || die "$name: the station window did not appear"
  wait_for 300 grep -q "Set VOX Level to:" "$dir/station/recsys.log" || die "$name: the station did not start listening"
}

# The main window of process $1 (its tray icon is a small window of its own).
main_window() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$1"); do
    # awk reads to the end: a writer cut short would fail the pipe.
    xdotool getwindowgeometry "$w" | awk '/Geometry:/ { split($2, g, "x"); wide = g[1] >= 200 } END { exit !wide }' &&
      echo "$w" && return
  done
  return 1
}

# hide_station PID: the window's View menu, Minimise to tray; waits until the window is gone.
hide_station() {
  local window
  window=$(main_window "$1") || die "no window of $1 shows"
  xdotool windowfocus --sync "$window" key --clearmodifiers alt+v
  sleep 1
  xdotool key Return
  wait_for 120 sh -c "! xdotool search --onlyvisible --pid $1 | grep -qx $window" || die "the window of $1 did not hide"
}

start_peer() {
  local before
  before=$(outputs)
  "$@" parec --raw --device=usb_box_in --rate=16000 --channels=1 --format=s16le --latency-msec=100 >/dev/null &
  peer=$!
  pids+=("$peer")
  wait_for 300 outputs_above "$before" || die "the peer capture did not start"
}

# Each thread's name#tid, CPU ns and context switches, of process $1.
thread_stats() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s#%s %s %s\n' "$(tr ' ' '_' <"$task/comm" 2>/dev/null)" "${task##*/}" \
      "$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" \
      "$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null)"
  done | sort
}

# measure PHASE: every station and the peer over $seconds.
measure() {
  local phase=$1 i
  for i in "${!stations[@]}"; do thread_stats "${stations[$i]}" >"$work/$phase.${names[$i]}.0"; done
  thread_stats "$peer" >"$work/$phase.peer.0"
  local t0 t1
  t0=$(uptime_s)
  sleep "$seconds"
  for i in "${!stations[@]}"; do thread_stats "${stations[$i]}" >"$work/$phase.${names[$i]}.1"; done
  thread_stats "$peer" >"$work/$phase.peer.1"
  t1=$(uptime_s)
  for i in "${!stations[@]}"; do
    kill -0 "${stations[$i]}" 2>/dev/null || die "${names[$i]} ended during the run"
    ! grep -q "MAIN_MSG: SYSTEM REC START" "$work/${names[$i]}/station/recsys.log" ||
      die "${names[$i]}: a recording started: the line was not silent"
  done
  report "$phase" "$t0" "$t1"
}

# sums FILE0 FILE1: "cpu_ns switches" of all threads between the two.
sums() { join "$1" "$2" | awk '{ c += $4 - $2; s += $5 - $3 } END { printf "%.0f %d\n", c, s }'; }

report() {
  local phase=$1 t0=$2 t1=$3 name peer_sums
  peer_sums=$(sums "$work/$phase.peer.0" "$work/$phase.peer.1")
  echo "window $phase, $seconds s:"
  for name in "${names[@]}"; do
    awk -v name="$name" -v s="$(sums "$work/$phase.$name.0" "$work/$phase.$name.1")" -v p="$peer_sums" \
        -v wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" 'BEGIN {
      split(s, a, " "); split(p, b, " ")
      printf "  %-8s CPU %7.3f %% of one core, %6.1f wake-ups/s; parec %6.3f %%, %5.1f wake-ups/s; CPU ratio %.2f\n",
        name, 100 * a[1] / 1e9 / wall, a[2] / wall, 100 * b[1] / 1e9 / wall, b[2] / wall, a[1] / b[1]
    }'
    join "$work/$phase.$name.0" "$work/$phase.$name.1" | awk -v wall="$seconds" '
      { sub(/#[0-9]+$/, "", $1) }
      $5 == $3 { quiet++; next }
      { printf "      %-18s %6.1f wake-ups/s %8.1f ms CPU\n", $1, ($5 - $3) / wall, ($4 - $2) / 1e6 }
      END { if (quiet) printf "      and %d threads that never woke\n", quiet }'
  done
}

# ---- CPU and wake-ups
for entry in $builds; do
  names+=("${entry%%=*}")
  start_station "${entry%%=*}" "$(cd "${entry#*=}" && pwd)"
  stations+=("$started")
done
start_peer
sleep 2
measure shown
for pid in "${stations[@]}"; do hide_station "$pid"; done
sleep 2
measure hidden

[ -n "${CALLGRIND:-}" ] || exit 0

# ---- Instructions: every process again, under callgrind, counting from listening on.
for pid in "${stations[@]}" "$peer"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
grind=(valgrind --tool=callgrind --instr-atstart=no)
cg_stations=()
for i in "${!names[@]}"; do
  rm -rf "${work:?}/${names[$i]}"
  entry=$(echo "$builds" | tr ' ' '\n' | sed -n "$((i + 1))p")
  start_station "${names[$i]}" "$(cd "${entry#*=}" && pwd)" "${grind[@]}" --log-file="$work/${names[$i]}.valgrind" \
    --callgrind-out-file="$work/cg.${names[$i]}.%p"
  cg_stations+=("$started")
done
start_peer "${grind[@]}" --log-file="$work/peer.valgrind" --callgrind-out-file="$work/cg.peer.%p"
# Under valgrind the start-up's late work (first paints, fonts, totals) takes a while.
sleep "${CALLGRIND_SETTLE:-30}"

# grind_phase PHASE: counts of every process over $seconds, dumped as $work/cg.NAME.PID.N.
grind_phase() {
  local phase=$1 pid
  for pid in "${cg_stations[@]}" "$peer"; do
    callgrind_control -z "$pid" >/dev/null 2>&1
    callgrind_control -i on "$pid" >/dev/null 2>&1
  done
  sleep "$seconds"
  for pid in "${cg_stations[@]}" "$peer"; do
    callgrind_control -i off "$pid" >/dev/null 2>&1
    callgrind_control -d "$phase" "$pid" >/dev/null 2>&1
  done
  dumps=$((dumps + 1))
  [ -z "${CALLGRIND_KEEP:-}" ] || { mkdir -p "$CALLGRIND_KEEP" && cp "$work"/cg.*."$dumps" "$CALLGRIND_KEEP/"; }
  grind_report "$phase" "$dumps"
}
dumps=0

# The total and one function's inclusive count in a dump.
# (awk reads to the end: a writer cut short would fail the pipe.)
total_ir() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ && !n++ { gsub(",", "", $1); print $1 }'; }
inclusive_ir() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk -v f="$2" 'index($0, f) && !n++ { gsub(",", "", $1); print $1 }'
}
# How often the function was called: the calls= lines after each call to it (callgrind
# compresses names: "(id) name" the first time, "(id)" after).
calls_of() {
  awk -v f="$2" '
    /^c?fn=\(/ {
      id = $0; sub(/^c?fn=\(/, "", id); sub(/\).*/, "", id)
      name = $0; if (sub(/^c?fn=\([0-9]+\) /, "", name)) names[id] = name
      if ($0 ~ /^cfn=/) hit = index(names[id], f) > 0
    }
    /^calls=/ && hit { split($0, a, /[= ]/); n += a[2]; hit = 0 }
    END { print n + 0 }' "$1"
}

# grind_report PHASE N: the N-th dump of every process.
grind_report() {
  local phase=$1 n=$2 name dump peer_ir
  peer_ir=$(total_ir "$(ls "$work"/cg.peer.*."$n")")
  echo "window $phase, $seconds s, user-space instructions (callgrind):"
  awk -v p="$peer_ir" -v s="$seconds" 'BEGIN { printf "  parec    %14.0f per second\n", p / s }'
  for name in "${names[@]}"; do
    dump=$(ls "$work/cg.$name".*."$n")
    awk -v name="$name" -v ir="$(total_ir "$dump")" -v dec="$(inclusive_ir "$dump" 'LineSignalDecoder::feed')" \
        -v buffers="$(calls_of "$dump" 'CVoxRecorder::captureCallback')" -v p="$peer_ir" -v s="$seconds" 'BEGIN {
      audio = buffers / 10
      if (audio <= 0) { printf "  %-8s took in no audio\n", name; exit }
      printf "  %-8s %14.0f per second of audio (%.0f s of %d taken in); decoder %.1f %%; ratio to parec %.1f, without the decoder %.1f\n",
        name, ir / audio, audio, s, 100 * dec / ir, (ir / audio) / (p / s), ((ir - dec) / audio) / (p / s)
    }'
  done
}

grind_phase shown
for pid in "${cg_stations[@]}"; do hide_station "$pid"; done
sleep 2
grind_phase hidden
