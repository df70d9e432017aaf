// The built ZEV100RS against what loses calls elsewhere: a blocked record folder, a kill in
// the middle of a call, a full disk, and a call longer than one file may hold.
#include "StationProgram.h"
#include "linesignals/LineSounds.h"
#include "recorder/common/CallSideFile.h"
#include "support/VirtualBox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <spandsp.h>

#include <QMap>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mount.h>

using namespace shelltest;
using linetest::operator+=;

namespace {

constexpr int kBytesPerSecond = 32000;

// What a recording's header says, and whether it is the station's own format.
struct WaveFile {
    bool valid = false; // the format as written; RIFF size agrees with the data length
    qint64 fileSize = 0;
    quint32 dataLength = 0;
    bool complete() const { return valid && fileSize == 46 + qint64(dataLength); }
};

quint32 le32(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

WaveFile readWave(const QString& path)
{
    WaveFile wave;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wave;
    wave.fileSize = file.size();
    const QByteArray head = file.read(46);
    if (head.size() < 46)
        return wave;
    wave.dataLength = le32(head, 42);
    const bool format = head.mid(0, 4) == "RIFF" && head.mid(8, 8) == "WAVEfmt " && le32(head, 16) == 18
        && head.mid(20, 18)
            == QByteArray::fromHex("01000100803e0000007d000002001000"
                                   "0000")
        && head.mid(38, 4) == "data";
    wave.valid = format && le32(head, 4) == 38 + wave.dataLength && wave.dataLength % 2 == 0
        && 46 + qint64(wave.dataLength) <= wave.fileSize;
    return wave;
}

class StationSurvivalTest : public StationProgramTest {
protected:
    void TearDown() override
    {
        StationProgramTest::TearDown();
        if (m_mounted && ::umount(QFile::encodeName(m_folder.path()).constData()) != 0)
            ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
    }

    // Calls stored as WAV (the file a test can read back), ended by a short stop delay.
    void useWavCalls(int stopDelaySeconds)
    {
        ASSERT_TRUE(m_folder.makeDatabase());
        ASSERT_TRUE(m_folder.sql(
            QStringLiteral("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = %1").arg(stopDelaySeconds)));
    }

    // Starts the copy again after it ended; startCount counts this start too.
    void restartStation(int startCount)
    {
        m_station.start(m_folder.filePath("ZEV100RS"), {});
        ASSERT_TRUE(m_station.waitForStarted(30000));
        ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Set VOX Level to: 150") == startCount; }, 60s))
            << "the station did not start listening to the box again";
    }

    int logCountStarting(const QString& prefix) const
    {
        int count = 0;
        for (const QString& message : m_folder.logMessages())
            count += message.startsWith(prefix) ? 1 : 0;
        return count;
    }

    // Speech, then enough silence to end the call.
    static std::vector<std::int16_t> call(const QString& text, int silenceMs)
    {
        std::vector<std::int16_t> samples = testsupport::speechSamples(text);
        const std::vector<std::int16_t> silence = testsupport::silenceSamples(silenceMs);
        samples.insert(samples.end(), silence.begin(), silence.end());
        return samples;
    }

    // Every row's file exists and is a complete recording; every recording file has its row.
    void expectRowsAndFilesAgree()
    {
        QStringList rows;
        const long long count = m_folder.sqlNumber("SELECT count(*) FROM RecordData");
        for (long long i = 0; i < count; ++i)
            rows << m_folder.sqlText(
                QStringLiteral("SELECT strFile FROM RecordData ORDER BY nID LIMIT 1 OFFSET %1").arg(i));
        rows.sort();
        EXPECT_EQ(m_folder.recordingFiles(), rows);
        for (const QString& file : rows) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_TRUE(readWave(m_folder.filePath(file)).complete());
        }
    }

    // Windows of the station other than the main window and the tray icon seen so far,
    // collected while the condition is polled: message boxes and tray balloons.
    bool watchWindowsUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        return pumpUntil(
            [&] {
                for (const QString& id : windowsOf(m_station.processId(), true)) {
                    // A type once read stays: a later read can miss while the server is busy.
                    if (!m_knownWindows.contains(id) && m_newWindows.value(id).isEmpty())
                        m_newWindows.insert(id, windowType(id));
                }
                return condition();
            },
            limit);
    }
    // "DIALOG" for a message box, "TOOLTIP" for a tray balloon.
    QString windowType(const QString& id)
    {
        const QString type = runTool("xprop", { "-id", id, "_NET_WM_WINDOW_TYPE" }, m_env).output;
        const qsizetype at = type.indexOf("_NET_WM_WINDOW_TYPE_");
        return at < 0 ? type : type.mid(at + 20).section(',', 0, 0);
    }
    int newWindowsOfType(const QString& type) const { return int(m_newWindows.values().count(type)); }
    // For a failure message: every new window seen, with its type.
    std::string newWindowsSeen() const
    {
        QStringList seen;
        for (auto it = m_newWindows.cbegin(); it != m_newWindows.cend(); ++it)
            seen << it.key() + '=' + (it.value().isEmpty() ? QStringLiteral("?") : it.value());
        return ("new windows seen: " + (seen.isEmpty() ? QStringLiteral("none") : seen.join(", "))).toStdString();
    }
    void knowTheWindowsShown()
    {
        const QStringList shown = windowsOf(m_station.processId(), true);
        m_knownWindows = QSet<QString>(shown.begin(), shown.end());
        m_newWindows.clear();
    }

    // Puts the station's folder on a tmpfs of the given size, with what it held.
    // The event log stays outside it, so what the station says on a full disk can be read.
    bool mountSmallDisk(qint64 bytes, QString* reason)
    {
        QDir folder(m_folder.path());
        const QStringList names = folder.entryList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (!QFile::copy(folder.filePath(name), m_aside.filePath(name)) || !QFile::remove(folder.filePath(name))) {
                *reason = "cannot move " + name + " aside";
                return false;
            }
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            *reason = QStringLiteral("mounting a tmpfs failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            for (const QString& name : names)
                QFile::copy(m_aside.filePath(name), folder.filePath(name));
            folder.mkdir("run");
            return false;
        }
        m_mounted = true;
        for (const QString& name : names) {
            if (!QFile::copy(m_aside.filePath(name), folder.filePath(name))) {
                *reason = "cannot copy " + name + " onto the tmpfs";
                return false;
            }
        }
        QFile::setPermissions(folder.filePath("ZEV100RS"), QFile::permissions(m_aside.filePath("ZEV100RS")));
        folder.mkdir("run");
        QFile::setPermissions(folder.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::link(m_aside.filePath("recsys.log"), folder.filePath("recsys.log"));
        return true;
    }

    // Writes a filler file until the disk refuses; false when it never does.
    bool fillDisk()
    {
        QFile filler(m_folder.filePath("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(qsizetype { 64 } * 1024, '\0');
        for (int i = 0; i < 100000; ++i) {
            if (filler.write(block) != block.size())
                return true;
        }
        return false;
    }

    QSet<QString> m_knownWindows;
    QMap<QString, QString> m_newWindows; // id -> window type
    QTemporaryDir m_aside;
    bool m_mounted = false;
};

TEST_F(StationSurvivalTest, BlockedRecordFolderIsShownOnceAndTheNextCallIsStoredOnceItIsFree)
{
    useWavCalls(2);
    {
        QFile blocker(m_folder.filePath("RecData"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    startStation();
    knowTheWindowsShown();
    // Windows shown so far are not counted: the folder must not have been tried yet.
    ASSERT_EQ(logCountStarting("ERROR: Unable to create directory"), 0) << "a call began before this test's own";

    ASSERT_TRUE(testsupport::vboxPlay(call("This call finds its folder blocked by a file.", 3000), false));
    ASSERT_TRUE(watchWindowsUntil([&] { return logCountStarting("ERROR: Unable to create directory") > 0; }, 60s));
    // The box goes through the GUI thread's queue, so it may show a little after the log line.
    EXPECT_TRUE(watchWindowsUntil([&] { return newWindowsOfType("DIALOG") > 0; }, 20s)) << newWindowsSeen();
    // The rest of the call goes by; every loud buffer tries the folder again.
    ASSERT_TRUE(testsupport::vboxPlay(testsupport::silenceSamples(500), true));
    watchWindowsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(logCountStarting("ERROR: Unable to create directory"), 1);
    EXPECT_EQ(newWindowsOfType("DIALOG"), 1) << "one box for the failure, not one per buffer; " << newWindowsSeen();
    EXPECT_EQ(logCountStarting("ZEV Heart beat check [DISCONNECT]"), 0);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM ZEV Disconnect"), 0);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM REC START"), 0);
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 0);

    // The operator removes the file; the box may still be open.
    ASSERT_TRUE(QFile::remove(m_folder.filePath("RecData")));
    ASSERT_TRUE(testsupport::vboxPlay(call("The folder is free again, this call is kept.", 3000), false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1; }, 60s));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    expectRowsAndFilesAgree();
    EXPECT_EQ(logCountStarting("ZEV Heart beat check [DISCONNECT]"), 0);
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

TEST_F(StationSurvivalTest, KilledMidCallTheWaveIsValidAndStoredAtTheNextStart)
{
    useWavCalls(5);
    startStation();
    const QString text = "This call is going on when the station is killed without warning. "
                         "Every second of it counts, and the file must still be read.";
    const std::vector<std::int16_t> samples = call(text, 1000);
    ASSERT_TRUE(testsupport::vboxPlay(samples, false));

    // The file appears when its first buffer has been captured: the clock of the call.
    QString wave;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (wave.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        QDirIterator it(m_folder.filePath("RecData"), { "*.wav" }, QDir::Files, QDirIterator::Subdirectories);
        if (it.hasNext())
            wave = it.next();
        else
            QThread::usleep(2000);
    }
    const auto created = std::chrono::steady_clock::now();
    ASSERT_FALSE(wave.isEmpty()) << "no call started";
    pumpFor(3700ms);
    const auto killed = std::chrono::steady_clock::now();
    ::kill(pid_t(m_station.processId()), SIGKILL);
    ASSERT_TRUE(m_station.waitForFinished(30000));

    const WaveFile left = readWave(wave);
    ASSERT_TRUE(left.valid) << "header of " << wave.toStdString();
    EXPECT_GT(left.dataLength, 0u);
    // Audio before the first buffer's end is in the file too: the call began one buffer earlier.
    const double callSeconds = std::chrono::duration<double>(killed - created).count() + 0.1;
    const double missing = callSeconds - double(left.dataLength) / kBytesPerSecond;
    std::printf("[ figure ] killed %.2f s into the call; the header covers %.2f s: %.2f s not covered\n", callSeconds,
        double(left.dataLength) / kBytesPerSecond, missing);
    EXPECT_LE(missing, 1.0);

    restartStation(2);
    ASSERT_TRUE(pumpUntil([&] { return logCountStarting("MAIN_MSG: Recovery done: 1 stored") == 1; }, 60s));
    const QString base = QFileInfo(wave).completeBaseName();
    const QString stored = m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1");
    EXPECT_EQ(QFileInfo(stored).fileName(), base + "_ID1.wav");
    EXPECT_GE(readWave(m_folder.filePath(stored)).dataLength, left.dataLength);

    // The box held the rest of the call while nobody listened: it may come in as a call of
    // its own, stored as usual before the folder is compared with the rows.
    ASSERT_TRUE(testsupport::vboxPlay(testsupport::silenceSamples(100), true));
    pumpFor(500ms);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return m_folder.logCount("MAIN_MSG: SYSTEM REC START") - 1
                == m_folder.logCount("MAIN_MSG: SYSTEM REC STOP");
        },
        30s));
    expectRowsAndFilesAgree();
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

class StationTwoBoxSurvivalTest : public StationSurvivalTest {
protected:
    void SetUp() override
    {
        StationSurvivalTest::SetUp();
        ASSERT_TRUE(testsupport::vboxReplug(1));
        ASSERT_TRUE(testsupport::vboxAddBox(2));
        ASSERT_TRUE(testsupport::vboxReplug(2));
        ASSERT_TRUE(testsupport::vboxFlush(1));
        ASSERT_TRUE(testsupport::vboxFlush(2));
    }
    void TearDown() override
    {
        StationSurvivalTest::TearDown();
        // The next tests know one box.
        EXPECT_TRUE(testsupport::vboxUnplug(2));
        EXPECT_TRUE(testsupport::vboxReplug(1));
    }
    // Started (again) until both boxes are listened to: listening counts the starts so far too.
    void startWithBothBoxes(int listening)
    {
        m_station.setProcessChannelMode(QProcess::ForwardedChannels);
        ASSERT_NO_FATAL_FAILURE(startCopy(m_station));
        ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Set VOX Level to: 150") >= listening; }, 60s))
            << "the station did not start listening to both boxes";
    }
};

TEST_F(StationTwoBoxSurvivalTest, KilledMidCallOnTheSecondBoxItsRowComesBackOnThatChannelWithItsNumbers)
{
    useWavCalls(5);
    startWithBothBoxes(2);
    ASSERT_EQ(logCountStarting("MAIN_MSG: New box on channel 2: "), 1);

    // The caller ID between the rings, then the call, with a choice keyed early in it.
    const int bell = ADSI_STANDARD_CLASS;
    linetest::Samples line = linetest::silence(300);
    line += linetest::fskBurst(bell,
        linetest::adsiMessage(bell, CLASS_MDMF_CALLERID,
            { { MCLASS_DATETIME, "12151030" }, { MCLASS_CALLER_NUMBER, "5551234567" },
                { MCLASS_CALLER_NAME, "ALICE SMITH" } }),
        -18);
    line += linetest::silence(500);
    line += testsupport::speechSamples("Good morning, this is the second line.");
    line += linetest::dtmfTones("42", 100, 400);
    line += testsupport::speechSamples(
        "The call goes on for a while after the digits, and the station is killed in the middle of it, "
        "before it could store anything.");
    ASSERT_TRUE(testsupport::vboxPlay(line, false, 2));

    // Killed once the call's side file knows the caller and the digits.
    const auto known = [&] {
        QDirIterator it(
            m_folder.filePath("RecData"), { ".*.call" }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString side = it.next();
            const QString wave = QFileInfo(side).path() + '/' + QFileInfo(side).fileName().mid(1).chopped(5) + ".wav";
            const std::optional<CallDetails> details = readCallSideFile(wave);
            if (details && details->strCallerID == "5551234567" && details->strDTMF == "42")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil(known, 60s)) << "the side file never held the caller ID and the digits";
    ::kill(pid_t(m_station.processId()), SIGKILL);
    ASSERT_TRUE(m_station.waitForFinished(30000));
    ASSERT_TRUE(testsupport::vboxFlush(2));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 0);

    startWithBothBoxes(4);
    ASSERT_TRUE(pumpUntil([&] { return logCountStarting("MAIN_MSG: Recovery done: 1 stored") == 1; }, 60s));
    EXPECT_EQ(m_folder.sqlText("SELECT nChannel || '|' || strName || '|' || strCallerID || '|' || strCallerName || "
                               "'|' || strDTMF FROM RecordData WHERE nID = 1"),
        "2|ZEV100-2|5551234567|ALICE SMITH|42");
}

TEST_F(StationSurvivalTest, FullDiskCostsNoBoxesAndNoRowsOrFilesAreLeftUnpaired)
{
    useWavCalls(2);
    const qint64 program = QFileInfo(m_folder.filePath("ZEV100RS")).size();
    QString reason;
    if (!mountSmallDisk(program + qint64 { 4 } * 1024 * 1024, &reason))
        GTEST_SKIP() << reason.toStdString();
    m_env.insert("ZEV100RS_ROW_RETRY_PERIOD_MS", "300");
    m_env.insert("ZEV100RS_DISK_PERIOD_MS", "500");
    startStation();
    knowTheWindowsShown();
    ASSERT_TRUE(fillDisk());

    // Not a byte free: the call cannot be written at all.
    ASSERT_TRUE(testsupport::vboxPlay(call("Nothing of this call fits on the disk.", 2500), true));
    watchWindowsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(logCountStarting("ERROR: Recording file cannot be created"), 1);
    EXPECT_EQ(newWindowsOfType("TOOLTIP"), 1) << "one balloon";
    EXPECT_EQ(newWindowsOfType("DIALOG"), 0) << "no box";
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM REC START"), 0);
    EXPECT_EQ(m_folder.recordingFiles(), QStringList());
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 0);

    // Room for part of a call, none left for its row: the file is kept, its row waits.
    {
        QFile filler(m_folder.filePath("filler"));
        ASSERT_TRUE(filler.resize(filler.size() - qint64 { 3 } * kBytesPerSecond));
    }
    knowTheWindowsShown();
    ASSERT_TRUE(
        testsupport::vboxPlay(call("This call is longer than the room that is left on the disk for it.", 2500), false));
    ASSERT_TRUE(watchWindowsUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1; }, 60s))
        << m_folder.logMessages().join('\n').toStdString();
    EXPECT_EQ(logCountStarting("ERROR: Recording file cannot be written"), 1);
    EXPECT_EQ(logCountStarting("MAIN_MSG: Record kept as a file"), 1);
    EXPECT_EQ(newWindowsOfType("DIALOG"), 0) << "no box";
    const QStringList kept = m_folder.recordingFiles();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(readWave(m_folder.filePath(kept.first())).complete());
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 0);

    // Space returns: the waiting row goes in, and the next call records by itself.
    ASSERT_TRUE(QFile::remove(m_folder.filePath("filler")));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.sqlNumber("SELECT count(*) FROM RecordData") == 1; }, 30s));
    ASSERT_TRUE(testsupport::vboxPlay(call("The disk has room again and this call is stored.", 2500), false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 2; }, 60s));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 2);
    expectRowsAndFilesAgree();
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

TEST_F(StationSurvivalTest, CallLongerThanTheFileLimitBecomesTwoValidRecordings)
{
    useWavCalls(2);
    constexpr int kLimit = 4 * kBytesPerSecond;
    m_env.insert("ZEV100RS_MAX_DATA_BYTES", QString::number(kLimit));
    startStation();
    ASSERT_TRUE(testsupport::vboxPlay(
        call("This long call goes on past the limit of one file, and is kept in two parts.", 2500), false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 2; }, 60s));
    pumpFor(500ms);
    ASSERT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 2);
    expectRowsAndFilesAgree();
    const WaveFile first
        = readWave(m_folder.filePath(m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1")));
    const WaveFile second
        = readWave(m_folder.filePath(m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 2")));
    EXPECT_EQ(first.dataLength, quint32(kLimit));
    EXPECT_GT(second.dataLength, 0u);
    EXPECT_LE(second.dataLength, quint32(kLimit));
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

} // namespace
