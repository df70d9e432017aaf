// The main window against the virtual recorder box on the private audio server: calls
// spoken into the line are stored, unplugging and replugging the box, and exit.
#include "recorder/shell/MainFrame.h"

#include "station/StationFixture.h"
#include "support/Announcements.h"
#include "support/MessageBoxRecorder.h"
#include "support/SinkMonitor.h"
#include "support/StationFolder.h"
#include "support/VirtualBox.h"

#include "recorder/common/LangTable.h"
#include "recorder/station/Station.h"
#include "recorder/views/FormInfo.h"
#include "recorder/views/RFLivePage.h"
#include "recorder/views/RFMainView.h"
#include "recorder/views/RecordListController.h"
#include "recorder/views/RecordTableModel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace shelltest;
using testsupport::silenceSamples;
using testsupport::speechSamples;
using testsupport::vboxPlay;
using testsupport::waveSamples;

namespace {

// The product's periods, shortened so no test waits through one.
constexpr std::chrono::milliseconds kBoxReconnect = 300ms;
// Passed on as the station's totalsDelay. A test that must know no further total is on its way
// pumps for several of these periods before it goes on.
constexpr std::chrono::milliseconds kBoxTotalsDelay = 100ms;

// Builds the call most tests here play: speech, then silence. The silence is needed because the
// recording ends on a quiet line; without it the recorder would have nothing to stop on.
std::vector<std::int16_t> callSamples()
{
    std::vector<std::int16_t> samples = speechSamples("Good morning, this is a test call to the recording station.");
    const std::vector<std::int16_t> silence = silenceSamples(2500);
    samples.insert(samples.end(), silence.begin(), silence.end());
    return samples;
}

} // namespace

// Runs a real station and window against one virtual box that all tests of the fixture share. The
// box outlives the test, so SetUp and TearDown both bring it back to a plugged and empty state. A
// test prepares the database first, calls start() next, then plays sound and reads the log, the
// database and the lists.
class MainFrameBoxTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, but TearDown still runs, so it must
    // cope with a station that was never made.
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        // A test before this one may have ended with the box unplugged, so it is plugged in first
        // and its queue emptied after that.
        ASSERT_TRUE(testsupport::vboxReplug());
        ASSERT_TRUE(testsupport::vboxFlush());
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(m_folder.makeDatabase());
        // Format 0 gives wave files; tests for mp3 overwrite it with 1 before start(). The stop
        // delay of one second must stay shorter than the silence that callSamples() adds.
        ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 0, nRecStopDelaySec = 1"));
        // Synthesises the call once up front, so a missing speech tool is reported here and not as
        // a recording that never starts.
        ASSERT_FALSE(callSamples().empty()) << "espeak-ng and sox make the sample call";
    }
    void TearDown() override
    {
        // Whatever of a call is still queued in the box would start the next test's recording:
        // let a listening window take it in first.
        testsupport::vboxReplug();
        // The order of the conditions matters: state() dereferences m_station, which is null when
        // a test failed before start(), and a station that is quitting would never listen again.
        // After an unplugged test the wait gives the reconnect time to succeed.
        if (m_station && !m_station->isQuitting()
            && pumpUntil([this] { return state() != ChannelState::Disconnected; }))
            vboxPlay(silenceSamples(200), true);
        // The window was built on a reference to the station, so it has to go first.
        m_frame.reset();
        m_station.reset();
    }

    // Builds station, totals listener and window in that order and returns once the channel is
    // idle, so a test can play sound straight away. Settings a test wants in the database have to
    // be written before this call. It returns a reference, so it can only use EXPECT: the fatal
    // ASSERT macros need a void function.
    CMainFrame& start()
    {
        StationSettings settings;
        settings.programFolder = m_folder.path();
        settings.reconnectPeriod = kBoxReconnect;
        settings.totalsDelay = kBoxTotalsDelay;
        MainFrameSettings window;
        // The process id keeps two test processes running side by side from meeting on the same
        // pipe name.
        window.pipeName = QStringLiteral("\\\\.\\Pipe\\ShellBoxTest%1").arg(QCoreApplication::applicationPid());
        m_station = std::make_unique<Station>(settings);
        // Attached before the window exists, so that a total reported while the window is being
        // created is not missed.
        m_totals = std::make_unique<TotalsSeen>(*m_station);
        m_frame = std::make_unique<CMainFrame>(*m_station, window);
        EXPECT_TRUE(m_frame->Create());
        m_frame->show();
        EXPECT_TRUE(pumpUntil([this] { return state() == ChannelState::Idle; })) << "the box did not open";
        return *m_frame;
    }

    // The fixture looks at channel 1 only, the one whose files end in _ID1. It needs start() to
    // have made the station.
    ChannelState state() const { return m_station->channelState(1); }

    // Counts over the whole log of this test's folder, so an earlier occurrence satisfies it too.
    // To wait for a second occurrence, pass times = 2.
    bool logged(const QString& message, int times = 1) const { return m_folder.logCount(message) >= times; }
    // Pumps events while it waits, since the station and the window need the event loop to get on.
    // The long limit costs time only when the message does not come.
    bool waitLogged(const QString& message, int times = 1, std::chrono::milliseconds limit = 60s)
    {
        return pumpUntil([&] { return logged(message, times); }, limit);
    }
    // Finds the table by object names, so renaming "mainView" or "recordList" in the views breaks
    // these tests. It can be used only after start().
    QTableView* recentList() const
    {
        return m_frame->findChild<CRFMainView*>("mainView")->livePage()->findChild<QTableView*>("recordList");
    }

    // Members are destroyed in reverse order, so the folder with the database and recordings,
    // declared first, outlives the objects that work in it.
    StationFolder m_folder;
    // Stands in for message boxes during the whole test, so none can block the run, and keeps
    // their texts for a test to check.
    testsupport::ScopedMessageBoxRecorder m_boxes;
    std::unique_ptr<Station> m_station;
    std::unique_ptr<TotalsSeen> m_totals;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MainFrameBoxTest, ACallIsStoredListedAndCounted)
{
    CMainFrame& frame = start();
    ASSERT_TRUE(pumpUntil([&] { return m_totals->count == 0 && logged("Set VOX Level to: 150"); }));
    pumpFor(3 * kBoxTotalsDelay); // the totals loader has had its say: nothing yet
    ASSERT_TRUE(vboxPlay(callSamples(), false));
    ASSERT_TRUE(waitLogged("MAIN_MSG: SYSTEM REC STOP"));

    // The three messages must come in this order: the recording starts, the box reports its stop,
    // and the window finishes with the call. The last one is therefore what the tests wait for
    // before they look at the database.
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP" }));
    ASSERT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")
                    .match(m_folder.sqlText("SELECT strStartTime FROM RecordData"))
                    .hasMatch());
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData");
    // The \1 makes the date in the file name repeat the date of its folder:
    // RecData/20260301/20260301_080000_ID1.wav matches, while the same name under 20260302 does
    // not.
    EXPECT_TRUE(QRegularExpression("^RecData/(\\d{8})/\\1_\\d{6}_ID1\\.wav$").match(file).hasMatch())
        << file.toStdString();
    // Comparing the whole list also shows that no temporary or second file was left beside the
    // recording.
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });

    QFile wav(m_folder.filePath(file));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    // The header is 46 bytes long: 12 for RIFF, size and WAVE, 8 for the head of the fmt chunk, 18
    // for its body and 8 for the head of the data chunk.
    const QByteArray header = wav.read(46);
    ASSERT_EQ(header.size(), 46);
    // Reads a little-endian 32-bit number. The cast through quint8 is needed because char may be
    // signed and a byte from 0x80 up would otherwise be sign-extended into the upper bits. Bytes
    // 80 3E 00 00 give 0x3E80, which is 16000.
    auto le32 = [&header](int at) {
        return quint32(quint8(header[at])) | quint32(quint8(header[at + 1])) << 8
            | quint32(quint8(header[at + 2])) << 16 | quint32(quint8(header[at + 3])) << 24;
    };
    EXPECT_EQ(header.left(4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, the tag and the size field. A recorder that
    // does not patch this field when it closes the file fails here.
    EXPECT_EQ(le32(4), wav.size() - 8);
    EXPECT_EQ(header.mid(8, 8), "WAVEfmt ");
    // An 18-byte fmt body is the 16 basic bytes plus the 2-byte extension size. It puts the data
    // tag at 12 + 8 + 18 = 38, where it is looked for below.
    EXPECT_EQ(le32(16), 18u);
    EXPECT_EQ(le32(24), 16000u);
    EXPECT_EQ(header.mid(38, 4), "data");
    EXPECT_EQ(le32(42), wav.size() - 46);
    // One second is 16000 samples of 2 bytes in one channel, so 32000 bytes after the header.
    EXPECT_GT(wav.size(), 46 + 32000) << "at least a second of the call";

    ASSERT_GE(recentList()->model()->rowCount(), 1);
    EXPECT_EQ(cellText(recentList(), 0, 0), "1");
    EXPECT_EQ(cellText(recentList(), 0, 4), "wav");
    // The length is taken from the database and not fixed, since it depends on the synthesised
    // speech and on when the recorder stopped. The total and the label must then agree with it.
    const long long seconds = m_folder.sqlNumber("SELECT nTimeLength FROM RecordData");
    EXPECT_GE(seconds, 1);
    // The totals are loaded after a delay, so they may still be old when the stop is logged and
    // have to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return m_totals->count == 1; }));
    EXPECT_EQ(m_totals->seconds, seconds);
    EXPECT_EQ(frame.findChild<QLabel*>("totalLength")->text(), FormatDuration(seconds, true));
    EXPECT_EQ(state(), ChannelState::Idle);
}

TEST_F(MainFrameBoxTest, Mp3CallHoldsTmpUntilConvertedThenTheFormatColumnTurnsMp3InPlace)
{
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 1"));
    start();
    QString rowWhileConverting;
    QString cellWhileConverting;
    // A persistent index follows its row through changes but turns invalid when the model is
    // reset. That it still points at row 0 at the end shows that the row was updated and not
    // listed anew.
    QPersistentModelIndex cellIndexWhileConverting;
    std::unique_ptr<QSignalSpy> refills;
    // After the window has listed the call entered with "tmp".
    QObject::connect(m_station.get(), &Station::recordingStored, m_frame.get(), [&] {
        rowWhileConverting = m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1");
        cellWhileConverting = cellText(recentList(), 0, 4);
        cellIndexWhileConverting = recentList()->model()->index(0, 4);
        // Created inside the slot, after the call was listed, so a reset caused by that listing is
        // not counted and only the change from "tmp" to the final file is watched.
        refills = std::make_unique<QSignalSpy>(recentList()->model(), &QAbstractItemModel::modelReset);
    });
    ASSERT_TRUE(vboxPlay(callSamples(), false));
    ASSERT_TRUE(waitLogged("MAIN_MSG: SYSTEM REC STOP"));

    // These values were copied inside the slot because the row has its final name by the time the
    // stop is logged.
    EXPECT_EQ(rowWhileConverting, "tmp");
    EXPECT_EQ(cellWhileConverting, "tmp");
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData WHERE nID = 1");
    EXPECT_TRUE(QRegularExpression("^RecData/\\d{8}/\\d{8}_\\d{6}_ID1\\.mp3$").match(file).hasMatch())
        << file.toStdString();
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file }) << "the wave file is gone";
    EXPECT_EQ(cellText(recentList(), 0, 4), "mp3");
    // Still null if recordingStored was never emitted, so this check has to stand before the spy
    // is used.
    ASSERT_TRUE(refills);
    EXPECT_EQ(refills->count(), 0) << "changed in place, not refilled";
    // An index made invalid by a reset would give row -1 here.
    EXPECT_EQ(cellIndexWhileConverting.row(), 0);
    EXPECT_EQ(cellIndexWhileConverting.data().toString(), "mp3");
    // The record behind the cell must carry the new path as well; a cell that merely reads "mp3"
    // would not show that.
    EXPECT_EQ(m_frame->findChild<CRFMainView*>("mainView")->lists()->recent()->records().first().strFile, file);
}

TEST_F(MainFrameBoxTest, UnpluggedWhileIdleItReconnectsUntilTheBoxIsBack)
{
    start();
    pumpFor(300ms); // level events flow
    ASSERT_TRUE(testsupport::vboxUnplug());
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Disconnected; }));
    const QStringList log = m_folder.logMessages();
    // Only the start of the message is compared, as the text after the colon is not fixed.
    EXPECT_TRUE(std::any_of(
        log.begin(), log.end(), [](const QString& m) { return m.startsWith("ZEV Heart beat check [DISCONNECT]: "); }));
    ASSERT_TRUE(waitLogged("MAIN_MSG: Start Reconnect..."));
    // Two attempts while the box is away show that reconnecting repeats and does not give up after
    // the first failure.
    ASSERT_TRUE(waitLogged("Reconnect...", 2));
    EXPECT_FALSE(logged("Connected !"));

    ASSERT_TRUE(testsupport::vboxReplug());
    ASSERT_TRUE(waitLogged("Connected !"));
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Idle; }));
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: Start Reconnect...",
        "Reconnect...", "Reconnect...", "Connected !" }));

    // And it records again.
    ASSERT_TRUE(vboxPlay(callSamples(), false));
    // No call was played before in this test, so the first stop in the log belongs to this one.
    ASSERT_TRUE(waitLogged("MAIN_MSG: SYSTEM REC STOP"));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
}

TEST_F(MainFrameBoxTest, UnpluggedMidCallTheCallIsStoredFirst)
{
    start();
    // No silence is added here, so it is the unplugging and not a quiet line that ends the
    // recording.
    std::vector<std::int16_t> longCall = speechSamples("This call is cut off in the middle when the line goes away, "
                                                       "and every word so far must still be kept.");
    ASSERT_TRUE(vboxPlay(longCall, false));
    // Unplugging before the recording has begun would only repeat the idle case, so the state is
    // waited for first.
    ASSERT_TRUE(pumpUntil([&] { return state() == ChannelState::Recording; }));
    ASSERT_TRUE(testsupport::vboxUnplug());
    ASSERT_TRUE(waitLogged("MAIN_MSG: Start Reconnect..."));
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP",
        "MAIN_MSG: SYSTEM REC STOP", "MAIN_MSG: SYSTEM ZEV Disconnect" }));
    ASSERT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData");
    EXPECT_TRUE(file.endsWith("_ID1.wav")) << file.toStdString();
    EXPECT_TRUE(QFile::exists(m_folder.filePath(file)));
    // Equal counts show that the cut-off call was closed and that no further recording was begun
    // and left open.
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM REC START"), m_folder.logCount("MAIN_MSG: SYSTEM REC STOP"));
}

TEST_F(MainFrameBoxTest, ExitWhileIdleClosesAtOnce)
{
    CMainFrame& frame = start();
    // The spy is connected before the exit is asked for, so a window that closes at once is still
    // counted.
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    frame.RequestExit();
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(m_folder.logHasInOrder({ "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: SYSTEM --- QUIT ---" }));
    // The disconnect on the way out must not be taken for a lost box, which would start the
    // reconnecting.
    EXPECT_FALSE(logged("MAIN_MSG: Start Reconnect..."));
}

TEST_F(MainFrameBoxTest, ExitDuringAConversionClosesAfterIt)
{
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nFileFormat = 1"));
    CMainFrame& frame = start();
    QSignalSpy closed(&frame, &CMainFrame::frameClosed);
    // Starts as true so that the test also fails if recordingFileChanged is never emitted; only
    // the slot below can set it to false.
    bool closedBeforeConversion = true;
    // The operator confirms the exit right after the call was entered with "tmp".
    QObject::connect(m_station.get(), &Station::recordingStored, &frame, [&] { frame.RequestExit(); });
    QObject::connect(
        m_station.get(), &Station::recordingFileChanged, &frame, [&] { closedBeforeConversion = closed.count() > 0; });
    // Playing the call sets off the whole chain: the stored signal asks for the exit while the
    // conversion is still to finish, and the window may close only after that.
    ASSERT_TRUE(vboxPlay(callSamples(), false));
    ASSERT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(closedBeforeConversion);
    // A short call's conversion may end before or after the box is closed: either way
    // both come before the quit.
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM ZEV Disconnect", "MAIN_MSG: SYSTEM --- QUIT ---" }));
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP", "MAIN_MSG: SYSTEM --- QUIT ---" }));
    EXPECT_TRUE(m_folder.sqlText("SELECT strFile FROM RecordData").endsWith("_ID1.mp3"));
    // The wait for the conversion must not lead to a second quit when it ends.
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM --- QUIT ---"), 1);
}

namespace {

// The station's own announcements in the program folder, as the install has them.
void copyAnnouncements(const StationFolder& folder)
{
    testsupport::copyAnnouncements(folder.path());
}

// Copies up to n samples starting at from. Clamping from first keeps the subtraction for n from
// wrapping below zero: of 8 samples, from 5 and n 10 give the last 3, and from 20 gives none.
std::vector<std::int16_t> part(const std::vector<std::int16_t>& s, std::size_t from, std::size_t n)
{
    from = std::min(from, s.size());
    n = std::min(n, s.size() - from);
    return { s.begin() + std::ptrdiff_t(from), s.begin() + std::ptrdiff_t(from + n) };
}

// The correlation of the heard samples, from offset on, with the whole sound.
double wholeCorrelation(
    const std::vector<std::int16_t>& heard, std::size_t offset, const std::vector<std::int16_t>& sound)
{
    // The window has the sound's own length, which leaves a single alignment. The result therefore
    // tells how well the sound matches exactly at offset and not at some better place nearby.
    const std::vector<std::int16_t> window = part(heard, offset, sound.size());
    // A window cut short means the end of the sound was not heard, so it counts as no match.
    if (window.size() < sound.size())
        return 0;
    return testsupport::bestMatch(window, sound).correlation;
}

} // namespace

TEST_F(MainFrameBoxTest, AutoplayAnnouncesIntoTheLineFromItsFirstSampleCuttingAHandPlayedFile)
{
    // A fatal failure inside a helper only leaves that helper; the macro makes the test itself
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(copyAnnouncements(m_folder));
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nNoticeEnable = 1, nNoticeVolume = 5"));
    const std::vector<std::int16_t> announcement = waveSamples(m_folder.filePath("auto_notice.wav"));
    const std::vector<std::int16_t> handFile = waveSamples(m_folder.filePath("multinotice/thank_you.wav"));
    // One second at 16 kHz. The size of the hand-played file also matters further down, where 4800
    // is subtracted from it.
    ASSERT_GT(announcement.size(), 16000u);
    ASSERT_GT(handFile.size(), 16000u);
    // Two monitors, because the announcement must be heard on the box's line and must not be heard
    // on the default output. Both start before the window, so nothing played from its creation on
    // is missed.
    testsupport::SinkMonitor line { testsupport::SinkMonitor::kBoxSink, 16000, 1 };
    testsupport::SinkMonitor speakers { testsupport::SinkMonitor::kDefaultSink, 16000, 1 };
    ASSERT_TRUE(line.start());
    ASSERT_TRUE(speakers.start());
    CMainFrame& frame = start();
    ASSERT_TRUE(waitLogged("[Notice] Default notice inited."));

    // The operator plays a file by hand; the call comes in while it plays.
    auto* list = frame.findChild<QListWidget*>("noticeList");
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> items = list->findItems("thank_you.wav", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    list->setCurrentItem(items.first());
    QTest::mouseClick(frame.findChild<QPushButton*>("noticePlay"), Qt::LeftButton);
    ASSERT_TRUE(waitLogged("[Notice] notice wave played."));
    // The log line comes before the sound: let its first tenth of a second reach the line
    // before the call, or on a slow machine the announcement cuts it before it is heard.
    const std::vector<std::int16_t> handOpening = part(handFile, 0, 1600);
    ASSERT_TRUE(pumpUntil([&] { return testsupport::bestMatch(line.samples(), handOpening).correlation > 0.9; }))
        << "the hand-played file did not reach the line";
    ASSERT_TRUE(vboxPlay(callSamples(), false));
    // The first such message came from the hand-played file, so the announcement is the second.
    ASSERT_TRUE(waitLogged("[Notice] notice wave played.", 2));
    ASSERT_TRUE(waitLogged("MAIN_MSG: SYSTEM REC STOP"));
    // The monitor hears the line a little later, more so on a loaded machine: wait until it
    // holds the announcement's whole length from where its opening was heard. Looked for again
    // each time another second has come in.
    const std::vector<std::int16_t> opening = part(announcement, 0, 1600);
    std::vector<std::int16_t> heard;
    testsupport::Match first;
    std::size_t lookedAt = 0;
    EXPECT_TRUE(pumpUntil([&] {
        heard = line.samples();
        // Searching the whole recording is costly, so it is done only after 16000 more samples:
        // after a look at 16400, the next one comes at 32400 or later.
        if (heard.size() < lookedAt + 16000)
            return false;
        lookedAt = heard.size();
        first = testsupport::bestMatch(heard, opening);
        // Example: with the opening at offset 40000 and an announcement of 48000 samples, the wait
        // ends once at least 88000 samples are held.
        return first.correlation > 0.9 && heard.size() >= first.offset + announcement.size();
    })) << "the line's monitor did not hear the announcement's length";
    EXPECT_GT(first.correlation, 0.9) << "the announcement's first tenth of a second did not reach the line";
    EXPECT_GT(wholeCorrelation(heard, first.offset, announcement), 0.9)
        << "the announcement did not reach the line whole, from its first sample";
    const testsupport::Match handStart = testsupport::bestMatch(heard, handOpening);
    EXPECT_GT(handStart.correlation, 0.9) << "the hand-played file did not reach the line";
    EXPECT_LT(handStart.offset, first.offset);
    // Takes 0.1 s that begins 0.3 s before the end of the file. Had the file played out, this
    // piece would be on the line and match closely.
    EXPECT_LT(testsupport::bestMatch(heard, part(handFile, handFile.size() - 4800, 1600)).correlation, 0.5)
        << "the hand-played file was not cut";
    // Checked at the end, when the hand-played file and the announcement have both been played.
    EXPECT_EQ(testsupport::loudSamples(speakers.samples()), 0u) << "an announcement reached the speakers";
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "[Notice] notice wave played.", "MAIN_MSG: SYSTEM REC START", "[Notice] notice wave played." }));
    EXPECT_TRUE(m_boxes->texts().isEmpty()) << m_boxes->texts().join(" | ").toStdString();
    EXPECT_EQ(state(), ChannelState::Idle);
}

TEST_F(MainFrameBoxTest, TheStopOfAShortCallCutsTheAnnouncement)
{
    ASSERT_NO_FATAL_FAILURE(copyAnnouncements(m_folder));
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nNoticeEnable = 1, nNoticeVolume = 5"));
    const std::vector<std::int16_t> announcement = waveSamples(m_folder.filePath("auto_notice.wav"));
    testsupport::SinkMonitor line { testsupport::SinkMonitor::kBoxSink, 16000, 1 };
    ASSERT_TRUE(line.start());
    start();
    ASSERT_TRUE(waitLogged("[Notice] Default notice inited."));

    // A call shorter than the announcement: the stop comes while it plays.
    std::vector<std::int16_t> call = speechSamples("Hello.");
    ASSERT_FALSE(call.empty());
    const std::vector<std::int16_t> silence = silenceSamples(2500);
    call.insert(call.end(), silence.begin(), silence.end());
    ASSERT_TRUE(vboxPlay(call, false));
    ASSERT_TRUE(waitLogged("MAIN_MSG: SYSTEM REC STOP"));
    ASSERT_TRUE(waitLogged("[Notice] notice wave stoped."));
    // The monitor hears the line a little later, more so on a loaded machine: wait until it has
    // heard the announcement begin and then a second of silence, then for 0.7 s more of it.
    const std::vector<std::int16_t> opening = part(announcement, 0, 1600);
    std::size_t atStop = 0;
    std::size_t heardAtStop = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const std::vector<std::int16_t> heard = line.samples();
        // The size test must come first: without it, going back 16000 samples from the end would
        // leave the vector.
        if (heard.size() < 16000
            || testsupport::loudSamples(std::vector<std::int16_t>(heard.end() - 16000, heard.end())) > 0)
            return false;
        const testsupport::Match begun = testsupport::bestMatch(heard, opening);
        // The silent second must lie after the opening, or the quiet line before the announcement
        // would pass. With the opening at 20000, at least 20000 + 1600 + 16000 = 37600 samples are
        // needed.
        if (begun.correlation <= 0.9 || begun.offset + opening.size() + 16000 > heard.size())
            return false;
        // The number of loud samples heard so far. It can only grow, so an unchanged number later
        // means that nothing more was played.
        atStop = testsupport::loudSamples(heard);
        heardAtStop = heard.size();
        return true;
    })) << "the line's monitor did not hear the announcement begin and fall silent";
    // 0.7 s at 16 kHz is 11200 samples.
    ASSERT_TRUE(pumpUntil([&] { return line.samples().size() >= heardAtStop + 11200; }));
    EXPECT_EQ(testsupport::loudSamples(line.samples()), atStop) << "the announcement went on after the stop";
    const std::vector<std::int16_t> heard = line.samples();
    EXPECT_GT(testsupport::bestMatch(heard, opening).correlation, 0.9);
    // Looks for 0.1 s that begins 0.2 s before the announcement's end, which a cut announcement
    // never reaches.
    EXPECT_LT(testsupport::bestMatch(heard, part(announcement, announcement.size() - 3200, 1600)).correlation, 0.5)
        << "the announcement played to its end";
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: SYSTEM REC START", "[Notice] notice wave played.", "[Notice] notice wave stoped." }));
    EXPECT_EQ(state(), ChannelState::Idle);
}
