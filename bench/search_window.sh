#!/usr/bin/env bash
# From the search dialog's OK to the rows shown, in the real window (offscreen), on a database of
# 1,000,000 recordings made from the shipped template; the range is one day (about 1,370 rows).
#
#   cmake --build BUILD --target search_window_bench station_resources
#   bench/search_window.sh BUILD [ROWS]    (ROWS: another size than a million, for a quick run)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
rows=${2:-1000000}
bench=$build/bench/search_window_bench
template=$build/station/DOraData.dfm
work=$build/bench-search
. "$root/bench/lib.sh"
[ -x "$bench" ] || die "build the search_window_bench target first"
[ -f "$template" ] || die "build the station_resources target first"
need_tools sqlite3
mkdir -p "$work"
cp -n "$build/station/lang.ini" "$work/" 2>/dev/null || true
make_recordings_db "$template" "$work/DOraData.fdb" "$rows"
cd "$work"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} SEARCH_BENCH_FOLDER=$work "$bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
