# shellcheck shell=bash
# Pieces the benchmark scripts share; sourced, it only defines functions.
# The sourcing script sets root, build and vbox (tools/vbox) and defines die().
# wait_for and start_xvfb come from the tools' shared script.
. "$root/tools/script-lib.sh"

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
