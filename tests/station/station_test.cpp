// The station without a window, driven through a scripted capture layer: the recording flow,
// totals, the channel table, reconnection, the heartbeat and the exit.
#include "recorder/station/Station.h"

#include "StationFixture.h"

#include "recorder/common/LangTable.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace shelltest;
using testsupport::FakeWaveInput;

class StationFlowTest : public StationTest { };

TEST_F(StationFlowTest, WithoutDatabaseAndTemplateTheStationDoesNotOpen)
{
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.fdb")));
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.dfm")));
    Station station(settings());
    EXPECT_FALSE(station.open());
    EXPECT_EQ(m_boxes->texts(), QStringList { "fatal error: Can not find database(dfm) file!" });
    EXPECT_EQ(m_input.openCount(), 0) << "no recorder without a database";
}

TEST_F(StationFlowTest, OneCallIsStoredAsWavUnderItsRecordId)
{
    Station& station = startStation();
    QSignalSpy stored(&station, &Station::recordingStored);
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    ASSERT_TRUE(call(7));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));

    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP" }));
    const QString day = localName(kStart, "yyyyMMdd");
    const QString name = localName(kStart, "yyyyMMdd_HHmmss");
    const QString file = QStringLiteral("RecData/%1/%2_ID1.wav").arg(day, name);
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });
    EXPECT_EQ(m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1"), file);
    EXPECT_EQ(m_folder.sqlText("SELECT strStartTime FROM RecordData WHERE nID = 1"),
        localName(kStart, "yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(m_folder.sqlNumber("SELECT nTimeLength FROM RecordData WHERE nID = 1"), 7);
    EXPECT_EQ(m_folder.sqlNumber("SELECT nChannel FROM RecordData WHERE nID = 1"), 1);
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM RecordData WHERE nID = 1"), "ZEV100");

    QFile wav(m_folder.filePath(file));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray header = wav.read(46);
    EXPECT_TRUE(header.startsWith("RIFF"));
    EXPECT_EQ(header.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.size(), 46 + (1 + kStopBuffers) * 3200) << "the loud buffer and the silence that ended the call";
    EXPECT_EQ(station.usedBytes(), wav.size());

    // The row is told once, with its file as stored; the full path is the station's to give.
    ASSERT_EQ(stored.count(), 1);
    const auto record = stored.at(0).at(0).value<CRecordData>();
    EXPECT_EQ(record.nID, 1);
    EXPECT_EQ(record.strFile, file);
    EXPECT_EQ(station.recordingPath(record.strFile), m_folder.filePath(file));
    EXPECT_EQ(inProgress(), 0);
    EXPECT_EQ(state(), ChannelState::Idle);
    EXPECT_EQ(station.channels().first().nState, ChannelState::Idle);
}

// The database refuses the call's final name: the call stays listed under its first name, and
// the operator hears of it once.
TEST_F(StationFlowTest, ACallWhoseRowCannotTakeItsNameKeepsItAndIsToldOnce)
{
    Station& station = startStation();
    QSignalSpy failures(&station, &Station::failure);
    QSignalSpy stored(&station, &Station::recordingStored);
    ASSERT_TRUE(m_folder.sql("CREATE TRIGGER refuse_file BEFORE UPDATE OF strFile ON RecordData "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    ASSERT_TRUE(call(3));
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));

    const QString first
        = QStringLiteral("RecData/%1/%2.wav").arg(localName(kStart, "yyyyMMdd"), localName(kStart, "yyyyMMdd_HHmmss"));
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { first });
    EXPECT_EQ(m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1"), first);
    ASSERT_EQ(stored.count(), 1);
    EXPECT_EQ(stored.at(0).at(0).value<CRecordData>().strFile, first);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.at(0).at(0).toString().contains(first)) << failures.at(0).at(0).toString().toStdString();
}

TEST_F(StationFlowTest, TotalsCountTheDatabaseAndEachNewCallOnce)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds totalsDelay;
        bool callAfterTheCount;
    };
    const Case cases[] = {
        { "a call stored while the loader waits", 500ms, false },
        { "a call stored after the loader's count", 50ms, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_folder.sql("DELETE FROM RecordData"));
        // Rows and their files go together: a file left without its row would be recovered.
        ASSERT_TRUE(QDir(m_folder.filePath("RecData")).removeRecursively());
        ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strFile) VALUES "
                                 "('2024-01-01 10:00:00', 60, 'a.wav'), ('2024-01-01 11:00:00', 3540, 'b.wav')"));
        m_totalsDelay = c.totalsDelay;
        m_station = std::make_unique<Station>(settings());
        m_current = m_station.get();
        TotalsSeen totals(*m_station);
        ASSERT_TRUE(m_station->open());
        m_station->start();
        if (c.callAfterTheCount) {
            ASSERT_TRUE(pumpUntil([&] { return totals.count == 2; }));
        }
        const int stored = m_folder.logCount("MAIN_MSG: SYSTEM REC STOP");
        ASSERT_TRUE(call(5));
        ASSERT_TRUE(pumpUntil([&] { return storedCount(stored + 1); }));
        ASSERT_TRUE(pumpUntil([&] { return totals.count == 3 && totals.seconds == 3605; }));
        pumpFor(2 * c.totalsDelay); // past the loader's moment
        EXPECT_EQ(totals.count, 3);
        EXPECT_EQ(totals.seconds, 3605);
        m_station.reset();
    }
}

TEST_F(StationFlowTest, StopDelayComesFromTheChannelsOwnRow)
{
    struct Case {
        const char* setup;
        int silentBuffersToStop;
    };
    const Case cases[] = {
        { "UPDATE DOraConfig SET nRecStopDelaySec = 2", 20 },
        // A row numbered otherwise is still the first channel's, with its own delay.
        { "UPDATE DOraConfig SET nID = 7, nRecStopDelaySec = 3", 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        StationFolder folder;
        ASSERT_TRUE(folder.makeDatabase());
        ASSERT_TRUE(folder.sql(QString::fromLatin1(c.setup)));
        StationSettings s = settings();
        s.programFolder = folder.path();
        FakeWaveInput input;
        s.waveInput = &input;
        Station station(s);
        ASSERT_TRUE(station.open());
        station.start();
        auto stream = input.stream();
        ASSERT_TRUE(stream && stream->feed(kLoud));
        for (int i = 0; i < c.silentBuffersToStop - 1; ++i)
            ASSERT_TRUE(stream->feed(kSilent));
        pumpFor(100ms);
        EXPECT_EQ(folder.logCount("MAIN_MSG: ZEV REC STOP"), 0);
        ASSERT_TRUE(stream->feed(kSilent));
        EXPECT_TRUE(pumpUntil([&] { return folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1; }));
    }
}

TEST_F(StationFlowTest, VoxLevelComesFromTheLanguageFile)
{
    struct Case {
        const char* vlLine; // nullptr: no VL line at all
        std::int16_t quiet; // just below the threshold
        std::int16_t loud; // at the threshold
    };
    const Case cases[] = {
        { nullptr, 149, 150 }, // none: the shipped level, not the recorder's 500 that loses quiet calls
        { "VL=  +160abc", 159, 160 }, // leading blanks and a sign, digits up to the first other character
        { "VL=900", 499, 500 }, // above 500: 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vlLine ? c.vlLine : "no VL");
        QFile lang(m_folder.filePath("lang.ini"));
        ASSERT_TRUE(lang.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(lang.readAll()).split('\n');
        lang.close();
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("VL="); }),
            lines.end());
        if (c.vlLine)
            lines << QString::fromLatin1(c.vlLine);
        ASSERT_TRUE(lang.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lang.write(lines.join('\n').toUtf8());
        lang.close();
        LoadLangFile(m_folder.filePath("lang.ini"));

        FakeWaveInput input;
        StationSettings s = settings();
        s.waveInput = &input;
        auto station = std::make_unique<Station>(s);
        ASSERT_TRUE(station->open());
        station->start();
        auto stream = input.stream();
        const int before = m_folder.logCount("MAIN_MSG: ZEV REC STOP");
        ASSERT_TRUE(stream->feed(toneBuffer(c.quiet)));
        ASSERT_TRUE(stream->feed(kSilent));
        pumpFor(100ms);
        EXPECT_EQ(m_folder.logCount("MAIN_MSG: ZEV REC STOP"), before) << "below the threshold";
        ASSERT_TRUE(stream->feed(toneBuffer(c.loud)));
        for (int i = 0; i < kStopBuffers; ++i)
            ASSERT_TRUE(stream->feed(kSilent));
        EXPECT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: ZEV REC STOP") == before + 1; }));
        station.reset();
    }
    // The missing and the too large level were each told once, in the log and in a box.
    EXPECT_EQ(m_boxes->texts().filter(QStringLiteral("VOX level")).size(), 2)
        << m_boxes->texts().join(" | ").toStdString();
}

TEST_F(StationFlowTest, ChannelTableTakesAtMostSeventeenRows)
{
    for (int id = 2; id <= 20; ++id) {
        ASSERT_TRUE(m_folder.sql(
            QStringLiteral("INSERT INTO DOraConfig (nID, strName, nRecStopDelaySec) VALUES (%1, 'line %1', %1)")
                .arg(id)));
    }
    Station& station = startStation();
    const ChannelTable channels = station.channels();
    ASSERT_EQ(channels.size(), 17);
    for (int i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(channels[i].nIndex, i + 1);
        EXPECT_EQ(channels[i].nID, i + 1);
    }
    EXPECT_EQ(channels[16].strName, "line 17");
    EXPECT_EQ(channels[0].strName, "ZEV100");
}

TEST_F(StationFlowTest, WithoutTheBoxItReconnectsEachPeriod)
{
    EXPECT_EQ(StationSettings {}.reconnectPeriod, 1500ms);
    EXPECT_EQ(StationSettings {}.totalsDelay, 1000ms);
    m_input.setDevices({ "Built-in Audio" });
    startStation();
    EXPECT_EQ(state(), ChannelState::Disconnected);
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Reconnect...") >= 2; }));
    EXPECT_EQ(m_folder.logCount("Connected !"), 0);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Start Reconnect..."), 0) << "only a lost box logs that";

    m_input.setDevices({ "Built-in Audio", "USB Audio Device" });
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Connected !") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    const int attempts = m_folder.logCount("Reconnect...");
    pumpFor(3 * kReconnect);
    EXPECT_EQ(m_folder.logCount("Reconnect..."), attempts) << "the timer stops once connected";
}

// Boxes plugged in while the station runs: looked for when the audio layer tells, and each
// period only while it cannot.
class BoxWatchTest : public StationTest {
protected:
    StationSettings settings() override
    {
        StationSettings s = StationTest::settings();
        s.newBoxScanPeriod = m_scanPeriod;
        return s;
    }
    bool secondBoxIdle() { return station().channels().size() == 2 && state(2) == ChannelState::Idle; }

    std::chrono::milliseconds m_scanPeriod = 24h;
};

TEST_F(BoxWatchTest, ABoxPluggedInWhileEveryChannelRecordsIsFoundWhenTheAudioLayerTells)
{
    m_input.offerWatch();
    m_input.setDevices({ "USB Audio Device@box-1" });
    startStation();
    ASSERT_TRUE(callStarted());
    m_input.setDevices({ "USB Audio Device@box-1", "USB Audio Device@box-2" });
    ASSERT_TRUE(pumpUntil([&] { return secondBoxIdle(); })) << "found without a periodic look (a day apart)";
    EXPECT_EQ(state(1), ChannelState::Recording);
}

TEST_F(BoxWatchTest, WhileTheWatchLapsesABoxPluggedInIsFoundByTheLookEachPeriod)
{
    m_scanPeriod = 20ms;
    m_input.offerWatch();
    m_input.setDevices({ "USB Audio Device@box-1" });
    startStation();
    ASSERT_TRUE(pumpUntil([&] { return state(1) == ChannelState::Idle; }));
    m_input.setWatching(false);
    m_input.setDevices({ "USB Audio Device@box-1", "USB Audio Device@box-2" });
    ASSERT_TRUE(pumpUntil([&] { return secondBoxIdle(); })) << "the watch said nothing of it";
}

TEST_F(StationFlowTest, ASilentBoxIsClosedByTheHeartbeatAndReopened)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    startStation();
    auto first = m_input.stream();
    ASSERT_TRUE(first->feed(kSilent)); // the first level event arms the watch
    first->lose();
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    EXPECT_EQ(state(), ChannelState::Disconnected);
    const QStringList log = m_folder.logMessages();
    EXPECT_TRUE(std::any_of(
        log.begin(), log.end(), [](const QString& m) { return m.startsWith("ZEV Heart beat check [DISCONNECT]: "); }));
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: Start Reconnect..." }));
    // The same box is still listed: the next attempt opens a new stream.
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Connected !") == 1; }));
    EXPECT_EQ(m_input.openCount(), 2);
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
}

TEST_F(StationFlowTest, AStreamThatNeverDeliversIsALostBoxAndTheNextOpeningCaptures)
{
    struct Case {
        const char* name;
        bool beforeOpening;
        std::function<void(FakeWaveInput&)> breakFirstStream;
    };
    const Case cases[] = {
        { "start fails", true,
            [](FakeWaveInput& input) {
                input.failAt(testsupport::FakeWaveStep::Start, platform::WaveResult::DeviceLost, 0, 1);
            } },
        { "lost before the first buffer", false, [](FakeWaveInput& input) { input.stream()->lose(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_heartbeat = { std::chrono::milliseconds(50), std::chrono::milliseconds(200), std::chrono::milliseconds(300) };
        FakeWaveInput input;
        StationSettings s = settings();
        s.waveInput = &input;
        m_station = std::make_unique<Station>(s);
        m_current = m_station.get();
        if (c.beforeOpening)
            c.breakFirstStream(input);
        ASSERT_TRUE(m_station->open());
        m_station->start();
        if (!c.beforeOpening)
            c.breakFirstStream(input);
        ASSERT_TRUE(pumpUntil([&] { return input.openCount() == 2 && state() == ChannelState::Idle; }));
        auto stream = input.stream();
        ASSERT_TRUE(stream->feed(kLoud));
        ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Recording; }));
        m_station.reset();
    }
}

TEST_F(StationFlowTest, LosingTheBoxMidCallStoresTheCallFirst)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    startStation();
    auto stream = m_input.stream();
    ASSERT_TRUE(stream->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Recording; }));
    stream->lose();
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP",
        "MAIN_MSG: SYSTEM REC STOP", "MAIN_MSG: SYSTEM ZEV Disconnect" }));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(m_folder.recordingFiles().size(), 1);
    EXPECT_TRUE(m_folder.recordingFiles().first().endsWith("_ID1.wav"));
    EXPECT_EQ(inProgress(), 0);
    EXPECT_EQ(state(), ChannelState::Disconnected);
}

namespace {

// Stands for an operator who leaves a box open: the GUI thread keeps running its event
// loop (as under a modal box) until the condition holds, then answers.
class SlowOperator final : public platform::MessageBoxPresenter {
public:
    explicit SlowOperator(std::function<bool()> until)
        : m_until(std::move(until))
    {
    }
    platform::MessageBoxAnswer present(const platform::MessageBoxRequest& request) override
    {
        m_texts << request.text;
        pumpUntil(m_until);
        return platform::MessageBoxAnswer::Ok;
    }
    QStringList m_texts;

private:
    std::function<bool()> m_until;
};

} // namespace

TEST_F(StationFlowTest, LosingTheBoxWhileTheCaptureThreadWaitsOnAMessageBoxDoesNotDeadlock)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    // A file where the recordings folder's day folder should go: the recorder cannot start a file.
    QFile blocker(m_folder.filePath("RecData"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto slow = std::make_shared<SlowOperator>([this] {
        const QStringList log = m_folder.logMessages();
        return std::any_of(log.begin(), log.end(), [](const QString& m) { return m.startsWith("ZEV Heart beat"); });
    });
    auto previous = platform::setMessageBoxPresenter(slow);

    startStation();
    auto stream = m_input.stream();
    ASSERT_TRUE(stream->feed(kSilent));
    // The loud buffer's callback now waits on "Unable to create directory" while the watch fires.
    ASSERT_TRUE(stream->waitForQueuedBuffer());
    ASSERT_TRUE(stream->deliver(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    EXPECT_EQ(slow->m_texts, QStringList { "Unable to create directory" });
    EXPECT_EQ(state(), ChannelState::Disconnected);
    EXPECT_TRUE(stream->isClosed());
    platform::setMessageBoxPresenter(previous);
}

TEST_F(StationFlowTest, ExitWhileDisconnectedQuitsAtOnceAndStopsReconnecting)
{
    m_input.setDevices({});
    Station& station = startStation();
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Reconnect...") >= 1; }));
    QSignalSpy quit(&station, &Station::quitReady);
    station.requestExit();
    m_input.setDevices({ "USB Audio Device" });
    ASSERT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
    const int attempts = m_folder.logCount("Reconnect...");
    pumpFor(3 * kReconnect);
    EXPECT_EQ(m_folder.logCount("Reconnect..."), attempts);
    EXPECT_EQ(m_input.openCount(), 0) << "no reconnection behind the exit";
    EXPECT_TRUE(station.finishExit());
    EXPECT_FALSE(station.finishExit()) << "the quit's work runs once";
}

TEST_F(StationFlowTest, ExitDuringACallStoresItBeforeTheQuit)
{
    Station& station = startStation();
    QSignalSpy quit(&station, &Station::quitReady);
    ASSERT_TRUE(callStarted());
    ASSERT_EQ(inProgress(), 1);
    station.requestExit();
    ASSERT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
    ASSERT_TRUE(station.finishExit());
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP", "MAIN_MSG: SYSTEM --- QUIT ---" }));
    EXPECT_EQ(m_folder.sqlText("SELECT strFile FROM RecordData"), m_folder.recordingFiles().value(0));
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM --- QUIT ---"), 1);
    EXPECT_TRUE(m_input.stream()->isClosed());
}

TEST_F(StationFlowTest, AFailedConversionIsStoredAsWaveAndDoesNotHoldOffTheExit)
{
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 1"));
    // A folder where the MP3 should go: the converter cannot write it.
    const QString stem
        = QStringLiteral("RecData/%1/%2").arg(localName(kStart, "yyyyMMdd"), localName(kStart, "yyyyMMdd_HHmmss"));
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(stem + ".mp3"));
    Station& station = startStation();
    QSignalSpy quit(&station, &Station::quitReady);
    QSignalSpy changed(&station, &Station::recordingFileChanged);
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    EXPECT_EQ(m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1"), stem + "_ID1.wav");
    EXPECT_TRUE(QFile::exists(m_folder.filePath(stem + "_ID1.wav")));
    EXPECT_EQ(inProgress(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toString(), stem + "_ID1.wav");
    station.requestExit();
    EXPECT_TRUE(pumpUntil([&] { return quit.count() >= 1; }));
}

TEST_F(StationFlowTest, LosingTheBoxWhileACallIsConvertedKeepsTheCall)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 1"));
    startStation();
    ASSERT_TRUE(call());
    m_input.stream()->lose();
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1) && m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1");
    EXPECT_TRUE(file.endsWith("_ID1.mp3")) << file.toStdString();
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });
    EXPECT_EQ(inProgress(), 0);
}

TEST_F(StationFlowTest, EveryCallThatCannotBeStoredIsToldAndTheReturnOfStoringToo)
{
    // A file where the recordings folder should go: no call can get a file.
    QFile blocker(m_folder.filePath("RecData"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Station& station = startStation();
    QSignalSpy storing(&station, &Station::storingChanged);
    QSignalSpy failures(&station, &Station::failure);
    QSignalSpy notices(&station, &Station::notice);
    auto stream = m_input.stream();
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    const auto lostCall = [&] {
        if (!stream->feed(kLoud))
            return false;
        for (int i = 0; i < kStopBuffers; ++i) {
            if (!stream->feed(kSilent))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(lostCall());
    ASSERT_TRUE(lostCall());
    const QStringList log = m_folder.logMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                  [](const QString& m) { return m.startsWith("MAIN_MSG: A call could not be recorded: "); }),
        2)
        << "each lost call is logged";
    ASSERT_TRUE(pumpUntil([&] { return storing.count() == 1; }));
    EXPECT_FALSE(storing.at(0).at(0).toBool());
    EXPECT_FALSE(station.isStoring());
    EXPECT_EQ(failures.count(), 1) << "the operator is told once that storing fails";
    EXPECT_EQ(rows(), 0);

    // The folder is free again: the next call is stored, and the operator hears so.
    ASSERT_TRUE(QFile::remove(m_folder.filePath("RecData")));
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1) && storing.count() == 2; }));
    EXPECT_TRUE(storing.at(1).at(0).toBool());
    EXPECT_TRUE(station.isStoring());
    EXPECT_EQ(notices.count(), 1);
    EXPECT_EQ(rows(), 1);
}

TEST_F(StationFlowTest, ALostBoxAndItsReturnAreTold)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    Station& station = startStation();
    QSignalSpy failures(&station, &Station::failure);
    QSignalSpy notices(&station, &Station::notice);
    auto first = m_input.stream();
    ASSERT_TRUE(first->feed(kSilent));
    first->lose();
    ASSERT_TRUE(pumpUntil([&] { return failures.count() == 1; }));
    EXPECT_EQ(failures.at(0).at(0).toString(), GetLangText("TRAY_BOX_LOST").arg("ZEV100"));
    ASSERT_TRUE(pumpUntil([&] { return notices.count() == 1; }));
    EXPECT_EQ(notices.at(0).at(0).toString(), GetLangText("TRAY_BOX_BACK").arg("ZEV100"));
}

TEST_F(StationFlowTest, TotalsComeDownWhenRecordingsAreDeleted)
{
    ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strFile) VALUES "
                             "('2024-01-01 10:00:00', 60, 'RecData/a.wav'), ('2024-01-01 11:00:00', 40, 'b.wav')"));
    m_station = std::make_unique<Station>(settings());
    m_current = m_station.get();
    TotalsSeen totals(*m_station);
    ASSERT_TRUE(m_station->open());
    m_station->start();
    ASSERT_TRUE(pumpUntil([&] { return totals.count == 2; }));
    ASSERT_TRUE(call(5));
    ASSERT_TRUE(pumpUntil([&] { return totals.count == 3 && totals.seconds == 105; }));
    const RecordingDeletion outcome = m_station->deleteRecordings(m_station->recentRecords().mid(1, 1));
    ASSERT_EQ(outcome.deleted.size(), 1);
    EXPECT_TRUE(pumpUntil([&] { return totals.count == 2 && totals.seconds == 65; }))
        << totals.count << " " << totals.seconds;
}
