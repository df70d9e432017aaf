// What an earlier run left half done is stored at the next start: orphan WAVs become
// recordings, rows left at "tmp" get their file.
#include "recorder/store/RecordingRecovery.h"

#include "recorder/common/CallSideFile.h"
#include "recorder/common/EventLog.h"
#include "recorder/recording/Mp3Conversion.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/WaveRepair.h"
#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int kBytesPerSecond = 32000;
constexpr int kHeaderBytes = 46;

void putLe32(QByteArray& bytes, int offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(value >> (8 * i));
}

std::uint32_t le32(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

// A file as the recorder writes it: RIFF, an 18-byte format, data; sizes as given.
QByteArray recordedWave(int dataBytes, std::optional<std::uint32_t> dataSize = std::nullopt)
{
    QByteArray bytes("RIFF\0\0\0\0WAVEfmt \x12\0\0\0", 20);
    QByteArray format(18, '\0');
    format[0] = 1; // PCM
    format[2] = 1; // mono
    putLe32(format, 4, 16000); // samples per second
    putLe32(format, 8, kBytesPerSecond); // bytes per second
    format[12] = 2; // block align
    format[14] = 16; // bits per sample
    bytes += format;
    bytes += QByteArray("data\0\0\0\0", 8);
    QByteArray audio(dataBytes, '\0');
    for (int i = 0; i + 1 < dataBytes; i += 2) {
        const int index = i / 2;
        const auto sample = std::int16_t(8000 * std::sin(index * 2 * M_PI * 440 / 16000));
        audio[i] = char(sample & 0xFF);
        audio[i + 1] = char(sample >> 8);
    }
    bytes += audio;
    const std::uint32_t data = dataSize.value_or(0);
    putLe32(bytes, 42, data);
    putLe32(bytes, 4, dataSize ? data + kHeaderBytes - 8 : 0);
    return bytes;
}

class Recovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.path();
        ASSERT_TRUE(QFile::copy(storetest::builtTemplate(), path("DOraData.fdb")));
        QFile::setPermissions(path("DOraData.fdb"), QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(m_db.Open(path("DOraData.fdb")));
        SetLogPath(path("recsys.log"));
    }
    void TearDown() override
    {
        SetLogPath(QString());
        EXPECT_TRUE(m_boxes->texts().isEmpty()) << qPrintable(m_boxes->texts().join(u'\n'));
    }

    QString path(const QString& relative) const { return m_folder + u'/' + relative; }

    void write(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        ASSERT_TRUE(storetest::writeFile(path(relative), bytes));
    }

    int insertTmpRow(const QString& start)
    {
        CRecordData record;
        record.nChannel = 1;
        record.strStartTime = start;
        record.nTimeLength = 2;
        record.strFile = QStringLiteral("tmp");
        int nID = 0;
        EXPECT_TRUE(m_db.InsertRecord(record, nID));
        return nID;
    }

    QList<CRecordData> rows()
    {
        QList<CRecordData> all;
        SEARCH_CRITERIA_TAG everything;
        everything.strFrom = QStringLiteral("0000");
        everything.strTo = QStringLiteral("9999");
        m_db.SearchRecords(all, everything);
        std::reverse(all.begin(), all.end());
        return all;
    }

    RecordingRecovery::Report recover(RecordingRecovery::Observer observer = {}, int batchFiles = 0)
    {
        int lastRow = 0;
        m_db.GetMaxRecordID(lastRow);
        RecordingRecovery recovery(m_db, m_folder, path("RecData"), lastRow, QDateTime::currentDateTime().addSecs(1));
        if (batchFiles > 0)
            recovery.setBatchSize(batchFiles);
        return recovery.run(observer);
    }

    // Rows whose file lies in the folder (relative to the station folder).
    QList<CRecordData> rowsIn(const QString& folder)
    {
        QList<CRecordData> found;
        for (const CRecordData& row : rows()) {
            if (row.strFile.startsWith(folder + u'/'))
                found.append(row);
        }
        return found;
    }

    QByteArray log() const { return storetest::fileBytes(path("recsys.log")); }

    QTemporaryDir m_dir;
    QString m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    CRecordDatabase m_db;
};

TEST_F(Recovery, OrphanWavesBecomeRecordingsWithValidSizes)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        int seconds; // the row's length
        int dataBytes; // what the repaired data chunk counts
    };
    const Case cases[] = {
        { "sizes still 0 (killed while recording)", recordedWave(3 * kBytesPerSecond), 3, 3 * kBytesPerSecond },
        { "stale sizes (updated a while before the end)", recordedWave(2 * kBytesPerSecond + 640, 16000), 2,
            2 * kBytesPerSecond + 640 },
        { "half a sample at the end", recordedWave(kBytesPerSecond + 1), 1, kBytesPerSecond },
        { "sizes already right", recordedWave(kBytesPerSecond, kBytesPerSecond), 1, kBytesPerSecond },
        { "headers only", recordedWave(0), 0, 0 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("RecData/20240305/20240305_07000%1.wav").arg(n++);
        write(name, c.bytes);
        const qsizetype before = rows().size();
        QList<CRecordData> told;
        RecordingRecovery::Observer observer;
        observer.stored = [&](const CRecordData& record) { told.append(record); };
        const RecordingRecovery::Report report = recover(observer);
        EXPECT_EQ(report.stored, 1);

        const QList<CRecordData> all = rows();
        ASSERT_EQ(all.size(), before + 1);
        const CRecordData& row = all.last();
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].nID, row.nID);
        EXPECT_EQ(row.nTimeLength, c.seconds);
        EXPECT_EQ(row.nChannel, 1);
        EXPECT_EQ(row.strStartTime, QStringLiteral("2024-03-05 07:00:0%1").arg(n - 1));
        const QString stored = QStringLiteral("RecData/20240305/20240305_07000%1_ID%2.wav").arg(n - 1).arg(row.nID);
        EXPECT_EQ(row.strFile, stored);
        EXPECT_FALSE(QFileInfo::exists(path(name)));
        const QByteArray bytes = storetest::fileBytes(path(stored));
        ASSERT_EQ(bytes.size(), kHeaderBytes + c.dataBytes);
        EXPECT_EQ(le32(bytes, 42), std::uint32_t(c.dataBytes));
        EXPECT_EQ(le32(bytes, 4), std::uint32_t(c.dataBytes + kHeaderBytes - 8));
        EXPECT_EQ(bytes.mid(kHeaderBytes), c.bytes.mid(kHeaderBytes, c.dataBytes)) << "the audio is untouched";
        EXPECT_TRUE(log().contains(QStringLiteral("Record %1 recovered: %2").arg(row.nID).arg(stored).toUtf8()));

        EXPECT_EQ(recover().stored, 0) << "a second start finds nothing more";
    }
}

TEST_F(Recovery, AnOrphansSideFileGivesItsRowTheCallsChannelAndNumbers)
{
    // Two calls cut off by a kill: one on the second box, whose details were kept beside it,
    // and one of a version that kept none.
    const QString onBox2 = QStringLiteral("RecData/20240305/20240305_070000.wav");
    const QString withoutDetails = QStringLiteral("RecData/20240305/20240305_080000.wav");
    write(onBox2, recordedWave(2 * kBytesPerSecond));
    write(withoutDetails, recordedWave(kBytesPerSecond));
    CallDetails details;
    details.nChannel = 2;
    details.strName = QStringLiteral("ZEV100-2");
    details.strCallerID = QStringLiteral("5551234567");
    details.strCallerName = QStringLiteral("ALICE SMITH");
    details.strDTMF = QStringLiteral("1234#");
    details.strCalleeID = QString();
    details.strPauses = QStringLiteral("500:700");
    ASSERT_TRUE(writeCallSideFile(path(onBox2), details));
    // A side file whose recording was stored just before the end: nothing needs it.
    const QString storedName = QStringLiteral("RecData/20240305/20240305_090000_ID7.wav");
    write(storedName, recordedWave(kBytesPerSecond, kBytesPerSecond));
    ASSERT_TRUE(writeCallSideFile(path(storedName), details));
    const int stored = [&] {
        CRecordData row;
        row.strStartTime = QStringLiteral("2024-03-05 09:00:00");
        row.strFile = storedName;
        int nID = 0;
        EXPECT_TRUE(m_db.InsertRecord(row, nID));
        return nID;
    }();
    ASSERT_GT(stored, 0);

    EXPECT_EQ(recover().stored, 2);
    const QList<CRecordData> all = rows();
    ASSERT_EQ(all.size(), 3);
    const CRecordData& first = all[1];
    EXPECT_EQ(first.strStartTime, QStringLiteral("2024-03-05 07:00:00"));
    EXPECT_EQ(first.nChannel, 2);
    EXPECT_EQ(first.strName, QStringLiteral("ZEV100-2"));
    EXPECT_EQ(first.strCallerID, QStringLiteral("5551234567"));
    EXPECT_EQ(first.strCallerName, QStringLiteral("ALICE SMITH"));
    EXPECT_EQ(first.strDTMF, QStringLiteral("1234#"));
    EXPECT_EQ(first.strPauses, QStringLiteral("500:700")) << "the bar shows where it was paused";
    EXPECT_EQ(first.nTimeLength, 2);
    const CRecordData& second = all[2];
    EXPECT_EQ(second.nChannel, 1) << "without details the first channel is the best guess";
    EXPECT_EQ(second.strName, QStringLiteral("ZEV100"));
    EXPECT_EQ(second.strCallerID, QString());
    // The rows hold the details now: no side file is left.
    EXPECT_TRUE(QDir(path("RecData/20240305")).entryList({ ".*.call" }, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Recovery, BatchesNumberTheRowsAsOneFileAfterTheOtherWould)
{
    // Sorted by name: the damaged file and a sibling of the same second among them.
    const QStringList names { "20240308_070000", "20240308_070000_2", "20240308_070100", "20240308_070200",
        "20240308_070300", "20240308_080000", "20240308_090000", "20240308_100000" };
    const QString damaged = QStringLiteral("20240308_070200");
    CRecordData earlier;
    earlier.strStartTime = QStringLiteral("2024-03-01 09:00:00");
    earlier.strFile = QStringLiteral("RecData/20240301/20240301_090000_ID1.wav");
    int first = 0;
    ASSERT_TRUE(m_db.InsertRecord(earlier, first));

    QList<QList<CRecordData>> results;
    for (const int batch : { 1, 3, 200 }) {
        SCOPED_TRACE(batch);
        const QString day = QStringLiteral("RecData/b%1").arg(batch);
        for (const QString& name : names) {
            const QString file = day + u'/' + name + QStringLiteral(".wav");
            write(file,
                name == damaged ? recordedWave(0).left(20) : recordedWave(kBytesPerSecond * (1 + name.size() % 3)));
        }
        QList<int> told;
        RecordingRecovery::Observer observer;
        observer.stored = [&](const CRecordData& record) { told.append(record.nID); };
        const RecordingRecovery::Report report = recover(observer, batch);
        EXPECT_EQ(report.stored, names.size() - 1);
        EXPECT_EQ(report.movedAside, 1);

        QList<CRecordData> stored = rowsIn(day);
        ASSERT_EQ(stored.size(), names.size() - 1);
        QList<int> ids;
        for (qsizetype i = 0, n = 0; i < names.size(); ++i) {
            if (names[i] == damaged)
                continue;
            const CRecordData& row = stored[n++];
            ids.append(row.nID);
            EXPECT_EQ(row.nID, stored.first().nID + n - 1) << "numbered without gaps";
            EXPECT_EQ(row.strFile, day + u'/' + names[i] + QStringLiteral("_ID%1.wav").arg(row.nID));
            EXPECT_EQ(log().count(QStringLiteral("Record %1 recovered: ").arg(row.nID).toUtf8()), 1);
        }
        EXPECT_EQ(told, ids) << "told in the order of the rows";
        const QStringList left = QDir(path(day)).entryList(QDir::Files);
        EXPECT_EQ(left.size(), names.size()) << qPrintable(left.join(u' '));
        // Compared across batch sizes below, apart from the folder and the numbers.
        const int offset = stored.first().nID;
        for (CRecordData& row : stored) {
            row.nID -= offset;
            row.strFile = QFileInfo(row.strFile).fileName().remove(QRegularExpression(QStringLiteral("_ID\\d+")));
        }
        results.append(stored);
    }
    ASSERT_EQ(results.size(), 3);
    for (qsizetype i = 0; i < results[0].size(); ++i) {
        for (const auto& other : { results[1], results[2] }) {
            EXPECT_EQ(other[i].nID, results[0][i].nID);
            EXPECT_EQ(other[i].strFile, results[0][i].strFile);
            EXPECT_EQ(other[i].strStartTime, results[0][i].strStartTime);
            EXPECT_EQ(other[i].nTimeLength, results[0][i].nTimeLength);
        }
    }
}

// Where a run can end while storing a batch, and what the next start makes of it: every row
// names a file that exists, every file has one row, and nothing is stored twice.
TEST_F(Recovery, ABatchCutShortIsFinishedAtTheNextStart)
{
    enum class Stage {
        Repaired, // sizes written, no rows yet
        RowsAdded, // rows name the old names
        Linked, // "_ID" links made, rows not yet set to them
        Moved, // renamed (no links on the file system), rows not yet set
        RowsSet, // rows name the "_ID" files, the old names not yet removed
    };
    struct Case {
        const char* what;
        Stage stage;
        bool idNames; // the rows name "_ID" files afterwards
        int lines; // log lines the next start writes per file
    };
    const Case cases[] = {
        { "repaired, no rows", Stage::Repaired, true, 1 },
        { "rows added", Stage::RowsAdded, false, 0 },
        { "linked", Stage::Linked, true, 1 },
        { "moved", Stage::Moved, true, 1 },
        { "rows set", Stage::RowsSet, true, 0 },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString day = QStringLiteral("RecData/2024031%1").arg(n++);
        QStringList files;
        QList<CRecordData> records;
        for (int i = 0; i < 3; ++i) {
            const QString file = day + QStringLiteral("/2024031%1_09000%2.wav").arg(n - 1).arg(i);
            write(file, recordedWave(kBytesPerSecond * (i + 1)));
            files.append(file);
            ASSERT_EQ(repairWaveFile(path(file)).outcome, WaveRepair::Outcome::Repaired);
            CRecordData record;
            record.nChannel = 1;
            record.strStartTime = QStringLiteral("2024-03-1%1 09:00:0%2").arg(n - 1).arg(i);
            record.nTimeLength = i + 1;
            record.strFile = file;
            records.append(record);
        }
        QList<int> ids;
        if (c.stage != Stage::Repaired) {
            ASSERT_TRUE(m_db.insertRecords(records, ids));
        }
        QList<std::pair<int, QString>> finalNames;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString idName
                = QString(files[i]).replace(QStringLiteral(".wav"), QStringLiteral("_ID%1.wav").arg(ids[i]));
            finalNames.append({ ids[i], idName });
            if (c.stage == Stage::Linked || c.stage == Stage::RowsSet) {
                ASSERT_EQ(::link(QFile::encodeName(path(files[i])), QFile::encodeName(path(idName))), 0);
            }
            if (c.stage == Stage::Moved) {
                ASSERT_TRUE(QFile::rename(path(files[i]), path(idName)));
            }
        }
        if (c.stage == Stage::RowsSet) {
            ASSERT_TRUE(m_db.updateFiles(finalNames));
        }

        const RecordingRecovery::Report report = recover();
        EXPECT_EQ(report.stored, c.stage == Stage::Repaired ? 3 : 0);
        EXPECT_EQ(report.failed, 0);

        const QList<CRecordData> stored = rowsIn(day);
        ASSERT_EQ(stored.size(), 3) << "nothing stored twice";
        QStringList named;
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const CRecordData& row = stored[i];
            const QString expected = c.idNames
                ? QString(files[i]).replace(QStringLiteral(".wav"), QStringLiteral("_ID%1.wav").arg(row.nID))
                : files[i];
            EXPECT_EQ(row.strFile, expected);
            EXPECT_EQ(storetest::fileBytes(path(row.strFile)).size(), kHeaderBytes + kBytesPerSecond * (i + 1));
            EXPECT_EQ(log().count(QStringLiteral("Record %1 recovered: ").arg(row.nID).toUtf8()), c.lines);
            named.append(QFileInfo(row.strFile).fileName());
        }
        EXPECT_EQ(QDir(path(day)).entryList(QDir::Files), named) << "no file without its row";
        const RecordingRecovery::Report again = recover();
        EXPECT_EQ(again.stored + again.settled + again.movedAside + again.failed, 0) << "the next start finds nothing";
    }
}

TEST_F(Recovery, AFileShorterThanItsHeaderIsMovedAsideNeverDeleted)
{
    const QByteArray stub = recordedWave(0).left(30);
    write(QStringLiteral("RecData/20240305/20240305_080000.wav"), stub);
    const RecordingRecovery::Report report = recover();
    EXPECT_EQ(report.movedAside, 1);
    EXPECT_EQ(report.stored, 0);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(storetest::fileBytes(path("RecData/20240305/20240305_080000.wav.damaged")), stub);
    EXPECT_TRUE(log().contains("moved aside"));
    EXPECT_EQ(recover().movedAside, 0);
}

TEST_F(Recovery, FilesThatRowsAccountForAreLeftAlone)
{
    const QByteArray wave = recordedWave(kBytesPerSecond, kBytesPerSecond);
    // A stored recording, named by its row.
    CRecordData record;
    record.strStartTime = QStringLiteral("2024-03-05 09:00:00");
    record.strFile = QStringLiteral("RecData/20240305/20240305_090000_ID1.wav");
    int first = 0;
    ASSERT_TRUE(m_db.InsertRecord(record, first));
    write(record.strFile, wave);
    // A converted one whose row names the MP3: an "_ID" WAV of an existing row beside it.
    record.strFile = QStringLiteral("RecData/20240305/20240305_090100_ID2.mp3");
    int second = 0;
    ASSERT_TRUE(m_db.InsertRecord(record, second));
    write(QStringLiteral("RecData/20240305/20240305_090100_ID2.wav"), recordedWave(100));
    // A recording being made right now (written after the recorder started).
    write(QStringLiteral("RecData/20240305/20240305_090200.wav"), recordedWave(100));
    QFile live(path("RecData/20240305/20240305_090200.wav"));
    ASSERT_TRUE(live.open(QIODevice::ReadWrite));
    ASSERT_TRUE(live.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    live.close();

    const RecordingRecovery::Report report = recover();
    EXPECT_EQ(report.stored + report.settled + report.movedAside + report.failed, 0);
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(storetest::fileBytes(path("RecData/20240305/20240305_090000_ID1.wav")), wave);
    EXPECT_EQ(storetest::fileBytes(path("RecData/20240305/20240305_090100_ID2.wav")), recordedWave(100));
    EXPECT_EQ(storetest::fileBytes(path("RecData/20240305/20240305_090200.wav")), recordedWave(100));
}

// A call the station begins right after its start gets its file time from the kernel's coarse
// clock, which may lag the clock the start was read from by up to a tick.
TEST_F(Recovery, ARecordingBegunRightAfterTheStartIsNoLeftover)
{
    write(QStringLiteral("RecData/20240305/20240305_085900.wav"), recordedWave(kBytesPerSecond));
    const std::unique_ptr<RecordingRecovery> recovery = RecordingRecovery::atStart(m_db, m_folder);
    const QString live = QStringLiteral("RecData/20240305/20240305_090000.wav");
    write(live, recordedWave(100));
    timespec coarse {};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME_COARSE, &coarse), 0);
    QFile file(path(live));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::fromMSecsSinceEpoch(std::int64_t(coarse.tv_sec) * 1000 + coarse.tv_nsec / 1000000),
            QFileDevice::FileModificationTime));
    file.close();

    const RecordingRecovery::Report report = recovery->run({});
    EXPECT_EQ(report.stored, 1) << "the leftover only";
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(rows().first().strFile.startsWith(QStringLiteral("RecData/20240305/20240305_085900")));
    EXPECT_EQ(storetest::fileBytes(path(live)), recordedWave(100));
}

TEST_F(Recovery, AnOrphanWithAnOldIdWhoseRowIsGoneGetsANewRow)
{
    // What a database replaced by an empty one leaves: files named after rows it no longer has.
    write(QStringLiteral("RecData/20240305/20240305_100000_ID77.wav"), recordedWave(kBytesPerSecond * 2));
    EXPECT_EQ(recover().stored, 1);
    const QList<CRecordData> all = rows();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].strFile, QStringLiteral("RecData/20240305/20240305_100000_ID%1.wav").arg(all[0].nID));
    EXPECT_EQ(all[0].strStartTime, "2024-03-05 10:00:00");
}

TEST_F(Recovery, WithoutAUsableDatabaseTheFilesWaitRepairedForTheNextStart)
{
    const QString name = QStringLiteral("RecData/20240305/20240305_120000.wav");
    write(name, recordedWave(kBytesPerSecond));
    // Another program's database under the station's name: nothing can be stored in it.
    CRecordDatabase foreign;
    const QString other = path("other.db");
    storetest::RawConnection(other).exec("CREATE TABLE Songs (nID INTEGER PRIMARY KEY)");
    {
        testsupport::ScopedMessageBoxRecorder openingBox;
        EXPECT_FALSE(foreign.Open(other));
        QCoreApplication::processEvents(); // the report is posted
        EXPECT_EQ(openingBox->texts().size(), 1);
    }

    RecordingRecovery recovery(foreign, m_folder, path("RecData"), 0, QDateTime::currentDateTime().addSecs(1));
    const RecordingRecovery::Report report = recovery.run();
    EXPECT_EQ(report.stored + report.settled + report.movedAside, 0);
    EXPECT_TRUE(QFileInfo::exists(path(name))) << "kept under its own name";
    // The fixture checks that no further box came: the database has said what is wrong.

    EXPECT_EQ(recover().stored, 1) << "stored once a usable database is there";
}

class InterruptedConversion : public Recovery {
protected:
    // A real MP3 of the wave, as the converter makes it.
    QByteArray encode(const QString& wave)
    {
        Mp3ConversionParams params;
        params.wavePath = path(wave).toStdString();
        params.mp3Path = path(QStringLiteral("encoded.mp3")).toStdString();
        EXPECT_EQ(ConvertWaveToMp3(params), kMp3Success);
        const QByteArray mp3 = storetest::fileBytes(path(QStringLiteral("encoded.mp3")));
        QFile::remove(path(QStringLiteral("encoded.mp3")));
        return mp3;
    }
};

TEST_F(InterruptedConversion, ARowLeftAtTmpGetsTheCompleteMp3OrElseItsWav)
{
    struct Case {
        const char* what;
        bool mp3; // an MP3 beside the WAV
        bool completeMp3;
        bool renamedMp3; // the MP3 already has its final name
        const char* stored; // the row's file extension afterwards
    };
    const Case cases[] = {
        { "only the WAV", false, false, false, "wav" },
        { "an MP3 cut short", true, false, false, "wav" },
        { "a complete MP3", true, true, false, "mp3" },
        { "a complete MP3 already renamed", true, true, true, "mp3" },
    };
    int minute = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stamp = QStringLiteral("20240305_11%1").arg(minute) + QStringLiteral("00");
        const QString start = QStringLiteral("2024-03-05 11:%1:00").arg(minute++);
        const QString wave = QStringLiteral("RecData/20240305/") + stamp + QStringLiteral(".wav");
        // Killed while recording, so the WAV's sizes are 0 too.
        write(wave, recordedWave(3 * kBytesPerSecond, 3 * kBytesPerSecond));
        const QByteArray mp3 = encode(wave);
        ASSERT_FALSE(mp3.isEmpty());
        write(wave, recordedWave(3 * kBytesPerSecond));
        const int nID = insertTmpRow(start);
        const QString finalMp3 = QStringLiteral("RecData/20240305/%1_ID%2.mp3").arg(stamp).arg(nID);
        if (c.mp3) {
            const QString mp3Name = c.renamedMp3 ? finalMp3 : QStringLiteral("RecData/20240305/%1.mp3").arg(stamp);
            write(mp3Name, c.completeMp3 ? mp3 : mp3.left(mp3.size() / 2));
        }

        QList<std::pair<int, QString>> told;
        RecordingRecovery::Observer observer;
        observer.fileChanged = [&](int id, const QString& file) { told.append({ id, file }); };
        const RecordingRecovery::Report report = recover(observer);
        EXPECT_EQ(report.settled, 1);
        EXPECT_EQ(report.stored, 0) << "its WAV is not an orphan";

        const CRecordData row = rows().last();
        ASSERT_EQ(row.nID, nID);
        const QString expected = QString::fromUtf8(c.stored) == u"mp3"
            ? finalMp3
            : QStringLiteral("RecData/20240305/%1_ID%2.wav").arg(stamp).arg(nID);
        EXPECT_EQ(row.strFile, expected);
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0], std::make_pair(nID, expected));
        const QStringList left = QDir(path("RecData/20240305")).entryList({ stamp + u'*' }, QDir::Files);
        EXPECT_EQ(left, QStringList { QFileInfo(expected).fileName() }) << "nothing half done is left beside it";
        if (QString::fromUtf8(c.stored) == u"wav") {
            const QByteArray bytes = storetest::fileBytes(path(expected));
            EXPECT_EQ(le32(bytes, 42), std::uint32_t(3 * kBytesPerSecond));
        } else {
            EXPECT_EQ(storetest::fileBytes(path(expected)), mp3);
        }
    }
}

// A row that cannot take its file (the database refuses the update) stays at "tmp" with its
// files under the names the conversion left, and the next start settles it.
TEST_F(InterruptedConversion, ARowThatCannotTakeItsFileKeepsTmpAndItsFilesAsTheyWere)
{
    struct Case {
        const char* what;
        bool completeMp3;
    };
    const Case cases[] = { { "only the WAV", false }, { "a complete MP3", true } };
    int minute = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString stamp = QStringLiteral("20240305_11%1").arg(minute) + QStringLiteral("00");
        const QString start = QStringLiteral("2024-03-05 11:%1:00").arg(minute++);
        const QString wave = QStringLiteral("RecData/20240305/") + stamp + QStringLiteral(".wav");
        write(wave, recordedWave(3 * kBytesPerSecond, 3 * kBytesPerSecond));
        const QByteArray mp3 = encode(wave);
        write(wave, recordedWave(3 * kBytesPerSecond));
        const QString mp3Name = QStringLiteral("RecData/20240305/%1.mp3").arg(stamp);
        if (c.completeMp3)
            write(mp3Name, mp3);
        const int nID = insertTmpRow(start);
        QStringList before = QDir(path("RecData/20240305")).entryList({ stamp + u'*' }, QDir::Files);

        storetest::RawConnection(path("DOraData.fdb"))
            .exec("CREATE TRIGGER refuse_file BEFORE UPDATE OF strFile ON RecordData "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        {
            testsupport::ScopedMessageBoxRecorder databaseBox;
            const RecordingRecovery::Report report = recover();
            EXPECT_EQ(report.settled, 0);
            EXPECT_EQ(report.failed, 1);
            EXPECT_EQ(databaseBox->texts().size(), 1) << "the database says why, once";
        }
        EXPECT_EQ(rows().last().strFile, "tmp");
        EXPECT_EQ(QDir(path("RecData/20240305")).entryList({ stamp + u'*' }, QDir::Files), before)
            << "the files keep the names the conversion left";
        EXPECT_EQ(log().count(QStringLiteral("Record %1 not recovered: its row could not take").arg(nID).toUtf8()), 1);

        storetest::RawConnection(path("DOraData.fdb")).exec("DROP TRIGGER refuse_file");
        EXPECT_EQ(recover().settled, 1) << "the next start settles it";
        const QString expected
            = QStringLiteral("RecData/20240305/%1_ID%2.%3").arg(stamp).arg(nID).arg(c.completeMp3 ? "mp3" : "wav");
        EXPECT_EQ(rows().last().strFile, expected);
        EXPECT_TRUE(QFileInfo::exists(path(expected)));
    }
}

TEST_F(Recovery, RunsOnAWorkerAndReportsOnTheOwnersThread)
{
    for (int i = 0; i < 20; ++i)
        write(QStringLiteral("RecData/20240306/20240306_1200%1.wav").arg(i, 2, 10, QChar(u'0')), recordedWave(3200));
    RecordingRecoveryThread worker(RecordingRecovery::atStart(m_db, m_folder));
    QSignalSpy stored(&worker, &RecordingRecoveryThread::recordStored);
    QSignalSpy progress(&worker, &RecordingRecoveryThread::progress);
    QSignalSpy finished(&worker, &RecordingRecoveryThread::finished);
    worker.start();
    QDeadlineTimer deadline(20000);
    while (finished.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 20);
    EXPECT_EQ(stored.size(), 20);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().at(0).toInt(), 20);
    EXPECT_EQ(progress.last().at(1).toInt(), 20);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(rows().size(), 20);
}

} // namespace
