#!/usr/bin/env bash
# Idle keep-alive connections beside active clients, side by side in one run: CLIENTS clients
# searching (the first page of one station's day over ROWS archived calls, each with a session
# of its own) alone, and again with IDLE keep-alive connections held open beside them (each
# asked one thing, then left, as a browser tab is; the portal's read timeout is set past the
# run so that it keeps them). The active clients' p50 and p99 both ways and their ratio, the
# rounds' medians; the portal's resident memory both ways, and how many idle connections it
# still held at the end (a portal started afresh for each).
#   bench/portal_idle.sh [IDLE] [CLIENTS] [SECONDS] [ROUNDS] [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
idle=${1:-2000}
clients=${2:-50}
seconds=${3:-10}
rounds=${4:-3}
rows=${5:-100000}
. bench/portal_lib.sh
trap portal_cleanup EXIT
portal_need psql

portal_archive
portal_calls "$rows" 1
portal_start "threads = 4" "query_threads = 8" "read_timeout_seconds = 600"
portal_sessions "$clients" "$portal_work/cookies"
echo "/api/v1/calls?from=$day&to=$((day + 86399))&station=desk-3&limit=50 0" >"$portal_work/search.paths"

# load IDLE: "p50 p99 rss_kib idle_open", each on a portal started afresh (memory once taken
# stays with a process, so the one without idle connections would carry the last one's).
load() {
  local line rss
  portal_stop
  portal_start "threads = 4" "query_threads = 8" "read_timeout_seconds = 600"
  "$build/bench/portal_load_tool" --port "$port" --paths "$portal_work/search.paths" \
    --cookies "$portal_work/cookies" --clients "$clients" --seconds "$seconds" --warmup 1 \
    --idle "$1" --idle-path /api/v1/session >"$portal_work/load.txt" &
  local tool=$!
  # The memory in the middle of the measured time (the idle connections are made first).
  for _ in $(seq 600); do
    [ "$(ss -Htn state established "( dport = :$port )" | wc -l)" -ge "$1" ] && break
    sleep 0.1
  done
  sleep "$(awk -v s="$seconds" 'BEGIN {print 1 + s / 2}')"
  rss=$(portal_rss)
  wait "$tool"
  line=$(cat "$portal_work/load.txt")
  [ "$(figure "$line" failed)" = 0 ] || { echo "portal_idle: failed requests: $line" >&2; exit 1; }
  echo "$(figure "$line" total_p50) $(figure "$line" total_p99) $rss $(figure "$line" idle_open)"
}

declare -A p50 p99 rss
open=0
for r in $(seq "$rounds"); do
  read -r a b c d <<<"$(load 0)"
  p50[alone]+=" $a" p99[alone]+=" $b" rss[alone]+=" $c"
  read -r a b c d <<<"$(load "$idle")"
  p50[idle]+=" $a" p99[idle]+=" $b" rss[idle]+=" $c"
  open=$d
done
# shellcheck disable=SC2086
{
  a5=$(median ${p50[alone]}) a9=$(median ${p99[alone]}) i5=$(median ${p50[idle]}) i9=$(median ${p99[idle]})
  am=$(median ${rss[alone]}) im=$(median ${rss[idle]})
}
echo "idle connections, $clients active clients searching: alone p50 $a5 ms, p99 $a9 ms; beside $idle idle ones p50 $i5 ms, p99 $i9 ms; ratio p50 $(ratio "$i5" "$a5"), p99 $(ratio "$i9" "$a9"); portal memory $((am / 1024)) MiB alone, $((im / 1024)) MiB with the idle ones ($(awk -v a="$am" -v b="$im" -v n="$idle" 'BEGIN {printf "%.1f", (b - a) / n}') KiB each); idle ones still open at the end: $open of $idle (medians of $rounds rounds)"
