// The application object: one copy per desktop, the wake-up of the first copy, and the
// clean end without a window when the database cannot be had.
#include "recorder/shell/QuorvanUIApp.h"

#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"
#include "support/StationFolder.h"

#include "platform/SingleInstance.h"
#include "recorder/common/LangTable.h"
#include "recorder/shell/AboutDialog.h"
#include "recorder/shell/SystemTray.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace shelltest;

class QuorvanAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_settings.station.programFolder = m_folder.path();
        // The process ID keeps test binaries running side by side apart, and the serial keeps
        // tests within one process apart: the third test of process 4711 listens on AppTest4711_3.
        // Two copies built from the same m_settings share the name, which is how a second one
        // finds the first.
        m_settings.window.pipeName
            = QStringLiteral("\\\\.\\Pipe\\AppTest%1_%2").arg(QCoreApplication::applicationPid()).arg(++s_serial);
        // The settings hold only the address of m_input. The app objects are locals of the test
        // bodies and are gone before the fixture's members, so the pointer outlives its users.
        m_settings.station.waveInput = &m_input;
        // Even counted in nanoseconds, 2^60 is about 36 years, so no test lives long enough to
        // reach this age.
        m_settings.station.heartbeat = { std::chrono::milliseconds(100), Heartbeat::Age(std::int64_t(1) << 60) };
    }

    // The window of a first copy, hidden to the tray as an operator leaves it.
    CMainFrame& startHidden(CQuorvanUIApp& app)
    {
        // EXPECT instead of ASSERT, because gtest's fatal checks compile only in functions that
        // return void, and this one returns the frame.
        EXPECT_TRUE(app.InitInstance());
        CMainFrame* frame = app.mainFrame();
        EXPECT_NE(frame, nullptr);
        CSystemTray::HideToTray(frame, true);
        EXPECT_FALSE(frame->isVisible());
        return *frame;
    }

    // gtest builds a new fixture object for every test, so the counter has to be static to keep
    // counting from one test to the next.
    static inline int s_serial = 0;
    StationFolder m_folder;
    testsupport::ScopedMessageBoxRecorder m_boxes;
    testsupport::FakeWaveInput m_input;
    ProgramSettings m_settings;
};

TEST_F(QuorvanAppTest, FirstCopyShowsItsWindowWithTheLanguageTitle)
{
    CQuorvanUIApp app(m_settings);
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.mainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), GetLangText("MAIN_TITLE"));
    EXPECT_FALSE(frame->windowIcon().isNull());
    EXPECT_EQ(QCoreApplication::applicationName(), "QuorvanUI");
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "a window hidden in the tray must not end the program";
}

TEST_F(QuorvanAppTest, SecondCopyWakesTheFirstAndEndsWithoutAWindow)
{
    CQuorvanUIApp first(m_settings);
    CMainFrame& frame = startHidden(first);

    CQuorvanUIApp second(m_settings);
    EXPECT_FALSE(second.InitInstance());
    EXPECT_EQ(second.mainFrame(), nullptr) << "no second window, hence no second tray icon";
    // The wake-up reaches the first copy through the event loop, which runs here only while the
    // test pumps it; a plain check right after InitInstance could come too early.
    ASSERT_TRUE(pumpUntil([&] { return frame.isVisible(); }));
    EXPECT_TRUE(frame.isMaximized());
    EXPECT_TRUE(m_boxes->texts().isEmpty());
}

TEST_F(QuorvanAppTest, AnyMessageUpTo128BytesWakesALongerOneIsAReadError)
{
    struct Case {
        int bytes;
        bool wakes;
    };
    CQuorvanUIApp app(m_settings);
    CMainFrame& frame = startHidden(app);
    // The oversized message goes first on purpose: the two that follow then also prove that the
    // listener carries on after a failed read.
    for (const Case c : { Case { 129, false }, Case { 1, true }, Case { 128, true } }) {
        SCOPED_TRACE(c.bytes);
        // A case that wakes the window leaves it visible, so it is hidden again before each
        // message; otherwise the next case would pass without any wake-up.
        CSystemTray::HideToTray(&frame, true);
        const int boxesBefore = int(m_boxes->texts().size());
        // Sent is expected for the 129-byte message too: the sender sees only that its bytes went
        // out, and the limit is enforced by the receiving side.
        ASSERT_EQ(platform::wakeRunningInstance(m_settings.window.pipeName, QByteArray(c.bytes, 'x')),
            platform::WakeResult::Sent);
        if (c.wakes) {
            EXPECT_TRUE(pumpUntil([&] { return frame.isVisible(); }));
            EXPECT_EQ(m_boxes->texts().size(), boxesBefore);
        } else {
            EXPECT_TRUE(pumpUntil([&] { return m_boxes->texts().size() > boxesBefore; }));
            // The old count is the index of the newest box. value() yields an empty string if no
            // box came, so the check fails instead of reading past the end.
            EXPECT_EQ(m_boxes->texts().value(boxesBefore), "Srv:Read data failed!");
            // Absence cannot be waited for, so the loop runs on for 300 ms to give a wrong wake-up
            // the time to show.
            pumpFor(300ms);
            EXPECT_FALSE(frame.isVisible());
        }
    }
}

TEST_F(QuorvanAppTest, WithoutDatabaseOrTemplateItEndsCleanlyWithoutAWindow)
{
    // SetUp makes no database, so removing the template as well leaves the program nothing to open
    // or to build one from.
    ASSERT_TRUE(QFile::remove(m_folder.filePath("DOraData.dfm")));
    CQuorvanUIApp app(m_settings);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.mainFrame(), nullptr);
    ASSERT_EQ(m_boxes->requests().size(), 1u);
    EXPECT_EQ(m_boxes->requests()[0].text, "fatal error: Can not find database(dfm) file!");
    EXPECT_EQ(m_boxes->requests()[0].caption, "Information");
    // Hidden top-level widgets may exist; only a visible one would break the promise of ending
    // without a window.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << qPrintable(w->objectName());
    // The next start, with the template back, is a first copy again: nothing was left listening.
    EXPECT_EQ(platform::wakeRunningInstance(m_settings.window.pipeName, platform::wakeUpText()),
        platform::WakeResult::NoServer);
}

TEST_F(QuorvanAppTest, EndSignalsRunTheProgramsOwnExitWithoutAsking)
{
    // The app is destroyed at the end of each round, which lets the next one be a first copy again
    // on the same pipe name.
    for (const int number : { SIGTERM, SIGHUP, SIGINT }) {
        SCOPED_TRACE(number);
        CQuorvanUIApp app(m_settings);
        ASSERT_TRUE(app.InitInstance());
        // Ending the event loop would also end every later modal loop of this test binary.
        QObject::disconnect(app.mainFrame(), &CMainFrame::frameClosed, &app, nullptr);
        QSignalSpy closed(app.mainFrame(), &CMainFrame::frameClosed);
        ASSERT_EQ(std::raise(number), 0);
        // The signal was raised in this thread, but the exit it asks for runs from the event loop,
        // so the close is seen only while pumping.
        EXPECT_TRUE(pumpUntil([&] { return closed.count() == 1; }));
        EXPECT_TRUE(m_boxes->texts().isEmpty()) << "no confirmation box";
        // The rounds share one log, yet the count stays 1 because the text carries the number:
        // SIGTERM gives "Exit on signal 15" and SIGINT "Exit on signal 2".
        EXPECT_EQ(m_folder.logCount(QStringLiteral("MAIN_MSG: Exit on signal %1").arg(number)), 1);
    }
}

TEST_F(QuorvanAppTest, AboutShowsTheProgramPictureModally)
{
    CQuorvanUIApp app(m_settings);
    ASSERT_TRUE(app.InitInstance());
    QString shown;
    bool hasPicture = false;
    // The box is modal: answer it from inside its own event loop once it is up.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The timer repeats, so a tick that comes before the box is up finds no modal widget and
        // simply leaves the work to the next one.
        if (auto* dialog = qobject_cast<AboutDialog*>(QApplication::activeModalWidget())) {
            shown = dialog->objectName();
            auto* picture = dialog->findChild<QLabel*>("picture1106");
            hasPicture = picture && !picture->pixmap().isNull();
            dialog->accept();
        }
    });
    closer.start(10);
    // This returns only when the box has been accepted, so both values are filled in by the time
    // they are checked.
    emit app.mainFrame()->aboutRequested();
    EXPECT_EQ(shown, "aboutDialog");
    EXPECT_TRUE(hasPicture);
}
