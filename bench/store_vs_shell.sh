#!/usr/bin/env bash
# The record database against the sqlite3 shell running the same SQL on the same file, side by
# side in one run, on a database of 1,000,000 recordings made from the shipped template.
#
#   cmake --build BUILD --target store_bench station_resources
#   bench/store_vs_shell.sh BUILD [PATTERN] [ROWS]
#   (PATTERN: only the operations whose name matches; ROWS: another size, for a quick run)
#
# Per operation, seven rounds of ours (Google Benchmark) then the shell (N statements in one
# run, less a run with none, so the shell's start-up and open do not count); the least CPU
# time of the rounds and the median wall time. Ratios are ours / shell: below 1 we are faster.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
only=${2:-.}
rows=${3:-1000000}
bench=$build/bench/store_bench
template=$build/station/DOraData.dfm
work=$build/bench-store
db=$work/records.fdb
. "$root/bench/lib.sh"
[ -x "$bench" ] || die "build the store_bench target first"
[ -f "$template" ] || die "build the station_resources target first"
need_tools sqlite3
mkdir -p "$work"
make_recordings_db "$template" "$db" "$rows"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
minimum() { sort -g | head -n 1; }

# shell_once SETUP STATEMENT N FILE: "real_ms cpu_ms" per statement, the shell's start-up and
# open (a run with the setup alone) taken off.
shell_once() {
  local setup=$1 statement=$2 n=$3 file=$4 i zero many
  printf '%s\n' "$setup" > "$work/zero.sql"
  { printf '%s\n' "$setup"; for ((i = 0; i < n; i++)); do printf '%s\n' "$statement"; done; } > "$work/many.sql"
  local TIMEFORMAT='%3R %3U %3S'
  zero=$( { time sqlite3 -batch "$file" < "$work/zero.sql" > /dev/null 2>&1; } 2>&1 )
  many=$( { time sqlite3 -batch "$file" < "$work/many.sql" > /dev/null 2>&1; } 2>&1 )
  awk -v z="$zero" -v m="$many" -v n="$n" 'BEGIN {
    split(z, a, " "); split(m, b, " ")
    printf "%.4f %.4f\n", (b[1] - a[1]) * 1000 / n, (b[2] + b[3] - a[2] - a[3]) * 1000 / n }'
}

# ours_once NAME: "real_ms cpu_ms" per call.
ours_once() {
  STORE_BENCH_DB=$db STORE_BENCH_INSERT_DB=$work/insert-ours.fdb "$bench" --benchmark_filter="^$1(/|\$)" \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="$1" 'index($1, "\"" name) == 1 { printf "%.4f %.4f\n", $3, $4 }'
}

day="'2021-06-01 00:00:00'"
day_end="'2021-06-01 23:59:59'"
params=".parameter set ?1 \"$day\"
.parameter set ?2 \"$day_end\""
select="SELECT * FROM RecordData WHERE strStartTime BETWEEN ?1 AND ?2"

# Warm the page cache for both sides alike.
cat "$db" > /dev/null

# compare NAME SHELL_SETUP SHELL_STATEMENT STATEMENTS_PER_SHELL_RUN [SHELL_DB]
# Seven rounds, each running ours then the shell, so both meet the same load. Other work on
# the machine only ever adds CPU time (shared caches and cores), so the least of the rounds is
# the steadiest figure for CPU; wall time is the median.
compare() {
  [[ $1 =~ $only ]] || return 0
  local round ours shell
  : > "$work/ours.txt"
  : > "$work/shell.txt"
  for round in 1 2 3 4 5 6 7; do
    ours_once "$1" >> "$work/ours.txt"
    shell_once "$2" "$3" "$4" "${5:-$db}" >> "$work/shell.txt"
  done
  awk -v n="$1" \
    -v or="$(cut -d' ' -f1 "$work/ours.txt" | median)" -v oc="$(cut -d' ' -f2 "$work/ours.txt" | minimum)" \
    -v sr="$(cut -d' ' -f1 "$work/shell.txt" | median)" -v sc="$(cut -d' ' -f2 "$work/shell.txt" | minimum)" \
    'BEGIN { printf "%-20s %9.3f %9.3f %6.2f   %9.3f %9.3f %6.2f\n", n, oc, sc, oc / sc, or, sr, or / sr }'
}

printf '%-20s %9s %9s %6s   %9s %9s %6s\n' "(ms per call)" "ours cpu" "shell" ratio "ours wall" "shell" ratio
compare BM_GetRecentRecords "" "SELECT * FROM RecordData ORDER BY nID desc LIMIT 32;" 2000
compare BM_SearchDay "$params" "$select ORDER BY nID DESC;" 200
compare BM_SearchDayMemo "$params
.parameter set ?3 \"'%customer 1%'\"" "$select AND strMemo LIKE ?3 ORDER BY nID DESC;" 300
compare BM_SearchDayMark "$params" "$select AND nMark = 1 ORDER BY nID DESC;" 300
compare BM_GetTotals "" "SELECT count(nID), sum(nTimeLength) FROM RecordData;" 30
compare BM_GetOldestRecords "" "SELECT * FROM RecordData ORDER BY nID LIMIT 100;" 1000

# Inserts, one transaction each, into fresh copies of the big database.
cp "$db" "$work/insert-ours.fdb"
cp "$db" "$work/insert-shell.fdb"
insert_params=".parameter set ?1 1
.parameter set ?2 \"''\"
.parameter set ?3 \"'ZEV100'\"
.parameter set ?4 \"'2022-09-13 10:00:00'\"
.parameter set ?5 95
.parameter set ?6 \"''\"
.parameter set ?7 \"''\"
.parameter set ?8 \"'RecData/20220913/20220913_100000.wav'\"
.parameter set ?9 0"
insert_sql="INSERT INTO RecordData (nChannel, strExt, strName, strStartTime, nTimeLength, strCallerID, strDTMF, strFile, nType) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);"
echo "inserts: wall time counts here (each waits for its commit to reach the disk)"
compare BM_InsertRecord "$insert_params" "$insert_sql" 100 "$work/insert-shell.fdb"
rm -f "$work"/insert-*.fdb "$work"/*.sql "$work"/*.txt
