// The main window driven through a scripted capture layer: the recording flow, the lists,
// reconnection and exit, with exact control over buffers and the clock.
#include "recorder/shell/MainFrame.h"

#include "ScriptedStation.h"

#include "recorder/common/LangTable.h"
#include "recorder/shell/RecordingStore.h"
#include "recorder/shell/SystemTray.h"
#include "recorder/shell/WindowMessages.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace shelltest;
using testsupport::FakeWaveInput;

class MainFrameTest : public ScriptedStationTest { };

TEST_F(MainFrameTest, WithoutDatabaseAndTemplateTheWindowDoesNotComeUp)
{
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.fdb")));
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.dfm")));
    CMainFrame frame(settings());
    EXPECT_FALSE(frame.Create());
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(m_boxes->texts(), QStringList { "fatal error: Can not find database(dfm) file!" });
    EXPECT_EQ(m_input.openCount(), 0) << "no recorder without a window";
}

TEST_F(MainFrameTest, OneCallIsStoredAsWavUnderItsRecordId)
{
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] { return frame.channelState() == ChannelState::Idle; }));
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
    EXPECT_EQ(m_folder.sqlText("SELECT strName FROM RecordData WHERE nID = 1"), "ZEV100");

    QFile wav(m_folder.filePath(file));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray header = wav.read(46);
    EXPECT_TRUE(header.startsWith("RIFF"));
    EXPECT_EQ(header.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.size(), 46 + (1 + kStopBuffers) * 3200) << "the loud buffer and the silence that ended the call";
    EXPECT_EQ(frame.usedBytes(), wav.size());

    ASSERT_EQ(frame.recentRecords().size(), 1);
    EXPECT_EQ(frame.recentRecords().first().nID, 1);
    QTableView* list = frame.mainView()->livePage()->findChild<QTableView*>("recordList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(cellText(list, 0, 0), "1");
    EXPECT_EQ(cellText(list, 0, 4), "wav");

    EXPECT_EQ(frame.recordingsInProgress(), 0);
    EXPECT_EQ(frame.channelState(), ChannelState::Idle);
    EXPECT_EQ(frame.channels().first().nState, ChannelState::Idle);
}

TEST_F(MainFrameTest, TotalsCountTheDatabaseAndEachNewCallOnce)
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
    const QString unit = GetLangText("INFO_UNIT_COUNT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_folder.sql("DELETE FROM RecordData"));
        // Rows and their files go together: a file left without its row would be recovered.
        ASSERT_TRUE(QDir(m_folder.filePath("RecData")).removeRecursively());
        ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, nTimeLength, strFile) VALUES "
                                 "('2024-01-01 10:00:00', 60, 'a.wav'), ('2024-01-01 11:00:00', 3540, 'b.wav')"));
        m_totalsDelay = c.totalsDelay;
        CMainFrame& frame = start();
        auto shows = [&](int count) {
            auto* label = frame.formInfo()->findChild<QLabel*>("totalCount");
            return label && label->text() == QStringLiteral("%1 %2").arg(count).arg(unit);
        };
        if (c.callAfterTheCount) {
            ASSERT_TRUE(pumpUntil([&] { return shows(2); }));
        }
        const int stored = m_folder.logCount("MAIN_MSG: SYSTEM REC STOP");
        ASSERT_TRUE(call(5));
        ASSERT_TRUE(pumpUntil([&] { return storedCount(stored + 1); }));
        ASSERT_TRUE(pumpUntil([&] { return shows(3) && frame.totalSeconds() == 3605; }));
        pumpFor(2 * c.totalsDelay); // past the loader's moment
        EXPECT_EQ(frame.totalCount(), 3);
        EXPECT_EQ(frame.totalSeconds(), 3605);
        EXPECT_EQ(frame.formInfo()->findChild<QLabel*>("totalLength")->text(), FormatDuration(3605, true));
        m_frame.reset();
    }
}

TEST_F(MainFrameTest, ThirtyThirdCallDropsTheOldestRowWithoutReadingTheDatabase)
{
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(m_folder.sql(QStringLiteral("INSERT INTO RecordData (strStartTime, strFile) VALUES ('2024-01-01 "
                                                "10:00:%1', 'RecData/x/%1.wav')")
                                     .arg(i, 2, 10, QLatin1Char('0'))));
    }
    CMainFrame& frame = start();
    ASSERT_EQ(frame.recentRecords().size(), 32);
    EXPECT_EQ(frame.recentRecords().last().nID, 1);
    // A row the window has not read: a refill from the database would show it.
    ASSERT_TRUE(m_folder.sql("INSERT INTO RecordData (strStartTime, strFile) VALUES ('2024-01-01 11:00:00', 's.wav')"));

    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    const QList<CRecordData>& recent = frame.recentRecords();
    ASSERT_EQ(recent.size(), 32);
    EXPECT_EQ(recent.first().nID, 34);
    EXPECT_EQ(recent.at(1).nID, 32);
    EXPECT_EQ(recent.last().nID, 2);
    QTableView* list = frame.mainView()->livePage()->findChild<QTableView*>("recordList");
    ASSERT_EQ(list->model()->rowCount(), 32);
    EXPECT_EQ(cellText(list, 0, 0), "34");
    EXPECT_EQ(cellText(list, 31, 0), "2");
}

TEST_F(MainFrameTest, StopDelayComesFromTheRowWithId1OrIsOneSecond)
{
    struct Case {
        const char* setup;
        int silentBuffersToStop;
    };
    const Case cases[] = {
        { "UPDATE DOraConfig SET nRecStopDelaySec = 2", 20 },
        { "UPDATE DOraConfig SET nID = 7, nRecStopDelaySec = 3", 10 }, // no row 1: one second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        StationFolder folder;
        ASSERT_TRUE(folder.makeDatabase());
        ASSERT_TRUE(folder.sql(QString::fromLatin1(c.setup)));
        MainFrameSettings s = settings();
        s.programFolder = folder.path();
        FakeWaveInput input;
        s.waveInput = &input;
        CMainFrame frame(s);
        ASSERT_TRUE(frame.Create());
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

TEST_F(MainFrameTest, VoxLevelComesFromTheLanguageFile)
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
        MainFrameSettings s = settings();
        s.waveInput = &input;
        auto frame = std::make_unique<CMainFrame>(s);
        ASSERT_TRUE(frame->Create());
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
        frame.reset();
    }
    // The missing and the too large level were each told once, in the log and in a box.
    EXPECT_EQ(m_boxes->texts().filter(QStringLiteral("VOX level")).size(), 2)
        << m_boxes->texts().join(" | ").toStdString();
}

TEST_F(MainFrameTest, ChannelTableTakesAtMostSeventeenRows)
{
    for (int id = 2; id <= 20; ++id) {
        ASSERT_TRUE(m_folder.sql(
            QStringLiteral("INSERT INTO DOraConfig (nID, strName, nRecStopDelaySec) VALUES (%1, 'line %1', %1)")
                .arg(id)));
    }
    CMainFrame& frame = start();
    const ChannelTable& channels = frame.channels();
    ASSERT_EQ(channels.size(), 17);
    for (int i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(channels[i].nIndex, i + 1);
        EXPECT_EQ(channels[i].nID, i + 1);
    }
    EXPECT_EQ(channels[16].strName, "line 17");
    EXPECT_EQ(frame.formInfo()->channels().size(), 17);
    EXPECT_EQ(frame.formInfo()->findChild<QLabel*>("deviceName")->text(), "ZEV100");
}

TEST_F(MainFrameTest, WithoutTheBoxItReconnectsEachPeriod)
{
    EXPECT_EQ(MainFrameSettings {}.reconnectPeriod, 1500ms);
    EXPECT_EQ(MainFrameSettings {}.totalsDelay, 1000ms);
    m_input.setDevices({ "Built-in Audio" });
    CMainFrame& frame = start();
    EXPECT_EQ(frame.channelState(), ChannelState::Disconnected);
    EXPECT_TRUE(frame.isReconnecting());
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Reconnect...") >= 2; }));
    EXPECT_EQ(m_folder.logCount("Connected !"), 0);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Start Reconnect..."), 0) << "only a lost box logs that";

    m_input.setDevices({ "Built-in Audio", "USB Audio Device" });
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Connected !") == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return frame.channelState() == ChannelState::Idle; }));
    EXPECT_FALSE(frame.isReconnecting());
    const int attempts = m_folder.logCount("Reconnect...");
    pumpFor(3 * kReconnect);
    EXPECT_EQ(m_folder.logCount("Reconnect..."), attempts) << "the timer stops once connected";
}

TEST_F(MainFrameTest, ASilentBoxIsClosedByTheHeartbeatAndReopened)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    CMainFrame& frame = start();
    auto first = m_input.stream();
    ASSERT_TRUE(first->feed(kSilent)); // the first level event arms the watch
    first->lose();
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    EXPECT_EQ(frame.channelState(), ChannelState::Disconnected);
    const QStringList log = m_folder.logMessages();
    EXPECT_TRUE(std::any_of(
        log.begin(), log.end(), [](const QString& m) { return m.startsWith("ZEV Heart beat check [DISCONNECT]: "); }));
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: Start Reconnect..." }));
    // The same box is still listed: the next attempt opens a new stream.
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Connected !") == 1; }));
    EXPECT_EQ(m_input.openCount(), 2);
    ASSERT_TRUE(pumpUntil([&] { return frame.channelState() == ChannelState::Idle; }));
}

TEST_F(MainFrameTest, AStreamThatNeverDeliversIsALostBoxAndTheNextOpeningCaptures)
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
        m_frame = std::make_unique<CMainFrame>([&] {
            MainFrameSettings s = settings();
            s.waveInput = &input;
            return s;
        }());
        if (c.beforeOpening)
            c.breakFirstStream(input);
        ASSERT_TRUE(m_frame->Create());
        if (!c.beforeOpening)
            c.breakFirstStream(input);
        ASSERT_TRUE(pumpUntil([&] { return input.openCount() == 2 && m_frame->channelState() == ChannelState::Idle; }));
        auto stream = input.stream();
        ASSERT_TRUE(stream->feed(kLoud));
        ASSERT_TRUE(pumpUntil([&] { return m_frame->channelState() == ChannelState::Recording; }));
        m_frame.reset();
    }
}

TEST_F(MainFrameTest, LosingTheBoxMidCallStoresTheCallFirst)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    CMainFrame& frame = start();
    auto stream = m_input.stream();
    ASSERT_TRUE(stream->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return frame.channelState() == ChannelState::Recording; }));
    stream->lose();
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP",
        "MAIN_MSG: SYSTEM REC STOP", "MAIN_MSG: SYSTEM ZEV Disconnect" }));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    EXPECT_EQ(m_folder.recordingFiles().size(), 1);
    EXPECT_TRUE(m_folder.recordingFiles().first().endsWith("_ID1.wav"));
    EXPECT_EQ(frame.recordingsInProgress(), 0);
    EXPECT_EQ(frame.channelState(), ChannelState::Disconnected);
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

TEST_F(MainFrameTest, LosingTheBoxWhileTheCaptureThreadWaitsOnAMessageBoxDoesNotDeadlock)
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

    CMainFrame& frame = start();
    auto stream = m_input.stream();
    ASSERT_TRUE(stream->feed(kSilent));
    // The loud buffer's callback now waits on "Unable to create directory" while the watch fires.
    ASSERT_TRUE(stream->waitForQueuedBuffer());
    ASSERT_TRUE(stream->deliver(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    EXPECT_EQ(slow->m_texts, QStringList { "Unable to create directory" });
    EXPECT_EQ(frame.channelState(), ChannelState::Disconnected);
    EXPECT_TRUE(stream->isClosed());
    platform::setMessageBoxPresenter(previous);
}

TEST_F(MainFrameTest, ExitAsksFirstAndClosesOnlyOnOk)
{
    struct Case {
        platform::MessageBoxAnswer answer;
        bool closes;
    };
    for (const Case c :
        { Case { platform::MessageBoxAnswer::Cancel, false }, Case { platform::MessageBoxAnswer::Ok, true } }) {
        SCOPED_TRACE(c.closes ? "OK" : "Cancel");
        m_boxes->setAnswer(c.answer);
        CMainFrame& frame = start();
        QSignalSpy closed(&frame, &CMainFrame::frameClosed);
        QAction* exit = frame.viewMenu()->findChild<QAction*>("command57665");
        ASSERT_NE(exit, nullptr);
        exit->trigger();
        const platform::MessageBoxRequest asked = m_boxes->requests().back();
        EXPECT_EQ(asked.text, GetLangText("EXIT_MSG"));
        EXPECT_EQ(asked.caption, GetLangText("EXIT_TITLE"));
        EXPECT_EQ(asked.buttons, platform::MessageBoxButtons::OkCancel);
        EXPECT_EQ(asked.icon, platform::MessageBoxIcon::Question);
        EXPECT_EQ(pumpUntil([&] { return closed.count() == 1; }, c.closes ? 30s : 1s), c.closes);
        EXPECT_EQ(frame.isVisible(), !c.closes);
        EXPECT_EQ(m_input.stream()->isClosed(), c.closes);
        m_frame.reset();
    }
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: SYSTEM --- QUIT ---" }))
        << m_folder.logMessages().join("\n").toStdString();
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: Start Reconnect..."), 0);
}

TEST_F(MainFrameTest, ExitWhileDisconnectedClosesAtOnceAndStopsReconnecting)
{
    m_input.setDevices({});
    CMainFrame& frame = start();
    ASSERT_TRUE(frame.isReconnecting());
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    frame.RequestExit();
    EXPECT_FALSE(frame.isReconnecting());
    m_input.setDevices({ "USB Audio Device" });
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    pumpFor(3 * kReconnect);
    EXPECT_EQ(m_input.openCount(), 0) << "no reconnection behind the exit";
}

TEST_F(MainFrameTest, ExitDuringACallStoresItBeforeClosing)
{
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    ASSERT_TRUE(m_input.stream()->feed(kLoud));
    ASSERT_TRUE(pumpUntil([&] { return frame.recordingsInProgress() == 1; }));
    frame.RequestExit();
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP", "MAIN_MSG: SYSTEM --- QUIT ---" }));
    EXPECT_EQ(m_folder.sqlText("SELECT strFile FROM RecordData"), m_folder.recordingFiles().value(0));
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM --- QUIT ---"), 1);
}

TEST_F(MainFrameTest, CloseBoxHidesTheWindowAndRecordingGoesOn)
{
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    frame.close();
    EXPECT_FALSE(frame.isVisible() && !frame.isMinimized()) << "hidden (or minimised without a tray)";
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    EXPECT_EQ(closed.count(), 0);

    // A wake from a second start brings it back, maximised.
    WindowMessageEvent wake(WM_PIPE_WAKE);
    QCoreApplication::sendEvent(&frame, &wake);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(frame.isMaximized());
}

TEST_F(MainFrameTest, RowsFollowTheWindowHeightWithLockedHandles)
{
    CMainFrame& frame = start();
    EXPECT_EQ(frame.minimumSize(), QSize(1050, 600));
    EXPECT_EQ(frame.innerSplitter()->sizes().value(0), 140);
    for (const int height : { 700, 900 }) {
        SCOPED_TRACE(height);
        frame.resize(1200, height);
        pumpUntil([&] { return frame.height() == height; }, 5s);
        const QList<int> rows = frame.outerSplitter()->sizes();
        ASSERT_EQ(rows.size(), 2);
        // The playback row keeps 35 pixels once the menu, toolbar and status bar have taken theirs.
        EXPECT_EQ(rows[1], 35);
        EXPECT_EQ(rows[0] + rows[1] + frame.outerSplitter()->handleWidth(),
            height - frame.menuBar()->height() - frame.toolBar()->height() - frame.statusBar()->height());
        EXPECT_EQ(frame.outerSplitter()->widget(1), frame.playbackBar());
    }
    for (QSplitter* splitter : { frame.outerSplitter(), frame.innerSplitter() }) {
        for (int i = 1; i < splitter->count(); ++i)
            EXPECT_FALSE(splitter->handle(i)->isEnabled());
    }
}

TEST_F(MainFrameTest, TrayMenuTextsAreSetEachTimeItOpens)
{
    CMainFrame& frame = start();
    QMenu* menu = frame.tray()->menu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    actions[0]->setText("stale");
    emit menu->aboutToShow();
    EXPECT_EQ(actions[0]->text(), GetLangText("TRAY_MAXSIZE"));
    EXPECT_EQ(actions[1]->text(), GetLangText("TRAY_MINISIZE"));
    EXPECT_EQ(actions[3]->text(), GetLangText("TRAY_EXIT"));

    const QMenu* view = frame.viewMenu();
    EXPECT_EQ(view->title(), GetLangText("MENU_VIEW"));
    EXPECT_EQ(view->findChild<QAction*>("command32781")->text(), GetLangText("MENU_VIEW_MINISIZE"));
    EXPECT_EQ(view->findChild<QAction*>("command57665")->text(), GetLangText("MENU_VIEW_EXIT"));
}

TEST_F(MainFrameTest, AFailedConversionIsStoredAsWaveAndDoesNotHoldOffTheExit)
{
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 1"));
    // A folder where the MP3 should go: the converter cannot write it.
    const QString stem
        = QStringLiteral("RecData/%1/%2").arg(localName(kStart, "yyyyMMdd"), localName(kStart, "yyyyMMdd_HHmmss"));
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(stem + ".mp3"));
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    ASSERT_TRUE(call());
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1); }));
    EXPECT_EQ(m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1"), stem + "_ID1.wav");
    EXPECT_TRUE(QFile::exists(m_folder.filePath(stem + "_ID1.wav")));
    EXPECT_EQ(frame.recordingsInProgress(), 0);
    EXPECT_EQ(cellText(frame.mainView()->livePage()->findChild<QTableView*>("recordList"), 0, 4), "wav");
    frame.RequestExit();
    EXPECT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
}

TEST_F(MainFrameTest, LosingTheBoxWhileACallIsConvertedKeepsTheCall)
{
    m_heartbeat = { std::chrono::milliseconds(100), std::chrono::milliseconds(200) };
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 1"));
    CMainFrame& frame = start();
    ASSERT_TRUE(call());
    m_input.stream()->lose();
    ASSERT_TRUE(pumpUntil([&] { return storedCount(1) && m_folder.logCount("MAIN_MSG: Start Reconnect...") == 1; }));
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1");
    EXPECT_TRUE(file.endsWith("_ID1.mp3")) << file.toStdString();
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });
    EXPECT_EQ(frame.recordingsInProgress(), 0);
}
