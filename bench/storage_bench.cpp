// Storage recycling and the disk-status measurement on large folders.
// FOLDER_BENCH_DIR names a tree to measure (bench/storage_vs_shell.sh makes one of 100,000
// files in day folders and runs du beside it). RECYCLE_BENCH_DIR is a scratch folder and
// RECYCLE_BENCH_TEMPLATE the database template: each run there gets RECYCLE_BENCH_COUNT fresh
// recordings (files and rows) and removes them all.
//   storage_bench --prepare DIR TEMPLATE COUNT   makes such a folder and ends (for the shell side)
//   storage_bench --tree DIR COUNT               makes a tree of COUNT files, 1,000 a day folder

#include "recorder/store/FolderSize.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/RecycleWorker.h"
#include "recorder/store/StorageCounters.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kPerDay = 100;
constexpr qint64 kFileBytes = 4096;

QString environment(const char* name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty()) {
        std::fprintf(stderr, "%s must be set\n", name);
        std::exit(2);
    }
    return QString::fromLocal8Bit(value);
}

bool exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
    sqlite3_free(error);
    return ok;
}

// A program folder with count recordings of 4 KB, kPerDay to a day folder, oldest first.
bool prepare(const QString& dir, const QString& templatePath, int count)
{
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir) || !QFile::copy(templatePath, dir + QStringLiteral("/DOraData.fdb")))
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(dir + QStringLiteral("/DOraData.fdb")).constData(), &db) != SQLITE_OK)
        return false;
    bool ok = exec(db, "BEGIN");
    const QByteArray block(kFileBytes, 'x');
    for (int i = 0; ok && i < count; ++i) {
        const QString day = QStringLiteral("RecData/2026%1").arg(1000 + i / kPerDay);
        if (i % kPerDay == 0)
            QDir(dir).mkpath(day);
        const QString relative = QStringLiteral("%1/rec_ID%2.mp3").arg(day).arg(i + 1);
        QFile file(dir + u'/' + relative);
        ok = file.open(QIODevice::WriteOnly) && file.write(block) == block.size();
        ok = ok
            && exec(db,
                "INSERT INTO RecordData (nID, nChannel, strStartTime, strFile) VALUES (" + std::to_string(i + 1)
                    + ", 1, '2026-12-15 08:00:00', '" + relative.toStdString() + "')");
    }
    ok = ok && exec(db, "COMMIT") && exec(db, "UPDATE SystemConfig SET strValue = '1000000' WHERE strName = 'Delete'");
    sqlite3_close(db);
    return ok;
}

// Files of varied sizes (sparse: the sizes are what is counted), 1,000 to a day folder.
bool makeTree(const QString& dir, int count)
{
    QDir(dir).removeRecursively();
    for (int i = 0; i < count; ++i) {
        const QString day = QStringLiteral("%1/2026%2").arg(dir).arg(1000 + i / 1000);
        if (i % 1000 == 0 && !QDir().mkpath(day))
            return false;
        QFile file(QStringLiteral("%1/%2.mp3").arg(day).arg(i));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(1000 + (i * 7919) % 200000))
            return false;
    }
    return true;
}

void BM_GetFolderSize(benchmark::State& state)
{
    const QString dir = environment("FOLDER_BENCH_DIR");
    FolderSizeCount count;
    for (auto _ : state) {
        count = GetFolderSize(dir, true);
        benchmark::DoNotOptimize(count.bytes);
    }
    state.counters["files"] = double(count.files);
    state.counters["bytes"] = double(count.bytes);
}
BENCHMARK(BM_GetFolderSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecycleRun(benchmark::State& state)
{
    const QString dir = environment("RECYCLE_BENCH_DIR");
    const QString templatePath = environment("RECYCLE_BENCH_TEMPLATE");
    const int count = qEnvironmentVariableIntValue("RECYCLE_BENCH_COUNT") > 0
        ? qEnvironmentVariableIntValue("RECYCLE_BENCH_COUNT")
        : 10000;
    for (auto _ : state) {
        state.PauseTiming();
        if (!prepare(dir, templatePath, count)) {
            state.SkipWithError("cannot prepare the folder");
            break;
        }
        {
            CRecordDatabase db;
            StorageCounters counters;
            if (!db.Open(dir + QStringLiteral("/DOraData.fdb"))) {
                state.SkipWithError("cannot open the database");
                break;
            }
            RecycleWorker worker(db, counters);
            state.ResumeTiming();
            const RecycleOutcome outcome = worker.run({});
            state.PauseTiming();
            if (outcome.removed != count)
                state.SkipWithError("not everything was removed");
        }
        state.ResumeTiming();
    }
    state.counters["recordings"] = count;
}
BENCHMARK(BM_RecycleRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--prepare")
        return prepare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4])) ? 0 : 1;
    if (argc == 4 && std::string(argv[1]) == "--tree")
        return makeTree(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3])) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
