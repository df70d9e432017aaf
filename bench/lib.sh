# shellcheck shell=bash
# Pieces the benchmark scripts share; sourced, it only defines functions.
# The sourcing script sets root, build and vbox (tools/vbox).
# wait_for and start_xvfb come from the tools' shared script.
. "$root/tools/script-lib.sh"

# Stops the run with a message under the script's name.
die() {
  echo "$(basename "$0" .sh): $*" >&2
  exit 1
}

# need_tools TOOL...: stops the run unless every tool is installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || die "$tool is missing (tools/install-deps.sh)"
  done
}

# At exit: TERM every pid in $pids and reap it, stop the virtual box if this run started
# it, remove the work dir.
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  [ $started_vbox -eq 0 ] || "$vbox" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}

# A private work dir in $work, an empty $pids for what the run starts, and cleanup at exit.
make_work_dir() {
  work=$(mktemp -d)
  pids=()
  started_vbox=0
  trap cleanup EXIT
}

# Starts the virtual box unless it runs (then stopped again at exit; the feeder comes from
# this build unless VBOX_FEEDER names one), and takes its client environment.
use_vbox() {
  if ! "$vbox" status >/dev/null 2>&1; then
    [ -z "${VBOX_FEEDER:-}" ] && [ -x "$build/tools/vbox_feeder" ] && export VBOX_FEEDER=$build/tools/vbox_feeder
    "$vbox" start >/dev/null
    started_vbox=1
  fi
  eval "$("$vbox" env)"
}

# XDG_RUNTIME_DIR private to this run (sockets the programs open there stay ours).
private_runtime_dir() {
  export XDG_RUNTIME_DIR=$work/run
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# Capture streams open on the sound server; outputs_above N: more than N of them.
outputs() { pactl list short source-outputs | wc -l; }
outputs_above() { [ "$(outputs)" -gt "$1" ]; }

# CPU time in ns of every thread of a process (schedstat: finer than clock ticks).
# %.0f: mawk's %d stops at 2^31 ns.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'; }

# Seconds since boot, for the wall time of a measurement.
uptime_s() { cut -d' ' -f1 /proc/uptime; }

# make_recordings_db TEMPLATE FILE ROWS: FILE becomes a copy of the database template holding
# ROWS recordings, one every 63 s from 2020-09-13 on (about 1,370 a day for two years at a
# million); every tenth carries a memo, every twentieth is marked. Made once and kept for later
# runs while it holds ROWS recordings; a half-made file never takes its place.
make_recordings_db() {
  local template=$1 file=$2 rows=$3
  if [ -f "$file" ] && [ "$(sqlite3 "$file" 'SELECT count(*) FROM RecordData' 2>/dev/null)" = "$rows" ]; then
    return 0
  fi
  echo "generating $rows recordings in $file ..."
  cp "$template" "$file.new"
  sqlite3 -bail "$file.new" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
    INSERT INTO RecordData (nChannel, strExt, strName, strStartTime, nTimeLength, strCallerID, strDTMF,
                            strMemo, strFile, nType, nMark)
    SELECT 1, '', 'ZEV100', strftime('%Y-%m-%d %H:%M:%S', 1600000000 + i * 63, 'unixepoch'),
           abs(random() % 900), '', '',
           CASE WHEN i % 10 = 0 THEN 'customer ' || (abs(random()) % 1000) ELSE NULL END,
           'RecData/' || strftime('%Y%m%d/%Y%m%d_%H%M%S', 1600000000 + i * 63, 'unixepoch') || '_ID' || i || '.mp3',
           0, CASE WHEN i % 20 = 0 THEN 1 ELSE 0 END
    FROM n;"
  mv "$file.new" "$file"
}
