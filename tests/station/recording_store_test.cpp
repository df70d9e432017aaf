// Storing finished recordings with a real database file and real MP3 conversions.
#include "recorder/station/RecordingStore.h"

#include "support/MessageBoxRecorder.h"
#include "support/StationFolder.h"
#include "support/WaveBytes.h"

#include "recorder/common/EventLog.h"
#include "recorder/recording/VoxRecorder.h"
#include "recorder/station/ChannelInfo.h"
#include "recorder/station/RecordFiles.h"
#include "recorder/store/RecordDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

using namespace shelltest;

namespace {

// Seconds since the epoch, 2024-01-31 11:20:00 UTC. The row holds local time as text, so the
// expected text is made from this number and does not depend on the time zone of the machine.
constexpr std::int64_t kStart = 1'706'700'000;

// A station wave file of `seconds` of a tone, as the recorder writes it.
bool writeWave(const QString& path, int seconds)
{
    // QFile does not create missing folders, and the recordings lie in a folder for their day.
    QDir().mkpath(QFileInfo(path).path());
    // One second is 16000 mono samples of two bytes, so 32000 bytes; 3 seconds give 96000 bytes
    // and 48000 samples.
    const std::uint32_t dataBytes = std::uint32_t(seconds) * 32000;
    std::vector<std::int16_t> tone(dataBytes / 2);
    // A square wave that changes sign every 20 samples: a period of 40 samples is 400 Hz at 16000
    // samples a second.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t((i / 20) % 2 ? 6000 : -6000);
    // The Station form of the header takes 46 bytes, which is where the 46 in the expected sizes
    // comes from.
    const QByteArray bytes = testsupport::waveHeader(16000, 1, dataBytes, testsupport::WaveHeaderForm::Station)
        + testsupport::sampleBytes(tone);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Puts a RecordingStore on a real database in a folder of its own. The order of the members
// matters: m_store keeps working with m_database and m_conversions, so both are declared before
// it. The notifier writes to m_mutex and m_reports, which are declared last and so destroyed
// first; TearDown therefore waits for the conversions before any member goes.
class RecordingStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        SetLogPath(m_folder.filePath("recsys.log"));
        ASSERT_TRUE(m_database.Open(m_folder.filePath("DOraData.fdb")));
        m_channel.nID = 1;
        m_channel.nIndex = 1;
        m_channel.nChannel = 1;
        m_channel.strName = QStringLiteral("Front desk");
        // The report is merely queued here, under the lock, because it may come from another
        // thread than the test's. The row and the files change later, when the test calls
        // finishConversion() as the window would.
        m_store.setConversionNotifier(nullptr, [this](int nID, bool failed) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back({ nID, failed });
        });
    }

    // A conversion still running would call the notifier on a fixture that is already being
    // destroyed.
    void TearDown() override { m_conversions.waitAll(); }

    // Writes the wave inside the station folder but hands back the path relative to it, the form
    // that the row stores. The default of 2 seconds makes a file of 46 + 64000 bytes.
    FinishedRecording recording(const QString& file, int seconds = 2)
    {
        EXPECT_TRUE(writeWave(m_folder.filePath(file), seconds));
        FinishedRecording finished;
        finished.startTime = kStart;
        finished.lastDuration = seconds;
        finished.currentFile = file;
        return finished;
    }

    // The conversion's report, as the window gets it.
    std::optional<std::pair<int, bool>> waitReport()
    {
        // The condition takes the lock anew at each look and lets it go in between, so a converter
        // can deliver its report while this waits. If none comes in time, the caller gets nullopt.
        if (!pumpUntil([this] {
                std::lock_guard lock(m_mutex);
                return !m_reports.empty();
            }))
            return std::nullopt;
        // The list cannot have become empty since the wait ended, as reports are taken out here
        // and nowhere else. Removing the one returned lets a test with several cases get a fresh
        // report for each.
        std::lock_guard lock(m_mutex);
        const auto report = m_reports.front();
        m_reports.erase(m_reports.begin());
        return report;
    }

    // Reads the table itself and not the record that store() returned, so a test can tell whether
    // the two agree.
    QString rowFile(int nID) const
    {
        return m_folder.sqlText(QStringLiteral("SELECT strFile FROM RecordData WHERE nID = %1").arg(nID));
    }

    StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    CRecordDatabase m_database;
    Mp3ConversionSlots m_conversions;
    RecordingStore m_store { m_database, m_conversions };
    DORA_CHANNEL_INFO_TAG m_channel;
    std::mutex m_mutex;
    std::vector<std::pair<int, bool>> m_reports;
};

TEST_F(RecordingStoreTest, WaveRecordingIsRenamedAndItsRowPointsThere)
{
    m_channel.nFileFormat = 0;
    // The new name contains the row's ID, so the row has to be inserted before the file can be
    // renamed, and then be updated with the new name. The expectations below check that the
    // returned record, the row and the folder all end up with that name.
    const RecordingStore::Stored stored
        = m_store.store(recording("RecData/20240131/20240131_102000.wav", 3), m_channel);
    ASSERT_TRUE(stored.inserted);
    EXPECT_FALSE(stored.converting);
    EXPECT_EQ(stored.record.nID, 1);
    EXPECT_EQ(stored.record.strFile, "RecData/20240131/20240131_102000_ID1.wav");
    EXPECT_EQ(rowFile(1), "RecData/20240131/20240131_102000_ID1.wav");
    EXPECT_EQ(stored.addedBytes, 46 + 3 * 32000);
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { "RecData/20240131/20240131_102000_ID1.wav" });

    EXPECT_EQ(m_folder.sqlText("SELECT strStartTime FROM RecordData WHERE nID = 1"),
        QDateTime::fromSecsSinceEpoch(kStart).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(m_folder.sqlNumber("SELECT nTimeLength FROM RecordData WHERE nID = 1"), 3);
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM RecordData WHERE nID = 1"), "Front desk");
    EXPECT_EQ(m_folder.sqlNumber("SELECT nChannel FROM RecordData WHERE nID = 1"), 1);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nType FROM RecordData WHERE nID = 1"), 0);
}

TEST_F(RecordingStoreTest, TakenTargetNameKeepsTheRowOnTheRecording)
{
    m_channel.nFileFormat = 0;
    QDir().mkpath(m_folder.filePath("RecData/20240131"));
    // The first row of a new database gets ID 1, so this is the name that the recording will be
    // given.
    QFile taken(m_folder.filePath("RecData/20240131/20240131_102000_ID1.wav"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("not ours");
    taken.close();

    const RecordingStore::Stored stored = m_store.store(recording("RecData/20240131/20240131_102000.wav"), m_channel);
    // The row keeps the first name, since that is where the recording still is; the size counted
    // is the recording's own and not that of the file in the way.
    EXPECT_EQ(rowFile(1), "RecData/20240131/20240131_102000.wav");
    EXPECT_EQ(stored.addedBytes, 46 + 2 * 32000);
    QFile other(m_folder.filePath("RecData/20240131/20240131_102000_ID1.wav"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "not ours");
}

TEST_F(RecordingStoreTest, Mp3RowHoldsTmpUntilTheConversionFinishes)
{
    m_channel.nFileFormat = 1;
    // Format 1 asks for an MP3. The call returns while the conversion is still to be finished, and
    // until then the row holds the placeholder tmp in place of a path.
    const RecordingStore::Stored stored = m_store.store(recording("RecData/20240131/20240131_102000.wav"), m_channel);
    ASSERT_TRUE(stored.inserted);
    EXPECT_TRUE(stored.converting);
    EXPECT_EQ(stored.record.strFile, "tmp");
    EXPECT_EQ(rowFile(1), "tmp");
    // Stays true after the converter is done, until finishConversion() has dealt with the row.
    EXPECT_TRUE(m_store.isConverting(1));

    const auto report = waitReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, std::make_pair(1, false));
    const auto finished = m_store.finishConversion(1, false);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(finished->mp3);
    EXPECT_EQ(finished->strFile, "RecData/20240131/20240131_102000_ID1.mp3");
    EXPECT_EQ(rowFile(1), "RecData/20240131/20240131_102000_ID1.mp3");
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { "RecData/20240131/20240131_102000_ID1.mp3" });
    QFile mp3(m_folder.filePath(finished->strFile));
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    // An ID3v2 tag begins with these three letters, so the file has real content and is not just
    // an empty one with the right name.
    EXPECT_TRUE(mp3.read(3) == "ID3");
    // The wave is gone by now, so the bytes added are those of the MP3.
    EXPECT_EQ(finished->addedBytes, mp3.size());
    EXPECT_FALSE(m_store.isConverting(1));
    EXPECT_FALSE(m_store.finishConversion(1, false)) << "a second report for the same row changes nothing";
}

TEST_F(RecordingStoreTest, RefusedConversionStoresTheWaveUnderItsRecordId)
{
    // Five conversions stuck opening their input (FIFOs with no writer yet) fill every slot.
    std::vector<QString> fifos;
    // Opening a FIFO for reading blocks until somebody opens it for writing, which keeps a
    // converter busy for as long as the test needs. The IDs from 100 up stay clear of the
    // recording's ID 1.
    for (int i = 0; i < Mp3ConversionSlots::kSlotCount; ++i) {
        fifos.push_back(m_folder.filePath(QStringLiteral("busy%1.wav").arg(i)));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifos.back()).constData(), 0600), 0);
        ASSERT_GE(StartConversion(m_conversions, fifos.back().toStdString(),
                      m_folder.filePath(QStringLiteral("busy%1.mp3").arg(i)).toStdString(), {}, nullptr, 100 + i, {}),
            0);
    }

    m_channel.nFileFormat = 1;
    // With no slot free the recording must not wait or stay at tmp: it is stored at once as a WAV
    // would be, with its ID in the name, and the log says why it is no MP3.
    const RecordingStore::Stored stored = m_store.store(recording("RecData/20240131/20240131_102000.wav"), m_channel);
    EXPECT_FALSE(stored.converting);
    EXPECT_EQ(stored.record.strFile, "RecData/20240131/20240131_102000_ID1.wav");
    EXPECT_EQ(rowFile(1), "RecData/20240131/20240131_102000_ID1.wav");
    EXPECT_EQ(stored.addedBytes, 46 + 2 * 32000);
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { "RecData/20240131/20240131_102000_ID1.wav" });
    EXPECT_FALSE(m_store.isConverting(1));
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Record 1 stored as WAV, all MP3 converters are busy: "
                                "RecData/20240131/20240131_102000_ID1.wav"),
        1);

    // Opening the other end lets the blocked converter go on, and closing it straight away gives
    // it the end of the file. Without this TearDown would wait for these conversions without end.
    // The open itself waits until the converter has the FIFO open for reading.
    for (const QString& fifo : fifos) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        if (fd >= 0)
            ::close(fd);
    }
}

TEST_F(RecordingStoreTest, FailedConversionStoresTheWaveAndRemovesTheEmptyMp3)
{
    struct Case {
        const char* name;
        bool blockMp3Path; // a folder where the MP3 should go: it cannot be written
        bool waveGone; // the wave vanished before the converter opened it
    };
    const Case cases[] = {
        { "MP3 cannot be written", true, false },
        { "wave vanished", false, true },
    };
    int nID = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++nID;
        // Two digits, filled with zeros: the first case uses 20240131_102001.wav, the second
        // 20240131_102002.wav, so that what one case leaves behind cannot disturb the next.
        const QString wave = QStringLiteral("RecData/20240131/20240131_1020%1.wav").arg(nID, 2, 10, QLatin1Char('0'));
        const QString mp3 = wave.left(wave.size() - 3) + "mp3";
        FinishedRecording finished = recording(wave);
        if (c.blockMp3Path) {
            // A folder of that name makes opening the MP3 for writing fail, while the wave stays
            // readable.
            ASSERT_TRUE(QDir().mkpath(m_folder.filePath(mp3)));
        }
        if (c.waveGone) {
            ASSERT_TRUE(QFile::remove(m_folder.filePath(wave)));
        }

        m_channel.nFileFormat = 1;
        ASSERT_TRUE(m_store.store(finished, m_channel).converting);
        const auto report = waitReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, std::make_pair(nID, true));
        const auto done = m_store.finishConversion(nID, true);
        ASSERT_TRUE(done);
        EXPECT_FALSE(done->mp3);
        // Whatever went wrong, the row must not stay at tmp, or nothing would lead to the
        // recording any more.
        EXPECT_NE(rowFile(nID), "tmp");
        EXPECT_EQ(rowFile(nID), done->strFile);
        // With the wave gone there is no file to point at, so the name is merely required to agree
        // with the row, and no bytes are counted.
        if (c.waveGone) {
            EXPECT_FALSE(QFile::exists(m_folder.filePath(mp3))) << "the empty MP3 is removed";
            EXPECT_EQ(done->addedBytes, 0);
        } else {
            EXPECT_EQ(done->strFile, wave.left(wave.size() - 4) + QStringLiteral("_ID%1.wav").arg(nID));
            EXPECT_TRUE(QFile::exists(m_folder.filePath(done->strFile)));
            EXPECT_EQ(done->addedBytes, 46 + 2 * 32000);
        }
        EXPECT_FALSE(m_store.isConverting(nID));
    }
    EXPECT_EQ(m_folder.logMessages().filter("the MP3 conversion failed").size(), 2);
}

// The database refuses every new file name (as a locked or failing file would): no file is
// renamed without its row, the failure is logged once and comes back for the operator, and
// the row and the file agree.
TEST_F(RecordingStoreTest, AFileKeepsItsNameWhenItsRowCannotTakeTheNewOne)
{
    // Which step tries to write the new name: store() itself for a WAV, or finishConversion()
    // after a good or a failed conversion.
    enum class Path { Wave, Mp3, FailedMp3 };
    struct Case {
        const char* what;
        Path path;
        const char* rowAfter; // the row's file: the first name, or "tmp"
    };
    const Case cases[] = {
        { "a WAV recording", Path::Wave, "RecData/20240131/20240131_1020%1.wav" },
        { "a finished MP3", Path::Mp3, "tmp" },
        { "a failed MP3, kept as WAV", Path::FailedMp3, "tmp" },
    };
    // The trigger fires on updates of strFile alone, so the insert still succeeds and store() gets
    // its ID. ABORT undoes just the refused statement.
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse_file BEFORE UPDATE OF strFile ON RecordData "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    int nID = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++nID;
        const QString wave = QStringLiteral("RecData/20240131/20240131_1020%1.wav").arg(nID, 2, 10, QLatin1Char('0'));
        const QString mp3 = Mp3PathFor(wave);
        // Hides the fixture's m_boxes for one round, so the single box expected at the end is
        // counted for each case on its own.
        testsupport::ScopedMessageBoxRecorder boxes;
        m_channel.nFileFormat = c.path == Path::Wave ? 0 : 1;
        const RecordingStore::Stored stored = m_store.store(recording(wave), m_channel);
        ASSERT_TRUE(stored.inserted);
        QString problem = stored.problem;
        // The files that must be there afterwards. The wave is among them in all three cases,
        // because it may not be removed or renamed while the row cannot follow.
        QStringList files { wave };
        if (c.path != Path::Wave) {
            ASSERT_TRUE(stored.converting);
            ASSERT_TRUE(waitReport());
            // Nothing makes the converter itself fail here; for FailedMp3 the store is just told
            // so. The MP3 that was written must then be removed, which is why it is not added to
            // files.
            const auto done = m_store.finishConversion(nID, c.path == Path::FailedMp3);
            ASSERT_TRUE(done);
            EXPECT_EQ(done->strFile, "tmp");
            EXPECT_EQ(done->addedBytes, 0);
            problem = done->problem;
            if (c.path == Path::Mp3)
                files.append(mp3);
        }
        // The text tmp has no place marker, and arg() then returns it unchanged, with no more than
        // a warning from Qt.
        const QString rowAfter = QString::fromLatin1(c.rowAfter).arg(nID, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(rowFile(nID), rowAfter);
        QStringList present;
        // The files of the earlier cases are still in the folder, so those of this recording are
        // picked by their common start, such as 20240131_102002.
        for (const QString& file : m_folder.recordingFiles()) {
            if (file.startsWith(wave.left(wave.size() - 4)))
                present << file;
        }
        // The mp3 was appended after the wav but sorts before it.
        files.sort();
        EXPECT_EQ(present, files) << "the files keep their first names, the WAV beside a finished MP3";
        EXPECT_TRUE(problem.contains(QString::number(nID))) << problem.toStdString();
        EXPECT_EQ(m_folder.logMessages()
                      .filter(QStringLiteral("Record %1 keeps its file %2: the row could not take the name")
                                  .arg(nID)
                                  .arg(c.path == Path::Mp3 ? mp3 : wave))
                      .size(),
            1);
        EXPECT_EQ(boxes->texts().size(), 1) << "the database's own report";
    }
}

TEST_F(RecordingStoreTest, ARefusedRowLeavesTheRecordingUnderItsOwnName)
{
    // A closed database stores nothing (it says so itself); the recording must stay where it is.
    CRecordDatabase closed;
    Mp3ConversionSlots conversions;
    // A store of its own on a database that was never opened; the fixture's store and open
    // database play no part.
    RecordingStore store(closed, conversions);
    m_channel.nFileFormat = 1;
    const RecordingStore::Stored stored = store.store(recording("RecData/20240131/20240131_102000.wav"), m_channel);
    // Without a row there is no ID to name the file by or to report a conversion under, so no MP3
    // is begun although format 1 asks for one.
    EXPECT_FALSE(stored.inserted);
    EXPECT_FALSE(stored.converting);
    EXPECT_EQ(stored.record.strFile, "RecData/20240131/20240131_102000.wav");
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { "RecData/20240131/20240131_102000.wav" });
}
