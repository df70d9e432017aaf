// The built ZEV100RS, as an operator runs it.
#include "StationProgram.h"
#include "support/VirtualBox.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace shelltest;

TEST_F(StationProgramTest, StoresACallSpokenIntoTheBox)
{
    startStation();
    std::vector<std::int16_t> call = testsupport::speechSamples("Hello, this call goes into the station's database.");
    const std::vector<std::int16_t> silence = testsupport::silenceSamples(7000); // beyond the 5 s stop delay
    // Speech and silence are played as one piece, so the pause that ends the call follows the last
    // word directly and does not depend on the timing of a second playback.
    call.insert(call.end(), silence.begin(), silence.end());
    ASSERT_TRUE(testsupport::vboxPlay(call, false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1; }, 120s));
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP" }));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData");
    EXPECT_TRUE(file.endsWith("_ID1.mp3")) << file.toStdString(); // the template's format
    // Comparing the whole list shows two things at once: the row names a file that exists, and no
    // other recording was left behind.
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

TEST_F(StationProgramTest, EndedBySigtermMidCallItStoresTheCallFirst)
{
    startStation();
    const std::vector<std::int16_t> call
        = testsupport::speechSamples("This call is still going on when the session ends and must not be lost.");
    ASSERT_TRUE(testsupport::vboxPlay(call, false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC START") == 1; }, 60s));
    pumpFor(2s); // some of the call recorded
    // On Unix this sends SIGTERM while the speech has no closing silence behind it, so the end of
    // the program has to finish the call.
    m_station.terminate();
    ASSERT_TRUE(m_station.waitForFinished(60000));
    // A process killed by the signal itself would report CrashExit; NormalExit shows that the
    // program caught it and left on its own.
    EXPECT_EQ(m_station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM --- QUIT ---"), 1);
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData");
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });
    // Row and file could also agree on an empty recording; the size shows that sound was written.
    EXPECT_GT(QFileInfo(m_folder.filePath(file)).size(), 1000);
}

TEST_F(StationProgramTest, SecondStartWakesTheHiddenFirstAndLeavesNoSecondWindowOrTrayIcon)
{
    startStation();
    const qint64 first = m_station.processId();
    const QString window = mainWindow(first);
    // Taken before the menu opens: the popup has no name to search for and is recognised below as
    // the visible window whose ID is not in this list.
    const QStringList shown = windowsOf(first, true); // the window and the tray icon

    // View > Minimize to tray, with the mouse as an operator would.
    ASSERT_EQ(xdotool({ "mousemove", "--window", window, "20", "9", "click", "1" }).exitCode, 0);
    QString popup;
    ASSERT_TRUE(pumpUntil([&] {
        for (const QString& id : windowsOf(first, true)) {
            if (!shown.contains(id))
                popup = id;
        }
        return !popup.isEmpty();
    })) << "the View menu did not open";
    ASSERT_EQ(xdotool({ "mousemove", "--window", popup, "30", "11", "click", "1" }).exitCode, 0);
    // Only the visible list loses the window. It still exists, and its ID stays valid for the
    // check that it comes back.
    ASSERT_TRUE(pumpUntil([&] { return !windowsOf(first, true).contains(window); })) << "the window did not hide";
    // Hidden windows are included here, because the main window is hidden now and visible at the
    // later comparison; a list of visible ones would differ even without a second copy.
    const QStringList windowsBefore = windowsOf(first, false);
    const int programWindowsBefore = int(xdotool({ "search", "--classname", "ZEV100RS" }).output.split('\n').size());

    QProcess second;
    // An ASSERT that fails inside startCopy only returns from startCopy; this wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(startCopy(second));
    const qint64 secondPid = second.processId();
    // Nothing asks the second copy to stop, so finishing within the minute means that it gave way
    // by itself.
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(pumpUntil([&] { return windowsOf(first, true).contains(window); })) << "the first copy did not show";
    // The maximized state can be set after the window is shown, so it is polled and not read just
    // once.
    EXPECT_TRUE(pumpUntil([&] {
        return runTool("xprop", { "-id", window, "_NET_WM_STATE" }, m_env)
            .output.contains("_NET_WM_STATE_MAXIMIZED_VERT");
    }));
    // One copy's windows, the tray icon's among them, and nothing from the second.
    EXPECT_EQ(windowsOf(first, false), windowsBefore);
    EXPECT_TRUE(windowsOf(secondPid, false).isEmpty());
    EXPECT_EQ(xdotool({ "search", "--classname", "ZEV100RS" }).output.split('\n').size(), programWindowsBefore);
    // Both copies run in the same folder and would write to the same log, so a second copy that
    // began listening would raise this count to 2.
    EXPECT_EQ(m_folder.logCount("Set VOX Level to: 150"), 1) << "the second copy never started";
    EXPECT_EQ(m_station.state(), QProcess::Running);
}

TEST_F(StationProgramTest, TheToolbarsSearchButtonOpensTheSearchDialog)
{
    startStation();
    const qint64 pid = m_station.processId();
    const QString window = mainWindow(pid);
    // The first button of the toolbar, under the menu bar at the window's left edge.
    bool opened = false;
    // The exact height of the toolbar depends on the menu bar above it, so three heights are
    // tried, each given 5 s to bring up the dialog. The loop stops at the first success, so an
    // open dialog is not followed by another click.
    for (int y : { 38, 44, 50 }) {
        ASSERT_EQ(xdotool({ "mousemove", "--window", window, "18", QString::number(y), "click", "1" }).exitCode, 0);
        opened = pumpUntil(
            [&] {
                // The anchors in the pattern demand the full title, so a window that merely
                // contains these words does not count.
                return !xdotool({ "search", "--onlyvisible", "--name", "^Search Recordings$" }).output.isEmpty();
            },
            5s);
        if (opened)
            break;
    }
    EXPECT_TRUE(opened) << "no search dialog came up";
    EXPECT_EQ(m_station.state(), QProcess::Running);
}
