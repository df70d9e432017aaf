#!/usr/bin/env bash
# The portal's search API against psql's benchmark client (pgbench) running the same statements
# on the same server, side by side in one run: ROWS archived calls of 10 stations over one day,
# CLIENTS concurrent clients (each with a session of its own, all logged in; pgbench with as
# many connections), one station's day, newest first, 50 a page. The first page (the page's
# statement and the capped count, as the API runs them) and a later page (keyset: the statement
# with its cursor) each, ROUNDS rounds taken in turn so that both sides meet the same load on
# the machine; p50 and p99 latency (the rounds' medians) and their ratios. Every API search is
# in the access log and its session is checked, as always.
#   bench/portal_search.sh [ROWS] [CLIENTS] [SECONDS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-$root/build}
rows=${1:-1000000}
clients=${2:-50}
seconds=${3:-10}
rounds=${4:-3}
. bench/portal_lib.sh
trap portal_cleanup EXIT
portal_need psql pgbench

portal_archive
portal_calls "$rows" 1
portal_start "threads = 4" "query_threads = 8"
portal_sessions "$clients" "$portal_work/cookies"
to=$((day + 86399))
query="from=$day&to=$to&station=desk-3&limit=50"
echo "/api/v1/calls?$query 0" >"$portal_work/first.paths"
first=$(curl -s -H "Cookie: $(head -1 "$portal_work/cookies")" "${address}api/v1/calls?$query")
next=$(echo "$first" | python3 -c 'import json,sys; print(json.load(sys.stdin)["next"])')
read -r last_start last_id <<<"$(echo "$first" | python3 -c 'import json,sys; c=json.load(sys.stdin)["calls"][-1]; print(c["start"], c["id"])')"
echo "/api/v1/calls?$query&after=$next 0" >"$portal_work/next.paths"

# The statements the API runs for those pages (recorder/archive/CallSearch.cpp), values written in.
columns="station, record_id, extract(epoch FROM start_time)::bigint, length_seconds, channel_name, caller_id, callee_id, digits, mark, memo, format, caller_name, hold, pauses, coalesce(sha256, '')"
filter="start_time >= to_timestamp($day::bigint) AND start_time <= to_timestamp($to::bigint) AND station = 'desk-3'::text"
order="ORDER BY start_time DESC, station DESC, record_id DESC"
# The first page's two statements go out together and are answered in one round trip, as the
# API sends them; each statement prepared once a connection, as the API keeps them.
cat >"$portal_work/first.sql" <<SQL
\\startpipeline
SELECT $columns FROM recordings WHERE $filter $order LIMIT 51::bigint;
SELECT count(*) FROM (SELECT FROM recordings WHERE $filter LIMIT 1001) found;
\\endpipeline
SQL
cat >"$portal_work/next.sql" <<SQL
SELECT $columns FROM recordings WHERE $filter AND (start_time, station, record_id) < (to_timestamp($last_start::bigint), 'desk-3'::text, $last_id::bigint) $order LIMIT 51::bigint;
SQL

# pgbench's per-transaction log: p50 and p99 in ms.
psql_run() {
  (cd "$portal_work" && rm -f pgbench_log.* &&
    pgbench -n -M prepared -c"$clients" -j4 -T"$seconds" -f "$1.sql" -l "$server dbname=archive" >"pgbench-$1.txt" 2>&1)
  awk '{print $3 / 1000}' "$portal_work"/pgbench_log.* | sort -g |
    awk '{a[NR] = $1} END {i = int(NR * 0.5); j = int(NR * 0.99); if (i < 1) i = 1; if (j < 1) j = 1; print a[i], a[j]}'
}
api_run() {
  local line
  line=$("$build/bench/portal_load_tool" --port "$port" --paths "$portal_work/$1.paths" \
    --cookies "$portal_work/cookies" --clients "$clients" --seconds "$seconds" --warmup 1)
  [ "$(figure "$line" failed)" = 0 ] || { echo "portal_search: failed requests: $line" >&2; exit 1; }
  echo "$(figure "$line" total_p50) $(figure "$line" total_p99)"
}

declare -A p50 p99
for r in $(seq "$rounds"); do
  for page in first next; do
    read -r a b <<<"$(psql_run "$page")"
    p50[psql-$page]+=" $a" p99[psql-$page]+=" $b"
    read -r a b <<<"$(api_run "$page")"
    p50[api-$page]+=" $a" p99[api-$page]+=" $b"
  done
done
logged=$(psql "$server dbname=archive" -Atc "SELECT count(*) FROM access_log WHERE action = 'search'")
for page in first next; do
  # shellcheck disable=SC2086
  a50=$(median ${p50[api-$page]}) a99=$(median ${p99[api-$page]}) s50=$(median ${p50[psql-$page]}) s99=$(median ${p99[psql-$page]})
  echo "search, $rows rows, $clients clients, $page page: API p50 $a50 ms, p99 $a99 ms; psql p50 $s50 ms, p99 $s99 ms; ratio p50 $(ratio "$a50" "$s50"), p99 $(ratio "$a99" "$s99") (medians of $rounds rounds)"
done
echo "searches in the access log: $logged"
