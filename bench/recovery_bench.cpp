// The recovery at start over many orphan recordings (what a station finds after its
// database was replaced, or after kills over months): each file is repaired, gets a row and
// its "_ID" name. RECOVERY_BENCH_FILES sets how many (default 10,000); the database is a
// copy of the template the build places in build/station (RECOVERY_BENCH_TEMPLATE overrides it).

#include "recorder/store/RecordDatabase.h"
#include "recorder/store/RecordingRecovery.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

int fileCount()
{
    const int n = qEnvironmentVariableIntValue("RECOVERY_BENCH_FILES");
    return n > 0 ? n : 10000;
}

QString templatePath()
{
    const QString fromEnvironment = qEnvironmentVariable("RECOVERY_BENCH_TEMPLATE");
    // build/bench/recovery_bench beside build/station/
    return fromEnvironment.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/../station/DOraData.dfm")
        : fromEnvironment;
}

// Headers with sizes 0, as a kill while recording leaves them, and 2 s of audio.
QByteArray orphanWave()
{
    QByteArray bytes(
        "RIFF\0\0\0\0WAVEfmt \x12\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0\0\0data\0\0\0\0", 46);
    bytes += QByteArray(64000, '\x10');
    return bytes;
}

bool makeOrphans(const QString& recordFolder, int count)
{
    const QByteArray wave = orphanWave();
    const QDateTime first = QDateTime::fromString(QStringLiteral("2024-01-01 08:00:00"), Qt::ISODate);
    for (int i = 0; i < count; ++i) {
        const QDateTime start = first.addSecs(i * 97);
        const QString day = recordFolder + u'/' + start.toString(QStringLiteral("yyyyMMdd"));
        if (!QDir().mkpath(day))
            return false;
        QFile file(day + u'/' + start.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".wav"));
        if (!file.open(QIODevice::WriteOnly) || file.write(wave) != wave.size())
            return false;
    }
    return true;
}

void BM_RecoverOrphans(benchmark::State& state)
{
    const int count = fileCount();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString database = dir.filePath(QStringLiteral("DOraData.fdb"));
        if (!dir.isValid() || !QFile::copy(templatePath(), database)
            || !QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner)
            || !makeOrphans(dir.filePath(QStringLiteral("RecData")), count)) {
            state.SkipWithError("cannot prepare the station folder");
            return;
        }
        CRecordDatabase db;
        if (!db.Open(database)) {
            state.SkipWithError("cannot open the database");
            return;
        }
        const auto recovery = RecordingRecovery::atStart(db, dir.path());
        state.ResumeTiming();

        const RecordingRecovery::Report report = recovery->run();

        state.PauseTiming();
        if (report.stored != count)
            state.SkipWithError("not every orphan was stored");
        state.ResumeTiming();
    }
    state.counters["files"] = count;
    state.counters["files/s"]
        = benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecoverOrphans)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
