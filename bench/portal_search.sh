#!/usr/bin/env bash
# Search through the portal's API against psql's own client running the same statement, side by
# side in one run: ROWS archived calls of 10 stations over one day, CLIENTS concurrent clients
# (wrk for the portal, pgbench for the database), p50 and p99 latency and their ratios.
#   bench/portal_search.sh [ROWS] [CLIENTS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
clients=${2:-50}
seconds=${3:-10}
build=${BUILD_DIR:-$PWD/build}
export PGBOX_DIR=$build/pgbox-bench-portal
work=$build/bench-portal
mkdir -p "$work"
portal_pid=
trap '[ -z "$portal_pid" ] || kill $portal_pid 2>/dev/null; tools/pgbox stop >/dev/null 2>&1 || true' EXIT
tools/pgbox start >/dev/null
server="host=$PGBOX_DIR/socket port=5432 user=postgres"
password=bench-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')
rm -f "$work/portal.conf"
"$build/portal/zev100rs-portal" --setup --admin-connection "$server dbname=postgres" \
  --portal-connection "$server dbname=archive user=zev100rs-portal" --config "$work/portal.conf" <<<"$password" >/dev/null
day=$(( $(date +%s) / 86400 * 86400 - 86400 ))
psql "$server dbname=archive" -q <<SQL
SELECT archive_add_month(to_timestamp($day));
SELECT archive_add_month(to_timestamp($day + 86399));
INSERT INTO recordings (station, record_id, start_time, length_seconds, caller_id, format, audio)
SELECT 'desk-' || (i % 10), i, to_timestamp($day + (i::bigint * 86399 / $rows)), 30 + i % 300,
       '+1 555-' || lpad((i::bigint * 7919 % 1000000)::text, 6, '0'), 'mp3', '\x00'::bytea
FROM generate_series(1, $rows) AS i;
ANALYZE recordings;
SQL
sed -i 's/^port = .*/port = 0/' "$work/portal.conf"
echo "web_root = $build/portal/web" >>"$work/portal.conf"
echo "query_threads = 8" >>"$work/portal.conf"
"$build/portal/zev100rs-portal" --config "$work/portal.conf" >"$work/portal.log" 2>&1 &
portal_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/portal.log" && break; sleep 0.1; done
address=$(sed -n 's/.*listening on \(http[^ ]*\)/\1/p' "$work/portal.log")
cookie=$(curl -s -D - -o /dev/null -H 'Content-Type: application/json' \
  -d "{\"name\":\"admin\",\"password\":\"$password\"}" "${address}api/v1/session" | sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p')
query="from=$day&to=$((day + 86399))&station=desk-3&limit=50"
# The statement the API runs for that page, as psql's benchmark client runs it.
cat >"$work/search.sql" <<SQL
SELECT station, record_id, extract(epoch FROM start_time)::bigint, length_seconds, channel_name, caller_id, callee_id, digits, mark, memo, format, caller_name, hold, pauses, coalesce(sha256, '') FROM recordings WHERE start_time >= to_timestamp($day) AND start_time <= to_timestamp($((day + 86399))) AND station = 'desk-3' ORDER BY start_time DESC, station DESC, record_id DESC LIMIT 51;
SQL
# Page 1 of the API also counts the whole result and logs the search: a page after it does not
# count; both are measured.
wrk -t4 -c"$clients" -d"${seconds}s" --latency -H "Cookie: $cookie" "${address}api/v1/calls?$query" >"$work/wrk-first.txt"
next=$(curl -s -H "Cookie: $cookie" "${address}api/v1/calls?$query" | python3 -c 'import json,sys; print(json.load(sys.stdin)["next"])')
wrk -t4 -c"$clients" -d"${seconds}s" --latency -H "Cookie: $cookie" "${address}api/v1/calls?$query&after=$next" >"$work/wrk-next.txt"
(cd "$work" && rm -f pgbench_log.* && pgbench -n -c"$clients" -j4 -T"$seconds" -f search.sql -l "host=$PGBOX_DIR/socket port=5432 user=postgres dbname=archive" >pgbench.txt)
percentile() { sort -n | awk -v p="$1" '{a[NR]=$1} END {i=int(NR*p/100); if (i<1) i=1; print a[i]}'; }
pg50=$(cat "$work"/pgbench_log.* | awk '{print $3/1000}' | percentile 50)
pg99=$(cat "$work"/pgbench_log.* | awk '{print $3/1000}' | percentile 99)
ms() { awk -v k="$1" '$1 == k {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; print v}' "$2"; }
for kind in first next; do
  p50=$(ms 50% "$work/wrk-$kind.txt"); p99=$(ms 99% "$work/wrk-$kind.txt")
  echo "search, $rows rows, $clients clients, API page ($kind): p50 ${p50} ms, p99 ${p99} ms; psql statement: p50 ${pg50} ms, p99 ${pg99} ms; ratio p50 $(awk -v a="$p50" -v b="$pg50" 'BEGIN{printf "%.2f", a/b}'), p99 $(awk -v a="$p99" -v b="$pg99" 'BEGIN{printf "%.2f", a/b}')"
done
