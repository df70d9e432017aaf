// The record database's operations on a large database file.
// STORE_BENCH_DB names the database to read (bench/store_vs_shell.sh makes one with a million
// recordings and runs this beside the same SQL in the sqlite3 shell); STORE_BENCH_INSERT_DB a
// copy that the insert benchmark may grow.

#include "recorder/store/RecordDatabase.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<CRecordDatabase> openFromEnvironment(const char* variable)
{
    const QByteArray path = qgetenv(variable);
    auto db = std::make_unique<CRecordDatabase>();
    if (path.isEmpty() || !db->Open(QString::fromLocal8Bit(path))) {
        std::fprintf(stderr, "%s must name a record database\n", variable);
        std::exit(2);
    }
    return db;
}

CRecordDatabase& readDatabase()
{
    static const std::unique_ptr<CRecordDatabase> db = openFromEnvironment("STORE_BENCH_DB");
    return *db;
}

// One day in the middle of the generated data, as the search dialog makes it.
SEARCH_CRITERIA_TAG oneDay()
{
    SEARCH_CRITERIA_TAG c;
    c.strFrom = QStringLiteral("2021-06-01 00:00:00");
    c.strTo = QStringLiteral("2021-06-01 23:59:59");
    return c;
}

void search(benchmark::State& state, const SEARCH_CRITERIA_TAG& criteria)
{
    CRecordDatabase& db = readDatabase();
    // The main window empties its results and fills them again, so the list keeps its capacity.
    QList<CRecordData> found;
    for (auto _ : state) {
        found.clear();
        if (!db.SearchRecords(found, criteria))
            state.SkipWithError("search failed");
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["rows"] = double(found.size());
}

void BM_GetRecentRecords(benchmark::State& state)
{
    CRecordDatabase& db = readDatabase();
    QList<CRecordData> recent;
    for (auto _ : state) {
        recent.clear();
        if (!db.GetRecentRecords(recent) || recent.size() != CRecordDatabase::kRecentCount)
            state.SkipWithError("recent list failed");
        benchmark::DoNotOptimize(recent.data());
    }
}
BENCHMARK(BM_GetRecentRecords)->Unit(benchmark::kMillisecond);

void BM_SearchDay(benchmark::State& state)
{
    search(state, oneDay());
}
BENCHMARK(BM_SearchDay)->Unit(benchmark::kMillisecond);

void BM_SearchDayMemo(benchmark::State& state)
{
    SEARCH_CRITERIA_TAG c = oneDay();
    c.strMemo = QStringLiteral("customer 1");
    search(state, c);
}
BENCHMARK(BM_SearchDayMemo)->Unit(benchmark::kMillisecond);

void BM_SearchDayMark(benchmark::State& state)
{
    SEARCH_CRITERIA_TAG c = oneDay();
    c.bMark = true;
    search(state, c);
}
BENCHMARK(BM_SearchDayMark)->Unit(benchmark::kMillisecond);

void BM_GetTotals(benchmark::State& state)
{
    CRecordDatabase& db = readDatabase();
    for (auto _ : state) {
        int count = 0;
        std::int64_t total = 0;
        if (!db.GetTotals(count, total))
            state.SkipWithError("totals failed");
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GetTotals)->Unit(benchmark::kMillisecond);

void BM_GetOldestRecords(benchmark::State& state)
{
    CRecordDatabase& db = readDatabase();
    QList<DORA_RECYCLE_TAG> oldest;
    for (auto _ : state) {
        oldest.clear();
        if (!db.GetOldestRecords(oldest) || oldest.size() != CRecordDatabase::kOldestCount)
            state.SkipWithError("oldest list failed");
        benchmark::DoNotOptimize(oldest.data());
    }
}
BENCHMARK(BM_GetOldestRecords)->Unit(benchmark::kMillisecond);

// Each insert is its own transaction, as when a recording ends.
void BM_InsertRecord(benchmark::State& state)
{
    static const std::unique_ptr<CRecordDatabase> db = openFromEnvironment("STORE_BENCH_INSERT_DB");
    CRecordData r;
    r.nChannel = 1;
    r.strName = QStringLiteral("ZEV100");
    r.strStartTime = QStringLiteral("2022-09-13 10:00:00");
    r.nTimeLength = 95;
    r.strFile = QStringLiteral("RecData/20220913/20220913_100000.wav");
    for (auto _ : state) {
        int id = 0;
        if (!db->InsertRecord(r, id))
            state.SkipWithError("insert failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InsertRecord)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

BENCHMARK_MAIN();
