// The built ZEV100RS, as an operator runs it: from its own folder, under an X server with a
// tray, against the virtual box.
#include "StationFolder.h"
#include "support/VirtualBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

struct ToolResult {
    int exitCode = -1;
    QString output;
};

ToolResult runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return result;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString stationDir()
{
    const QString fromEnvironment = qEnvironmentVariable("STATION_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(STATION_DIR) : fromEnvironment;
}

} // namespace

class StationProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        ASSERT_TRUE(testsupport::vboxReplug());
        ASSERT_TRUE(m_folder.isValid());
        // The program keeps its database and log beside itself: run a copy from the test folder.
        ASSERT_TRUE(QFile::copy(stationDir() + "/ZEV100RS", m_folder.filePath("ZEV100RS")));
        ASSERT_TRUE(QDir(m_folder.path()).mkdir("run"));
        QFile::setPermissions(m_folder.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // A private X server on a display number well away from the usual ones.
        int display = 0;
        for (int attempt = 0; attempt < 5 && display == 0; ++attempt) {
            const int n = 300 + int(QRandomGenerator::global()->bounded(600));
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_xvfb.start("Xvfb",
                { QStringLiteral(":%1").arg(n), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset" });
            ASSERT_TRUE(m_xvfb.waitForStarted(30000)) << "Xvfb is missing (tools/install-deps.sh)";
            if (pumpUntil([&] {
                    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                        || m_xvfb.state() != QProcess::Running;
                })
                && m_xvfb.state() == QProcess::Running)
                display = n;
        }
        ASSERT_NE(display, 0) << "Xvfb did not start";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
        m_env.insert("XDG_RUNTIME_DIR", m_folder.filePath("run"));
        m_env.remove("QT_QPA_PLATFORM");
        m_trayer.setProcessEnvironment(m_env);
        m_trayer.start("trayer",
            { "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24", "--SetDockType",
                "true" });
        ASSERT_TRUE(m_trayer.waitForStarted(30000));
    }

    void TearDown() override
    {
        stopProcess(m_station);
        stopProcess(m_trayer);
        stopProcess(m_xvfb);
    }

    ToolResult xdotool(const QStringList& arguments) { return runTool("xdotool", arguments, m_env); }

    QStringList windowsOf(qint64 pid, bool visibleOnly)
    {
        QStringList arguments { "search" };
        if (visibleOnly)
            arguments << "--onlyvisible";
        arguments << "--pid" << QString::number(pid);
        const ToolResult result = xdotool(arguments);
        return result.output.isEmpty() ? QStringList() : result.output.split('\n');
    }

    // The main window: the visible one with the program's title.
    QString mainWindow(qint64 pid)
    {
        for (const QString& id : windowsOf(pid, true)) {
            if (xdotool({ "getwindowname", id }).output != "QuorvanUI")
                return id;
        }
        return {};
    }

    void startStation()
    {
        m_station.setProcessEnvironment(m_env);
        m_station.setWorkingDirectory(m_folder.path());
        m_station.setProcessChannelMode(QProcess::ForwardedChannels);
        m_station.start(m_folder.filePath("ZEV100RS"), {});
        ASSERT_TRUE(m_station.waitForStarted(30000));
        ASSERT_TRUE(pumpUntil([&] { return !mainWindow(m_station.processId()).isEmpty(); }, 60s))
            << "the station window did not appear";
        ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Set VOX Level to: 150") == 1; }, 60s))
            << "the station did not start listening to the box";
    }

    StationFolder m_folder;
    QProcessEnvironment m_env;
    QProcess m_xvfb;
    QProcess m_trayer;
    QProcess m_station;
};

TEST_F(StationProgramTest, StoresACallSpokenIntoTheBox)
{
    startStation();
    std::vector<std::int16_t> call = testsupport::speechSamples("Hello, this call goes into the station's database.");
    const std::vector<std::int16_t> silence = testsupport::silenceSamples(7000); // beyond the 5 s stop delay
    call.insert(call.end(), silence.begin(), silence.end());
    ASSERT_TRUE(testsupport::vboxPlay(call, false));
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("MAIN_MSG: SYSTEM REC STOP") == 1; }, 120s));
    EXPECT_TRUE(m_folder.logHasInOrder(
        { "MAIN_MSG: SYSTEM REC START", "MAIN_MSG: ZEV REC STOP", "MAIN_MSG: SYSTEM REC STOP" }));
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData");
    EXPECT_TRUE(file.endsWith("_ID1.mp3")) << file.toStdString(); // the template's format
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
    m_station.terminate();
    ASSERT_TRUE(m_station.waitForFinished(60000));
    EXPECT_EQ(m_station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_folder.logCount("MAIN_MSG: SYSTEM --- QUIT ---"), 1);
    EXPECT_EQ(m_folder.sqlNumber("SELECT count(*) FROM RecordData"), 1);
    const QString file = m_folder.sqlText("SELECT strFile FROM RecordData");
    EXPECT_EQ(m_folder.recordingFiles(), QStringList { file });
    EXPECT_GT(QFileInfo(m_folder.filePath(file)).size(), 1000);
}

TEST_F(StationProgramTest, SecondStartWakesTheHiddenFirstAndLeavesNoSecondWindowOrTrayIcon)
{
    startStation();
    const qint64 first = m_station.processId();
    const QString window = mainWindow(first);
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
    ASSERT_TRUE(pumpUntil([&] { return !windowsOf(first, true).contains(window); })) << "the window did not hide";
    const QStringList windowsBefore = windowsOf(first, false);
    const int programWindowsBefore = int(xdotool({ "search", "--classname", "ZEV100RS" }).output.split('\n').size());

    QProcess second;
    second.setProcessEnvironment(m_env);
    second.setWorkingDirectory(m_folder.path());
    second.start(m_folder.filePath("ZEV100RS"), {});
    ASSERT_TRUE(second.waitForStarted(30000));
    const qint64 secondPid = second.processId();
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(pumpUntil([&] { return windowsOf(first, true).contains(window); })) << "the first copy did not show";
    EXPECT_TRUE(pumpUntil([&] {
        return runTool("xprop", { "-id", window, "_NET_WM_STATE" }, m_env)
            .output.contains("_NET_WM_STATE_MAXIMIZED_VERT");
    }));
    // One copy's windows, the tray icon's among them, and nothing from the second.
    EXPECT_EQ(windowsOf(first, false), windowsBefore);
    EXPECT_TRUE(windowsOf(secondPid, false).isEmpty());
    EXPECT_EQ(xdotool({ "search", "--classname", "ZEV100RS" }).output.split('\n').size(), programWindowsBefore);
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
    for (int y : { 38, 44, 50 }) {
        ASSERT_EQ(xdotool({ "mousemove", "--window", window, "18", QString::number(y), "click", "1" }).exitCode, 0);
        opened = pumpUntil(
            [&] {
                return !xdotool({ "search", "--onlyvisible", "--name", "^Search Recordings$" }).output.isEmpty();
            },
            5s);
        if (opened)
            break;
    }
    EXPECT_TRUE(opened) << "no search dialog came up";
    EXPECT_EQ(m_station.state(), QProcess::Running);
}
