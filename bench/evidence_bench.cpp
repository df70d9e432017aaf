// The evidence cost of one stored recording of an hour (an MP3 at 16 kbit/s: 7.2 MB), on the
// evidence worker's thread, each measured side by side with its peer in one run:
// - the digest (SHA-256 of the file) against reading the same file without hashing it;
// - the chain entry (the row read, its entry's hash, the append that also sets the row's
//   digest) against inserting the recording's row itself;
// - the manifest's signature (minisign's format, Ed25519 over BLAKE2b-512) against the digest.
//
//   build/bench/evidence_bench [--benchmark_repetitions=5]
#include "recorder/evidence/ChainEncoding.h"
#include "recorder/evidence/EvidenceWorker.h"
#include "recorder/evidence/FileDigest.h"
#include "recorder/evidence/Manifest.h"
#include "recorder/evidence/Minisign.h"
#include "recorder/evidence/StationKey.h"
#include "recorder/store/RecordDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

namespace {

constexpr qint64 kHourOfMp3 = 16000 / 8 * 3600; // bytes of an hour at 16 kbit/s

struct Folder {
    QTemporaryDir dir;
    CRecordDatabase db;
    std::optional<evidence::StationKey> key;
    QString file;

    Folder()
    {
        QFile::copy(QStringLiteral(STATION_BENCH_TEMPLATE), dir.filePath("DOraData.fdb"));
        QFile::setPermissions(dir.filePath("DOraData.fdb"), QFile::ReadOwner | QFile::WriteOwner);
        db.Open(dir.filePath("DOraData.fdb"));
        bool created = false;
        QString problem;
        key = evidence::StationKey::loadOrCreate(dir.filePath("evidence"), created, problem);
        QDir(dir.path()).mkpath("RecData");
        file = dir.filePath("RecData/hour.mp3");
        QByteArray bytes(kHourOfMp3, '\0');
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write the hour's file");
    }

    CRecordData row() const
    {
        CRecordData r;
        r.nChannel = 1;
        r.strName = QStringLiteral("ZEV100");
        r.strStartTime = QStringLiteral("2024-03-05 10:00:00");
        r.nTimeLength = 3600;
        r.strCallerID = QStringLiteral("5551234");
        r.strFile = QStringLiteral("RecData/hour.mp3");
        return r;
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

void ReadFile(benchmark::State& state)
{
    for (auto _ : state) {
        QFile file(folder().file);
        file.open(QIODevice::ReadOnly);
        QByteArray block(64 * 1024, '\0');
        qint64 total = 0;
        while (const qint64 n = file.read(block.data(), block.size()))
            total += n > 0 ? n : 0;
        benchmark::DoNotOptimize(total);
        if (total != kHourOfMp3)
            state.SkipWithError("the file was not read whole");
    }
    state.SetBytesProcessed(state.iterations() * kHourOfMp3);
}
BENCHMARK(ReadFile)->Unit(benchmark::kMillisecond);

void Digest(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(evidence::fileSha256(folder().file));
    state.SetBytesProcessed(state.iterations() * kHourOfMp3);
}
BENCHMARK(Digest)->Unit(benchmark::kMillisecond);

void InsertRow(benchmark::State& state)
{
    Folder& f = folder();
    for (auto _ : state) {
        int nID = 0;
        f.db.InsertRecord(f.row(), nID);
        benchmark::DoNotOptimize(nID);
    }
}
BENCHMARK(InsertRow)->Unit(benchmark::kMicrosecond);

// The chain entry of a recording whose digest is known: everything the worker does after it.
void ChainEntry(benchmark::State& state)
{
    Folder& f = folder();
    const QString digest = *evidence::fileSha256(f.file);
    for (auto _ : state) {
        state.PauseTiming();
        int nID = 0;
        f.db.InsertRecord(f.row(), nID);
        state.ResumeTiming();
        bool found = false;
        CRecordData row;
        f.db.GetRecord(nID, found, row);
        int head = 0;
        QString hash;
        f.db.ChainHead(head, hash);
        ChainRecord e = evidence::storedEntry(row, digest, QStringLiteral("2024-03-05T10:00:00Z"));
        e.nSeq = head + 1;
        e.strPrev = head == 0 ? evidence::zeroHash() : hash;
        e.strHash = evidence::entryHash(e);
        bool added = false;
        f.db.AppendChain(e, row.strFile, 0, added);
        if (!added)
            state.SkipWithError("the entry was not added");
    }
}
BENCHMARK(ChainEntry)->Unit(benchmark::kMicrosecond);

void SignManifest(benchmark::State& state)
{
    Folder& f = folder();
    evidence::Manifest m;
    m.station = QStringLiteral("desk1");
    m.date = QStringLiteral("2024-03-05T10:00:00Z");
    m.chain = evidence::zeroHash();
    m.entries = 100000;
    m.head = evidence::zeroHash();
    m.keyId = f.key->keyId();
    for (auto _ : state)
        benchmark::DoNotOptimize(evidence::minisign::signatureFile(*f.key, m.text(), m.trustedComment(), "bench"));
}
BENCHMARK(SignManifest)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
