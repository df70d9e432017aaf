# Sourced by the scripts under tools/ and bench/; it only defines functions.
# shellcheck shell=bash
# The sourcing script defines die() and, for start_xvfb, $work and the array $pids.

# Seconds between two polls of wait_for; a script may set it otherwise.
wait_step=${wait_step:-0.1}

# Polls a command for up to $1 seconds.
wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep "$wait_step"
  done
}

# A private Xvfb with screen $1 (e.g. 1280x800x24) on a display number well away from the
# usual ones; its pid in $xvfb (and $pids), DISPLAY pointing at it. -noreset: without it
# Xvfb sometimes refuses the next client once the last one has gone.
start_xvfb() {
  local screen=$1 _ n
  display=
  for _ in 1 2 3 4 5; do
    n=$((300 + RANDOM % 600))
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    Xvfb ":$n" -screen 0 "$screen" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    if wait_for 30 test -S "/tmp/.X11-unix/X$n" && kill -0 "$xvfb" 2>/dev/null; then
      display=$n
      break
    fi
  done
  [ -n "$display" ] || die "Xvfb did not start"
  export DISPLAY=:$display
  unset QT_QPA_PLATFORM
}
