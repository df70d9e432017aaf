// The built ZEV100RS keeping its recordings under a small quota while calls come in.
#include "StationProgram.h"
#include "support/VirtualBox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

constexpr qint64 kMiB = 1 << 20;
constexpr qint64 kOldFileBytes = qint64 { 500 } * 1024;
constexpr int kOldRecordings = 4;

// A mono 16 kHz WAV of silence, size bytes in all.
bool writeSilentWave(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto le = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    const quint32 data = quint32(size - 44);
    const QByteArray header = "RIFF" + le(data + 36, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4)
        + le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
    return file.write(header) == 44 && file.write(QByteArray(qsizetype(data), '\0')) == qint64(data);
}

qint64 recordingBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder + "/RecData", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += QFileInfo(it.next()).size();
    return total;
}

} // namespace

class StationQuotaTest : public StationProgramTest {
protected:
    const QString kRecycleStart = QStringLiteral(">>>>>>>>>>>>> Recycle Thread Start! <<<<<<<<<<<<<<<<");
    const QString kRecycleStop = QStringLiteral(">>>>>>>>>>>>> Recycle Stop! <<<<<<<<<<<<<<<<");
};

TEST_F(StationQuotaTest, CallsPastASmallQuotaRecycleTheOldestAndRowsAndFilesAgree)
{
    // A station that has been running a while: four old recordings, just under a 2 MB quota
    // (the count rounds up: 2,048,000 bytes are 2 MB). WAV, a short stop delay, 1 MB per run.
    ASSERT_TRUE(m_folder.makeDatabase());
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = 1"));
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '2' WHERE strName = 'Threshold'"));
    ASSERT_TRUE(m_folder.sql("UPDATE SystemConfig SET strValue = '1' WHERE strName = 'Delete'"));
    ASSERT_TRUE(QDir(m_folder.path()).mkpath("RecData/20261201"));
    QStringList oldFiles;
    for (int i = 1; i <= kOldRecordings; ++i) {
        const QString file = QStringLiteral("RecData/20261201/20261201_0%10000_ID%1.wav").arg(i);
        ASSERT_TRUE(writeSilentWave(m_folder.filePath(file), kOldFileBytes));
        ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (strStartTime, strFile, nTimeLength) "
                                                "VALUES ('2026-12-01 0%1:00:00', '%2', 16)")
                                     .arg(i)
                                     .arg(file)));
        oldFiles << file;
    }
    m_env.insert("ZEV100RS_DISK_PERIOD_MS", "200");
    startStation();
    pumpFor(1s); // a few reports within the quota: nothing goes
    EXPECT_EQ(m_folder.logCount(kRecycleStart), 0);

    // Two calls: together they take the folder past 2 MB.
    std::vector<std::int16_t> calls;
    for (const char* text : { "First caller, asking about the delivery of an order.",
             "Second caller, who would like the invoice sent again." }) {
        const std::vector<std::int16_t> speech = testsupport::speechSamples(QString::fromLatin1(text));
        ASSERT_FALSE(speech.empty());
        const std::vector<std::int16_t> silence = testsupport::silenceSamples(2500); // beyond the 1 s stop delay
        calls.insert(calls.end(), speech.begin(), speech.end());
        calls.insert(calls.end(), silence.begin(), silence.end());
    }
    ASSERT_TRUE(testsupport::vboxPlay(calls, false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 2; }, 60s));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount(kRecycleStop) >= 1; }, 20s)) << "no recycling run";
    // More reports after the run: the space it freed is counted, so no second run starts.
    pumpFor(1500ms);
    EXPECT_EQ(m_folder.logCount(kRecycleStart), 1);
    EXPECT_EQ(m_folder.logCount(kRecycleStop), 1);
    EXPECT_TRUE(m_folder.logHasInOrder({ kRecycleStart, kRecycleStop }));

    // The oldest went first, just enough to free more than 1 MB; both calls stay.
    const int rows = int(m_folder.sqlNumber("SELECT count(*) FROM RecordData"));
    EXPECT_EQ(rows, kOldRecordings - 3 + 2);
    EXPECT_EQ(m_folder.sqlNumber("SELECT min(nID) FROM RecordData"), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QFile::exists(m_folder.filePath(oldFiles[i]))) << oldFiles[i].toStdString();

    // Rows and files agree: every row names a file there, every file has its row.
    QSet<QString> named;
    for (int id = 1; id <= kOldRecordings + 2; ++id) {
        const QString file = m_folder.sqlText(QStringLiteral("SELECT strFile FROM RecordData WHERE nID = %1").arg(id));
        if (!file.isEmpty())
            named.insert(file);
    }
    EXPECT_EQ(named.size(), rows);
    const QStringList files = m_folder.recordingFiles();
    EXPECT_EQ(QSet<QString>(files.begin(), files.end()), named);
    EXPECT_LE(recordingBytes(m_folder.path()), 2 * kMiB);
    EXPECT_EQ(m_station.state(), QProcess::Running);
}
