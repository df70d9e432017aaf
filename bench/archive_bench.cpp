// The central archive's figures; bench/archive.sh drives it against a private server.
//
//   archive_bench prepare DIR TEMPLATE COUNT DISTINCT STATION COPYFILE
//       a station folder DIR (database from TEMPLATE) holding COUNT one-minute MP3 recordings,
//       made by the station's own converter (LAME) from DISTINCT generated calls, and COPYFILE:
//       the same rows and bytes as the archive receives them, in COPY's binary form
//   archive_bench schema CONNECTION FROM TO
//       the archive's tables and the month partitions from FROM to TO (seconds since 1970)
//   archive_bench upload DIR CONNECTION STATION
//       runs the archive worker on DIR's spool until it is empty; prints seconds and totals
//   archive_bench catchup DIR TEMPLATE CONNECTION STATIONS CALLS PGBOX
//       STATIONS station folders, each with CALLS recordings and a worker, made while the server
//       is away; then "PGBOX up" brings it back: prints how long until everything arrived, and
//       what the server holds
//   archive_bench searchdata CONNECTION ROWS STATIONS
//       ROWS recordings from STATIONS stations over two years, made on the server
//   archive_bench search CONNECTION [benchmark flags]
//       Google Benchmark: searches of one day over that data

#include "recorder/archive/ArchiveClient.h"
#include "recorder/archive/ArchiveWorker.h"
#include "recorder/recording/Mp3Conversion.h"
#include "recorder/store/RecordDatabase.h"
#include "tests/support/WaveBytes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace archive;

namespace {

// Builds synthetic station recordings, moves them into the archive by different routes and times
// those transfers and the searches. Each run of the program does one command picked in main, so
// the commands hand work to each other only through the station folder, the copy file and the
// server. Generated samples become MP3 bytes, which makeStation stores as files and rows; from
// there either writeCopy or an ArchiveWorker reads the spool. The search benchmarks share one
// connection, whose address must be in g_connection before the first of them runs. A failed check
// ends the process with status 1 through std::exit, so destructors of local objects do not run.
[[noreturn]] void die(const QString& text)
{
    std::fprintf(stderr, "archive_bench: %s\n", qUtf8Printable(text));
    std::exit(1);
}

// 2024-05-06 08:00:00 UTC, a Monday.
constexpr std::int64_t kFirstCall = 1714982400;

// One minute of a generated call: two voices taking turns (tones with vibrato and noise),
// pauses, line hiss. Each seed sounds different, so the MP3s differ.
QByteArray callSamples(int seed)
{
    constexpr int kRate = 16000;
    constexpr int kSamples = kRate * 60;
    // The multiplication wraps modulo 2^32 and spreads neighbouring seeds far apart: seed 0 starts
    // the generator at 1, seed 1 at 2654435762. The same seed gives the same call again.
    std::mt19937 random(std::uint32_t(seed) * 2654435761u + 1);
    std::normal_distribution<double> hiss(0.0, 60.0);
    std::uniform_real_distribution<double> pitch(110.0, 260.0);
    QByteArray bytes(kSamples * 2, '\0');
    double f = pitch(random);
    double phase = 0;
    for (int i = 0; i < kSamples; ++i) {
        // Turns last three seconds, so the minute has 20 of them, numbered 0 to 19; a new base
        // pitch is drawn at the first sample of each.
        const int turn = i / (kRate * 3);
        if (i % (kRate * 3) == 0)
            f = pitch(random);
        // One turn in four is a pause in which only the hiss remains. Seed 0 pauses in turns 3, 7,
        // 11, 15 and 19; seed 1 starts one turn earlier, at turn 2.
        const bool speaking = (turn + seed) % 4 != 3;
        // The phase is summed sample by sample instead of being computed from i, so a change of
        // pitch or the 5 Hz vibrato bends the tone without a jump, which would be heard as a
        // click.
        phase += 2 * M_PI * f * (1 + 0.03 * std::sin(2 * M_PI * 5 * i / kRate)) / kRate;
        double v = hiss(random);
        if (speaking)
            v += 5000 * std::sin(phase) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * i / kRate)) + 1500 * std::sin(3 * phase);
        // The tones peak at 5000 + 1500 = 6500, far inside the range; the clamp keeps a rare
        // extreme noise value from overflowing the cast to 16 bits.
        qToLittleEndian<std::int16_t>(std::int16_t(std::clamp(v, -32768.0, 32767.0)), bytes.data() + 2 * i);
    }
    return bytes;
}

// Takes the call through two temporary files in dir, since the converter works on paths, and
// returns the MP3's bytes. The folder must exist already. Both files are deleted again, so only
// the returned bytes remain.
QByteArray makeMp3(const QString& dir, int seed)
{
    const QByteArray pcm = callSamples(seed);
    const QString wav = dir + QStringLiteral("/call%1.wav").arg(seed);
    const QString mp3 = dir + QStringLiteral("/call%1.mp3").arg(seed);
    QFile out(wav);
    // The Station form of the header is 46 bytes long, so a whole file is 46 + 1920000 bytes for a
    // minute of 16 kHz mono; a shorter write counts as a failure.
    if (!out.open(QIODevice::WriteOnly)
        || out.write(
               testsupport::waveHeader(16000, 1, std::uint32_t(pcm.size()), testsupport::WaveHeaderForm::Station) + pcm)
            != 46 + pcm.size())
        die(QStringLiteral("cannot write %1").arg(wav));
    // Closing flushes what QFile still buffers; the converter opens the file by its path and would
    // otherwise read a truncated call.
    out.close();
    Mp3ConversionParams params;
    params.wavePath = wav.toStdString();
    params.mp3Path = mp3.toStdString();
    params.notify = [](Mp3Notification, int, QObject*) {};
    if (ConvertWaveToMp3(params) != kMp3Success)
        die(QStringLiteral("cannot convert %1").arg(wav));
    QFile::remove(wav);
    QFile in(mp3);
    if (!in.open(QIODevice::ReadOnly))
        die(QStringLiteral("cannot read %1").arg(mp3));
    const QByteArray bytes = in.readAll();
    in.close();
    QFile::remove(mp3);
    return bytes;
}

// The caller owns the database. Anything that is handed a reference to it, such as an
// ArchiveWorker, has to be destroyed first.
std::unique_ptr<CRecordDatabase> openStation(const QString& dir)
{
    auto db = std::make_unique<CRecordDatabase>();
    if (!db->Open(dir + QStringLiteral("/DOraData.fdb")))
        die(QStringLiteral("cannot open the station database in %1").arg(dir));
    return db;
}

// A station folder with count recordings made of the distinct MP3s, as the station stores them.
void makeStation(
    const QString& dir, const QString& templatePath, int count, const std::vector<QByteArray>& mp3s, int firstSeed)
{
    QDir().mkpath(dir + QStringLiteral("/RecData/20240506"));
    // QFile::copy refuses to overwrite, so a database left by an earlier run has to go before the
    // template can take its place.
    QFile::remove(dir + QStringLiteral("/DOraData.fdb"));
    if (!QFile::copy(templatePath, dir + QStringLiteral("/DOraData.fdb")))
        die(QStringLiteral("cannot copy the template %1").arg(templatePath));
    const auto db = openStation(dir);
    // Rows go in by batches of at most kRowsPerStatement, the last one holding the remainder. The
    // files of a batch are written before its rows are inserted, so a row never names a file that
    // is not there yet.
    for (int first = 0; first < count; first += int(CRecordDatabase::kRowsPerStatement)) {
        QList<CRecordData> rows;
        for (int i = first; i < std::min(count, first + int(CRecordDatabase::kRowsPerStatement)); ++i) {
            // firstSeed shifts the sequence, so stations given successive ranges get different
            // callers and go on through the MP3s where the previous station stopped. With
            // firstSeed 30 and 20 MP3s, the first recording uses number 10.
            const int n = firstSeed + i;
            CRecordData r;
            r.nChannel = 1;
            r.strName = QStringLiteral("ZEV100");
            // Calls start 63 seconds apart, leaving three seconds after each minute. The text is
            // in local time, which writeCopy turns back into seconds with startTimeFromLocal.
            r.strStartTime = QDateTime::fromSecsSinceEpoch(kFirstCall + std::int64_t(i) * 63)
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            r.nTimeLength = 60;
            // The part after 030 always has seven digits, as the remainder is added to 1000000: n
            // = 2 gives 15838 and so 0301015838.
            r.strCallerID = QStringLiteral("030%1").arg(1000000 + (n * 7919) % 9000000);
            r.strFile = QStringLiteral("RecData/20240506/call_%1.mp3").arg(i);
            QFile f(dir + u'/' + r.strFile);
            const QByteArray& bytes = mp3s[std::size_t(n) % mp3s.size()];
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                die(QStringLiteral("cannot write %1").arg(f.fileName()));
            rows.append(r);
        }
        QList<int> ids;
        if (!db->insertRecords(rows, ids))
            die(QStringLiteral("cannot insert the rows"));
    }
}

// COPY's binary form: the signature, then per row its fields, each with its length.
class CopyWriter {
public:
    explicit CopyWriter(const QString& path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write %1").arg(path));
        // The length is passed explicitly because the signature ends in a zero byte that belongs
        // to it. The two zero words after it are the flags and the length of the header extension,
        // here none.
        put(QByteArray("PGCOPY\n\377\r\n\0", 11));
        be32(0);
        be32(0);
    }
    ~CopyWriter()
    {
        // A field count of -1 marks the end of the data. It and the bytes still buffered are
        // written only here, so the file is complete only once the writer has been destroyed.
        be16(-1);
        m_file.write(m_buffer);
    }
    // Starts a row; exactly this many field calls must follow, because the reader finds the next
    // row only by counting fields.
    void row(int fields) { be16(std::int16_t(fields)); }
    // An empty or null string becomes a field of length 0, which COPY reads as empty text; NULL
    // would need the length -1.
    void text(const QString& s) { bytes(s.toUtf8()); }
    void bytes(const QByteArray& b)
    {
        be32(std::int32_t(b.size()));
        put(b);
    }
    void int64(std::int64_t v)
    {
        be32(8);
        char b[8];
        qToBigEndian(v, b);
        put(QByteArray(b, 8));
    }
    void int32(std::int32_t v)
    {
        be32(4);
        be32(v);
    }
    void boolean(bool v)
    {
        be32(1);
        put(QByteArray(1, v ? '\1' : '\0'));
    }
    // Microseconds since 2000-01-01 00:00 UTC.
    void timestamp(std::int64_t secondsSince1970) { int64((secondsSince1970 - 946684800) * 1000000); }

private:
    void be32(std::int32_t v)
    {
        char b[4];
        qToBigEndian(v, b);
        put(QByteArray(b, 4));
    }
    void be16(std::int16_t v)
    {
        char b[2];
        qToBigEndian(v, b);
        put(QByteArray(b, 2));
    }
    void put(const QByteArray& b)
    {
        m_buffer += b;
        // Bytes collect until they pass 8 MiB and then go out in one write, so the many four-byte
        // lengths do not each cost a file write. One large audio field may take the buffer well
        // past that mark.
        if (m_buffer.size() > (8 << 20)) {
            if (m_file.write(m_buffer) != m_buffer.size())
                die(QStringLiteral("cannot write %1").arg(m_file.fileName()));
            m_buffer.clear();
        }
    }
    QFile m_file;
    QByteArray m_buffer;
};

// The spool's recordings exactly as the worker sends them, for the peer.
void writeCopy(CRecordDatabase& db, const QString& station, const QString& path)
{
    CopyWriter copy(path);
    int after = 0;
    for (;;) {
        QList<ArchiveSpoolEntry> entries;
        if (!db.ReadArchiveSpool(after, 1000, entries))
            die(QStringLiteral("cannot read the spool"));
        if (entries.isEmpty())
            break;
        // The last sequence number is where the next page of up to 1000 entries begins, so the
        // spool is read through without being emptied; an empty page ends the loop.
        after = entries.last().nSeq;
        for (const ArchiveSpoolEntry& e : entries) {
            const CRecordData& r = e.record;
            std::int64_t start = 0;
            startTimeFromLocal(r.strStartTime, start);
            QFile f(r.strFile);
            if (!f.open(QIODevice::ReadOnly))
                die(QStringLiteral("cannot read %1").arg(r.strFile));
            // The twelve fields below follow the column order that searchData's INSERT also uses,
            // from station to audio. The binary form carries no column names, so moving, adding or
            // dropping a field means changing this count and the column list of the COPY together.
            copy.row(12);
            copy.text(station);
            copy.int64(r.nID);
            copy.timestamp(start);
            copy.int32(r.nTimeLength);
            copy.text(r.strName);
            copy.text(r.strCallerID);
            copy.text(r.strCalleeID);
            copy.text(r.strDTMF);
            copy.boolean(r.bMark);
            copy.text(r.strMemo);
            copy.text(QStringLiteral("mp3"));
            copy.bytes(f.readAll());
        }
    }
}

int prepare(const QStringList& a)
{
    if (a.size() != 6)
        die(QStringLiteral("prepare DIR TEMPLATE COUNT DISTINCT STATION COPYFILE"));
    const QString dir = a[0];
    // makeMp3 puts its temporary files straight into this folder, before makeStation would create
    // it.
    QDir().mkpath(dir);
    std::vector<QByteArray> mp3s;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < a[3].toInt(); ++i)
        mp3s.push_back(makeMp3(dir, i));
    std::int64_t bytes = 0;
    for (const QByteArray& m : mp3s)
        bytes += m.size();
    std::printf("made %zu one-minute MP3s, %lld bytes each on average, in %.1f s\n", mp3s.size(),
        static_cast<long long>(bytes / std::int64_t(mp3s.size())), timer.elapsed() / 1000.0);
    makeStation(dir, a[1], a[2].toInt(), mp3s, 0);
    // makeStation's own database object is gone when it returns, so the spool is read through a
    // fresh one.
    const auto db = openStation(dir);
    writeCopy(*db, a[4], a[5]);
    int waiting = 0;
    db->CountArchiveWaiting(waiting);
    std::printf("station with %d recordings waiting, copy file %s\n", waiting, qUtf8Printable(a[5]));
    return 0;
}

int schema(const QStringList& a)
{
    if (a.size() != 3)
        die(QStringLiteral("schema CONNECTION FROM TO"));
    PgConnection db;
    if (!db.open(a[0]))
        die(db.lastError().text);
    QString problem;
    if (!ensureSchema(db, problem))
        die(problem);
    // Steps of 28 days, the shortest month, cannot jump over a month, though they may hit one
    // twice: from 1 January they land on 1 January, 29 January and 26 February. Running 31 days
    // past TO puts the last step at least three days after it, so TO's own month is always
    // covered.
    for (std::int64_t t = a[1].toLongLong(); t <= a[2].toLongLong() + 31 * 86400; t += 28 * 86400)
        if (!db.run("SELECT archive_add_month(to_timestamp($1::bigint))", { PgValue::number(t) }))
            die(db.lastError().text);
    return 0;
}

// Both upload and catchup take their settings here, so their times rest on the same pauses.
ArchiveWorkerSettings benchSettings(const QString& connection, const QString& station)
{
    ArchiveWorkerSettings s;
    s.connection = connection;
    s.station = station;
    // Back within a second of the server's return (the product's pauses grow to a minute).
    s.retryBase = std::chrono::milliseconds(100);
    s.retryLimit = std::chrono::milliseconds(1000);
    s.pollPeriod = std::chrono::milliseconds(100);
    return s;
}

// Runs the event loop until every worker's spool is empty.
void drain(const std::vector<std::unique_ptr<ArchiveWorker>>& workers)
{
    for (;;) {
        // The 20 ms is an upper bound, not a wait: with no events pending the call returns at
        // once. The short sleep below keeps the loop from spinning and adds only about 2 ms to the
        // measured time. There is no time limit; the loop ends only when all spools are empty.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        bool empty = true;
        for (const auto& w : workers)
            empty = empty && w->waiting() == 0;
        if (empty)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int upload(const QStringList& a)
{
    if (a.size() != 3)
        die(QStringLiteral("upload DIR CONNECTION STATION"));
    const auto db = openStation(a[0]);
    // Declared after the database, so the worker is destroyed before the database it was given.
    std::vector<std::unique_ptr<ArchiveWorker>> workers;
    workers.push_back(std::make_unique<ArchiveWorker>(*db, benchSettings(a[1], a[2])));
    QElapsedTimer timer;
    // The clock starts before the worker does, so connecting is part of the figure; it is read
    // before stop(), so shutting down is not.
    timer.start();
    workers.front()->start();
    drain(workers);
    const double seconds = timer.nsecsElapsed() / 1e9;
    workers.front()->stop();
    const ArchiveTotals t = workers.front()->totals();
    std::printf("seconds %.3f inserted %lld replaced %lld\n", seconds, static_cast<long long>(t.inserted),
        static_cast<long long>(t.replaced));
    return 0;
}

int catchup(const QStringList& a)
{
    if (a.size() != 6)
        die(QStringLiteral("catchup DIR TEMPLATE CONNECTION STATIONS CALLS PGBOX"));
    const int stations = a[3].toInt();
    const int calls = a[4].toInt();
    std::vector<QByteArray> mp3s;
    // Twenty distinct calls serve all stations, with seeds from 1000 up, away from the low seeds
    // that prepare uses. DIR must exist already, as the temporary files are written directly into
    // it.
    for (int i = 0; i < 20; ++i)
        mp3s.push_back(makeMp3(a[0], 1000 + i));
    std::vector<std::unique_ptr<CRecordDatabase>> dbs;
    std::vector<std::unique_ptr<ArchiveWorker>> workers;
    std::int64_t bytes = 0;
    for (int s = 0; s < stations; ++s) {
        const QString dir = a[0] + QStringLiteral("/desk%1").arg(s + 1);
        makeStation(dir, a[1], calls, mp3s, s * calls);
        dbs.push_back(openStation(dir));
        // The operator marks and notes some calls meanwhile.
        for (int id = 1; id <= calls; id += 7) {
            // Every seventh call from 1 on is marked and noted, which relies on a fresh station
            // database numbering its rows from 1. With 10 calls these are 1 and 8, and (10 + 6) /
            // 7 = 2 is the expected count printed at the end.
            dbs.back()->UpdateMark(id, 1);
            dbs.back()->UpdateMemo(id, QStringLiteral("call back %1").arg(id));
        }
        // Picks the MP3s by the same index as makeStation, firstSeed + i with firstSeed = s *
        // calls, so the sum equals the bytes on disk and can be held against the server's. Both
        // places must change together.
        for (int i = 0; i < calls; ++i)
            bytes += mp3s[std::size_t(s * calls + i) % mp3s.size()].size();
        // The vector holds pointers, so a database stays at its address while more stations are
        // added. The station name is padded to two digits, desk01, while its folder is plain
        // desk1.
        workers.push_back(std::make_unique<ArchiveWorker>(
            *dbs.back(), benchSettings(a[2], QStringLiteral("desk%1").arg(s + 1, 2, 10, QLatin1Char('0')))));
    }
    for (const auto& w : workers)
        w->start();
    // Every worker has met the absent server.
    QElapsedTimer away;
    away.start();
    while (away.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A worker that is connected here would already be sending, and the run would not measure a
    // catch-up at all.
    for (const auto& w : workers)
        if (w->connected())
            die(QStringLiteral("the server is not away"));
    QProcess pgbox;
    pgbox.start(a[5], { QStringLiteral("up") });
    // Waits up to two minutes, and the event loop stands still meanwhile. The clock below starts
    // only after the command has ended, so its own running time is left out.
    if (!pgbox.waitForFinished(120000) || pgbox.exitCode() != 0)
        die(QStringLiteral("pgbox up failed: %1").arg(QString::fromUtf8(pgbox.readAllStandardError())));
    QElapsedTimer timer;
    timer.start();
    drain(workers);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ArchiveTotals sum;
    for (const auto& w : workers) {
        // Each worker is stopped before its totals are read, so the numbers added up no longer
        // change.
        w->stop();
        const ArchiveTotals t = w->totals();
        sum.inserted += t.inserted;
        sum.replaced += t.replaced;
        sum.detailsUpdated += t.detailsUpdated;
    }
    PgConnection check;
    if (!check.open(a[2]))
        die(check.lastError().text);
    // Record numbers repeat from station to station, so a recording is identified by the pair. A
    // count above the distinct count would mean that something arrived twice.
    const auto held = check.exec("SELECT count(*), count(DISTINCT (station, record_id)), sum(octet_length(audio)), "
                                 "count(*) FILTER (WHERE mark AND memo LIKE 'call back %') FROM recordings");
    if (!held)
        die(check.lastError().text);
    // Only prints the sent and the held figures side by side; the comparison is left to whoever
    // reads the line.
    std::printf("recordings %d bytes %lld catch-up seconds %.3f inserted %lld replaced %lld details %lld | server "
                "holds %lld rows, %lld distinct, %lld bytes, %lld marked with memo (expected %d)\n",
        stations * calls, static_cast<long long>(bytes), seconds, static_cast<long long>(sum.inserted),
        static_cast<long long>(sum.replaced), static_cast<long long>(sum.detailsUpdated),
        static_cast<long long>(held->number(0, 0)), static_cast<long long>(held->number(0, 1)),
        static_cast<long long>(held->number(0, 2)), static_cast<long long>(held->number(0, 3)),
        stations * ((calls + 6) / 7));
    return 0;
}

int searchData(const QStringList& a)
{
    if (a.size() != 3)
        die(QStringLiteral("searchdata CONNECTION ROWS STATIONS"));
    PgConnection db;
    if (!db.open(a[0]))
        die(db.lastError().text);
    QString problem;
    if (!ensureSchema(db, problem))
        die(problem);
    const std::int64_t span = 730 * 86400;
    // Same 28-day steps as in schema, here over the whole range of the generated start times, so
    // each row finds its month partition.
    for (std::int64_t t = kFirstCall; t <= kFirstCall + span + 31 * 86400; t += 28 * 86400)
        if (!db.run("SELECT archive_add_month(to_timestamp($1::bigint))", { PgValue::number(t) }))
            die(db.lastError().text);
    // Spread evenly over two years; every tenth with a memo, every twentieth marked; numbers of
    // ten digits; a little audio (a real one lives out of line, so rows look the same).
    const PgValues values { PgValue::number(a[1].toLongLong()), PgValue::number(a[2].toLongLong()),
        PgValue::number(kFirstCall), PgValue::number(span) };
    QElapsedTimer timer;
    timer.start();
    // Row i goes to station i % STATIONS + 1 with record number i / STATIONS + 1, which makes each
    // pair unique: with 20 stations, row 45 is record 3 of desk06. The start time multiplies
    // before it divides, so integer division does not flatten it: with 1000000 rows, row 1000
    // starts 63072 seconds in.
    if (!db.run("INSERT INTO recordings (station, record_id, start_time, length_seconds, channel_name, caller_id, "
                "callee_id, digits, mark, memo, format, audio) "
                "SELECT 'desk' || lpad((i % $2::bigint + 1)::text, 2, '0'), i / $2::bigint + 1, "
                "to_timestamp($3::bigint + i * $4::bigint / $1::bigint), 30 + i % 600, 'ZEV100', "
                "'0' || (3000000000 + (i * 7919) % 999999999)::text, "
                "CASE WHEN i % 3 = 0 THEN (5550000 + i % 10000)::text ELSE '' END, "
                "CASE WHEN i % 5 = 0 THEN (i % 1000)::text || '#' ELSE '' END, i % 20 = 0, "
                "CASE WHEN i % 10 = 0 THEN 'customer ' || (i % 5000)::text ELSE '' END, 'mp3', "
                "'\\x49443303000000000000fffb1464'::bytea FROM generate_series(0, $1::bigint - 1) AS i",
            values))
        die(db.lastError().text);
    // Gives the planner statistics and settles the freshly loaded pages now, so the searches do
    // not depend on when autovacuum gets there. VACUUM cannot run inside a transaction block,
    // hence a statement of its own.
    db.run("VACUUM ANALYZE recordings");
    std::printf("made %s rows in %.1f s\n", qUtf8Printable(a[1]), timer.elapsed() / 1000.0);
    return 0;
}

// Benchmark functions receive only their State, so the connection string reaches them through this
// global.
QString g_connection;

ArchiveClient& searchClient()
{
    // Opened at the first use and kept for the whole process, because the library may call a
    // benchmark function several times while it settles on an iteration count.
    static ArchiveClient client;
    if (!client.isOpen() && !client.open(g_connection, ArchiveClient::Purpose::Search))
        die(client.lastError().text);
    return client;
}

// A day in the middle of the two years, as the dialog asks for it.
SearchCriteria oneDay()
{
    SearchCriteria c;
    c.from = kFirstCall + 365 * 86400;
    // The bounds are 86399 seconds apart, so the range ends on the day's last second and leaves
    // out the first second of the next day.
    c.to = c.from + 86399;
    // The rows are spread evenly over 730 days, so a day holds ROWS / 730 of them: 1460000 rows
    // give 2000 a day, well below this limit, while 3650000 would reach it.
    c.limit = 5000;
    return c;
}

void search(benchmark::State& state, const SearchCriteria& criteria)
{
    // Fetched before the timed loop, so opening the connection is not part of the first iteration.
    ArchiveClient& client = searchClient();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto found = client.search(criteria);
        if (!found) {
            state.SkipWithError(qUtf8Printable(client.lastError().text));
            // SkipWithError does not leave the loop by itself.
            break;
        }
        rows = std::size_t(found->size());
        benchmark::DoNotOptimize(found->constData());
    }
    // Reports how many rows the last search found, so a time can be judged by the amount of data
    // behind it; a search that matches nothing shows 0.
    state.counters["rows"] = double(rows);
}

void BM_ArchiveSearchDay(benchmark::State& state)
{
    search(state, oneDay());
}
BENCHMARK(BM_ArchiveSearchDay)->Unit(benchmark::kMillisecond);

void BM_ArchiveSearchDayStation(benchmark::State& state)
{
    SearchCriteria c = oneDay();
    // This station exists only if searchdata was run with at least seven stations.
    c.station = QStringLiteral("desk07");
    search(state, c);
}
BENCHMARK(BM_ArchiveSearchDayStation)->Unit(benchmark::kMillisecond);

void BM_ArchiveSearchDayNumber(benchmark::State& state)
{
    SearchCriteria c = oneDay();
    // In the generated data every third row has a callee from 5550000 to 5559999, so this short
    // number occurs in a large share of the day.
    c.number = QStringLiteral("555");
    search(state, c);
}
BENCHMARK(BM_ArchiveSearchDayNumber)->Unit(benchmark::kMillisecond);

void BM_ArchiveSearchDayMemo(benchmark::State& state)
{
    SearchCriteria c = oneDay();
    // The generated memos are in lower case, so the capitals make the search depend on ignoring
    // case. Memos sit on every tenth row and their numbers are multiples of ten, so those starting
    // this way are customer 120 and 1200 to 1290.
    c.memo = QStringLiteral("CUSTOMER 12");
    search(state, c);
}
BENCHMARK(BM_ArchiveSearchDayMemo)->Unit(benchmark::kMillisecond);

void BM_ArchiveSearchDayMarked(benchmark::State& state)
{
    SearchCriteria c = oneDay();
    // Every twentieth generated row is marked, so a day of 2000 rows has about 100 of them.
    c.markedOnly = true;
    search(state, c);
}
BENCHMARK(BM_ArchiveSearchDayMarked)->Unit(benchmark::kMillisecond);

// Beyond the one day: a number over the whole two years, where the trigram index carries it.
void BM_ArchiveSearchTwoYearsNumber(benchmark::State& state)
{
    SearchCriteria c = oneDay();
    c.from = kFirstCall;
    // 800 days reach past the 730 that the data covers, so no row is cut off at the end.
    c.to = kFirstCall + 800 * 86400;
    // Generated callers are a 0 followed by 3000000000 plus a remainder; a remainder from
    // 123456000 to 123456999 gives a number that contains these digits, so few rows match out of
    // the whole table.
    c.number = QStringLiteral("3123456");
    search(state, c);
}
BENCHMARK(BM_ArchiveSearchTwoYearsNumber)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must exist before any command runs: drain and catchup process its events, and the arguments
    // are read from it.
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        die(QStringLiteral("prepare | schema | upload | catchup | searchdata | search"));
    const QString command = args.takeFirst();
    if (command == QStringLiteral("prepare"))
        return prepare(args);
    if (command == QStringLiteral("schema"))
        return schema(args);
    if (command == QStringLiteral("upload"))
        return upload(args);
    if (command == QStringLiteral("catchup"))
        return catchup(args);
    if (command == QStringLiteral("searchdata"))
        return searchData(args);
    if (command == QStringLiteral("search") && !args.isEmpty()) {
        g_connection = args.takeFirst();
        // Google Benchmark reads its own flags from what follows.
        std::vector<char*> rest { argv[0] };
        // Skips the program name, the command and the connection string. The program name is
        // already first in rest, where Initialize expects it.
        for (int i = 3; i < argc; ++i)
            rest.push_back(argv[i]);
        int n = int(rest.size());
        benchmark::Initialize(&n, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    // die does not return, so main needs no return statement after it.
    die(QStringLiteral("unknown command %1").arg(command));
}
