#!/usr/bin/env bash
# From the search dialog's OK to the rows shown, in the real window (offscreen), on a database of
# 1,000,000 recordings made from the shipped template; the range is one day (about 1,370 rows).
#
#   cmake --build BUILD --target search_window_bench station_resources
#   bench/search_window.sh BUILD
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench=$build/bench/search_window_bench
template=$build/station/DOraData.dfm
work=$build/bench-search
rows=1000000
[ -x "$bench" ] || { echo "build the search_window_bench target first" >&2; exit 2; }
[ -f "$template" ] || { echo "build the station_resources target first" >&2; exit 2; }
mkdir -p "$work"
cp -n "$build/station/lang.ini" "$work/" 2>/dev/null || true

# One recording every 63 s from 2020-09-13 on; every tenth carries a memo, every twentieth is marked.
if [ ! -f "$work/DOraData.fdb" ]; then
  echo "generating $rows recordings ..."
  cp "$template" "$work/new.fdb"
  sqlite3 -bail "$work/new.fdb" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
    INSERT INTO RecordData (nChannel, strExt, strName, strStartTime, nTimeLength, strCallerID, strDTMF,
                            strMemo, strFile, nType, nMark)
    SELECT 1, '', 'ZEV100', strftime('%Y-%m-%d %H:%M:%S', 1600000000 + i * 63, 'unixepoch'),
           abs(random() % 900), '', '',
           CASE WHEN i % 10 = 0 THEN 'customer ' || (abs(random()) % 1000) ELSE NULL END,
           'RecData/' || strftime('%Y%m%d/%Y%m%d_%H%M%S', 1600000000 + i * 63, 'unixepoch') || '_ID' || i || '.mp3',
           0, CASE WHEN i % 20 = 0 THEN 1 ELSE 0 END
    FROM n;"
  mv "$work/new.fdb" "$work/DOraData.fdb"
fi
cd "$work"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} SEARCH_BENCH_FOLDER=$work "$bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true
