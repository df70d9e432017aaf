#!/usr/bin/env bash
# The central archive's figures, on a private server of its own with PostgreSQL's default,
# durable settings (tools/pgbox, without PGBOX_FAST):
#   1. archiving COUNT one-minute MP3 recordings from a station's spool (the worker: one
#      prepared statement per recording, many to a transaction, pipelined) against psql's
#      \copy of the same rows and bytes (COPY's binary form: the fastest way in), side by
#      side in ROUNDS rounds, alternating which goes first;
#   2. the catch-up after the server was away for an hour of calls: ten desks of sixty
#      one-minute calls (some marked and noted meanwhile), every one must arrive, none twice;
#   3. searches over 1,000,000 recordings from ten stations: one day, against the server's
#      own execution time of the same statement.
#
#   cmake --build BUILD --target archive_bench station_resources
#   bench/archive.sh BUILD [COUNT] [ROUNDS] [SEARCH_ROWS]
#   (smaller figures for a quick run; ARCHIVE_BENCH_PARTS="1 3" runs only those parts)
#
# The station folder of part 1 is kept in BUILD/bench-archive for later runs of the same COUNT.
# The server is tools/pgbox's, in PGBOX_DIR (default BUILD/bench-archive/pgbox) with its socket
# named by PGBOX_PORT (default 5432), so a bench may run beside a test run's server.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
count=${2:-10000}
rounds=${3:-3}
search_rows=${4:-1000000}
bench=$build/bench/archive_bench
template=$build/station/DOraData.dfm
work=$build/bench-archive
pgbox=$root/tools/pgbox
. "$root/bench/lib.sh"
[ -x "$bench" ] || die "build the archive_bench target first"
[ -f "$template" ] || die "build the station_resources target first"
need_tools psql

export PGBOX_DIR=${PGBOX_DIR:-$work/pgbox}
export PGBOX_PORT=${PGBOX_PORT:-5432}
unset PGBOX_FAST
mkdir -p "$work"
trap '"$pgbox" stop >/dev/null 2>&1 || true; rm -rf "$work/catchup"' EXIT
"$pgbox" start >/dev/null
server="host=$PGBOX_DIR/socket port=$PGBOX_PORT user=postgres"
sql() {
  local db=$1
  shift
  psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$server dbname=$db" "$@"
}
fresh_db() { sql postgres -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1"; }
now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

parts=${ARCHIVE_BENCH_PARTS:-1 2 3}
part() { [[ " $parts " == *" $1 "* ]]; }

part 1 && {
echo "== 1. $count one-minute MP3 recordings: the worker against psql \\copy (binary), $rounds rounds"
station=$work/station
copyfile=$work/recordings.copy
if [ ! -f "$station/ready-$count" ] || [ ! -f "$copyfile" ]; then
  rm -rf "$station"
  "$bench" prepare "$station" "$template" "$count" 50 desk01 "$copyfile"
  cp "$station/DOraData.fdb" "$station/spooled.fdb"
  touch "$station/ready-$count"
fi
first=1714982400
last=$((first + count * 63))
columns="station, record_id, start_time, length_seconds, channel_name, caller_id, callee_id, digits, mark, memo, format, audio"
check="SELECT count(*) || ' rows, ' || sum(octet_length(audio)) || ' bytes, ' || md5(string_agg(md5(audio), '' ORDER BY record_id)) FROM recordings"
# Brings the page cache to the same state for both: the files and the copy are read once.
cat "$station"/RecData/*/* "$copyfile" >/dev/null

run_ours() {
  fresh_db ours
  "$bench" schema "$server dbname=ours" "$first" "$last"
  cp "$station/spooled.fdb" "$station/DOraData.fdb"
  sql postgres -c CHECKPOINT
  "$bench" upload "$station" "$server dbname=ours" desk01 | awk '{ print $2 }' >>"$work/ours.txt"
}
run_peer() {
  fresh_db peer
  "$bench" schema "$server dbname=peer" "$first" "$last"
  sql postgres -c CHECKPOINT
  local t0 t1
  t0=$(now)
  sql peer -c "\\copy recordings ($columns) FROM '$copyfile' WITH (FORMAT binary)"
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }' >>"$work/peer.txt"
}
: >"$work/ours.txt"
: >"$work/peer.txt"
for ((round = 1; round <= rounds; round++)); do
  if ((round % 2)); then run_ours; run_peer; else run_peer; run_ours; fi
  printf 'round %d: ours %s s, psql \\copy %s s\n' "$round" "$(tail -n 1 "$work/ours.txt")" "$(tail -n 1 "$work/peer.txt")"
done
ours_check=$(sql ours -c "$check")
peer_check=$(sql peer -c "$check")
echo "archive held: ours $ours_check"
echo "              peer $peer_check"
[ "$ours_check" = "$peer_check" ] || die "the two archives differ"
sql postgres -c "DROP DATABASE ours" -c "DROP DATABASE peer"
# Each round's two runs met the same load: the median of the rounds' ratios is the steadiest figure.
paste "$work/ours.txt" "$work/peer.txt" | awk '{ print $1 / $2 }' >"$work/ratios.txt"
awk -v o="$(median <"$work/ours.txt")" -v p="$(median <"$work/peer.txt")" -v n="$count" \
  -v r="$(median <"$work/ratios.txt")" 'BEGIN {
  printf "median: ours %.2f s (%.0f recordings/s), psql \\copy %.2f s; ratio of medians %.2f, median ratio of rounds %.2f\n",
    o, n / o, p, o / p, r }'

}

part 2 && {
echo "== 2. catch-up after an hour of calls on ten desks while the server was away"
fresh_db catchup
"$bench" schema "$server dbname=catchup" 1714982400 1714982400
"$pgbox" down
rm -rf "$work/catchup"
mkdir -p "$work/catchup"
"$bench" catchup "$work/catchup" "$template" "$server dbname=catchup" 10 60 "$pgbox"
sql catchup -c "SELECT 'sent more than once: ' || count(*) FILTER (WHERE times_sent > 1) FROM recordings"

}

part 3 && {
echo "== 3. searches over $search_rows recordings from ten stations"
fresh_db search
"$bench" searchdata "$server dbname=search" "$search_rows" 10
"$bench" search "$server dbname=search" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.5
day=$((1714982400 + 365 * 86400))
statement="SELECT station, record_id, extract(epoch FROM start_time)::bigint, length_seconds, channel_name, caller_id,
  callee_id, digits, mark, memo, format FROM recordings WHERE start_time >= to_timestamp($day)
  AND start_time <= to_timestamp($((day + 86399))) ORDER BY start_time DESC, station, record_id DESC LIMIT 5000"
# One session, as the client's: the first run warms its caches and is not counted.
for i in 1 2 3 4 5 6; do echo "EXPLAIN (ANALYZE, TIMING OFF) $statement;"; done |
  sql search | awk '/Execution Time/ { if (++n > 1) print $3 }' | median |
  awk '{ printf "the server alone, one day of every station (median of 5): %.2f ms\n", $1 }'
}
exit 0
