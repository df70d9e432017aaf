#!/usr/bin/env bash
# The disk-status measurement and a recycling run against what a shell does for the same work,
# side by side in one run:
#   - GetFolderSize on 100,000 files in day folders against `du -sb` on the same tree;
#   - a recycling run removing 10,000 recordings (files and rows) against a shell loop of rm
#     plus one sqlite3 DELETE per row.
#
#   cmake --build BUILD --target storage_bench station_resources
#   bench/storage_vs_shell.sh BUILD [ROUNDS]
#
# Folder size: ROUNDS (default 7) rounds of ours then du, the median wall time of each. Recycling:
# ROUNDS/3 rounds (at least 1), each on a fresh folder; the shell loop is slow, so it is timed
# once per round. Ratios are ours / shell: below 1 we are faster.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
bench=$build/bench/storage_bench
template=$build/station/DOraData.dfm
work=$build/bench-storage
files=100000
recordings=10000
[ -x "$bench" ] || { echo "build the storage_bench target first" >&2; exit 2; }
[ -f "$template" ] || { echo "build the station_resources target first" >&2; exit 2; }
mkdir -p "$work"
trap 'rm -rf "$work/recycle" "$work"/*.txt "$work"/*.list' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms_of() { local TIMEFORMAT='%3R'; { time "$@" > /dev/null 2>&1; } 2>&1 | awk '{ printf "%.1f\n", $1 * 1000 }'; }

# --- Folder size ------------------------------------------------------------------------------
tree=$work/tree
if [ ! -f "$tree/.done" ]; then
  echo "making $files files in $tree ..."
  "$bench" --tree "$tree" "$files"
  touch "$tree/.done"
fi
: > "$work/ours.txt"
: > "$work/du.txt"
for ((r = 0; r < rounds; r++)); do
  FOLDER_BENCH_DIR=$tree "$bench" --benchmark_filter='^BM_GetFolderSize' --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_GetFolderSize/ { print $3 }' >> "$work/ours.txt"
  ms_of du -sb "$tree" >> "$work/du.txt"
done
ours=$(median < "$work/ours.txt")
du_ms=$(median < "$work/du.txt")
ours_bytes=$(FOLDER_BENCH_DIR=$tree "$bench" --benchmark_filter='^BM_GetFolderSize' --benchmark_format=csv \
  --benchmark_min_time=0.01 2>/dev/null |
  awk -F, '/^name,/ { for (i = 1; i <= NF; i++) if ($i == "bytes" || $i == "\"bytes\"") c = i } /^"BM_GetFolderSize/ { printf "%.0f", $c }')
printf '%-32s %10s %10s %7s\n' "(ms, median wall)" ours shell ratio
awk -v o="$ours" -v s="$du_ms" 'BEGIN { printf "%-32s %10.1f %10.1f %7.2f\n", "folder size vs du -sb", o, s, o / s }'
echo "  (bytes counted: ours $ours_bytes; du -sb also counts the folders themselves: $(du -sb "$tree" | cut -f1))"

# --- Recycling --------------------------------------------------------------------------------
recycle_rounds=$(( rounds / 3 > 0 ? rounds / 3 : 1 ))
: > "$work/ours.txt"
: > "$work/shell.txt"
for ((r = 0; r < recycle_rounds; r++)); do
  RECYCLE_BENCH_DIR=$work/recycle RECYCLE_BENCH_TEMPLATE=$template RECYCLE_BENCH_COUNT=$recordings \
    "$bench" --benchmark_filter='^BM_RecycleRun' --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"BM_RecycleRun/ { print $3 }' >> "$work/ours.txt"
  "$bench" --prepare "$work/recycle" "$template" "$recordings"
  sqlite3 -separator ' ' "$work/recycle/DOraData.fdb" "SELECT nID, strFile FROM RecordData ORDER BY nID" > "$work/rows.list"
  shell_loop() (
    cd "$work/recycle"
    while read -r id file; do
      rm -f "$file"
      sqlite3 DOraData.fdb "DELETE FROM RecordData WHERE nID = $id;"
    done < "$work/rows.list"
  )
  ms_of shell_loop >> "$work/shell.txt"
  left=$(sqlite3 "$work/recycle/DOraData.fdb" "SELECT count(*) FROM RecordData")
  [ "$left" = 0 ] || { echo "the shell loop left $left rows" >&2; exit 1; }
done
ours=$(median < "$work/ours.txt")
shell=$(median < "$work/shell.txt")
awk -v o="$ours" -v s="$shell" -v n="$recordings" \
  'BEGIN { printf "%-32s %10.1f %10.1f %7.2f\n", "recycling " n " vs rm + sqlite3", o, s, o / s }'
