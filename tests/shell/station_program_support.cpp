/*
 * Runs the built program in a test folder of its own, on a private X display with a tray, and
 * looks at its windows through command-line tools. SetUp readies the virtual box, copies the
 * program and brings up the display before the tray, which needs the environment made from the
 * display number. startStation() then launches the copy and returns once it has a window and
 * listens. TearDown stops the processes in the reverse order.
 */
#include "StationProgram.h"

#include "support/VirtualBox.h"

#include <QDir>
#include <QFile>

namespace shelltest {

ToolResult runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    ToolResult result;
    // This is false for a tool that could not be started as well as for one that hangs; both
    // return the result as it was constructed, without output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    // A crashed tool has no meaningful exit code, so it is reported as -1 and cannot pass for a
    // success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return result;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The polite request comes first, so that the process can finish its own work; it is killed
    // only after 15 s.
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString stationDir()
{
    const QString fromEnvironment = qEnvironmentVariable("STATION_DIR");
    // The environment variable wins over the folder compiled in, so the same test binary can be
    // pointed at another build.
    return fromEnvironment.isEmpty() ? QStringLiteral(STATION_DIR) : fromEnvironment;
}

void StationProgramTest::SetUp()
{
    ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
    ASSERT_TRUE(testsupport::vboxReplug());
    ASSERT_TRUE(testsupport::vboxFlush());
    ASSERT_TRUE(m_folder.isValid());
    // The program keeps its database and log beside itself: run a copy from the test folder.
    ASSERT_TRUE(QFile::copy(stationDir() + "/ZEV100RS", m_folder.filePath("ZEV100RS")));
    ASSERT_TRUE(QDir(m_folder.path()).mkdir("run"));
    // The runtime directory is meant to be accessible to its owner alone, and Qt warns about wider
    // permissions.
    QFile::setPermissions(m_folder.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A private X server; it takes the first free display number itself (its lock file is the
    // claim) and says which on its standard output once it accepts clients, so tests running
    // side by side never share one.
    m_xvfb.start("Xvfb", { "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset" });
    ASSERT_TRUE(m_xvfb.waitForStarted(30000)) << "Xvfb is missing (tools/install-deps.sh)";
    // The wait also ends when Xvfb dies, so a failed start is reported at once and not after the
    // full timeout.
    ASSERT_TRUE(pumpUntil([&] { return m_xvfb.canReadLine() || m_xvfb.state() != QProcess::Running; }))
        << "Xvfb did not say its display";
    bool numbered = false;
    // Xvfb writes the bare number and a newline: "99" becomes 99 here and ":99" in DISPLAY.
    const int display = QString::fromLatin1(m_xvfb.readLine()).trimmed().toInt(&numbered);
    ASSERT_TRUE(numbered && m_xvfb.state() == QProcess::Running) << "Xvfb did not start";
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    m_env.insert("XDG_RUNTIME_DIR", m_folder.filePath("run"));
    // A platform such as offscreen, inherited from the test run, would keep the program's windows
    // off this X server.
    m_env.remove("QT_QPA_PLATFORM");
    m_trayer.setProcessEnvironment(m_env);
    m_trayer.start("trayer",
        { "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24", "--SetDockType", "true" });
    ASSERT_TRUE(m_trayer.waitForStarted(30000));
}

void StationProgramTest::TearDown()
{
    // The station goes first, while its display and tray still exist.
    stopProcess(m_station);
    stopProcess(m_trayer);
    stopProcess(m_xvfb);
}

QStringList StationProgramTest::windowsOf(qint64 pid, bool visibleOnly)
{
    QStringList arguments { "search" };
    if (visibleOnly)
        arguments << "--onlyvisible";
    arguments << "--pid" << QString::number(pid);
    const ToolResult result = xdotool(arguments);
    // Splitting an empty string would give a list with one empty ID, which callers would take for
    // a window.
    return result.output.isEmpty() ? QStringList() : result.output.split('\n');
}

QString StationProgramTest::mainWindow(qint64 pid)
{
    for (const QString& id : windowsOf(pid, true)) {
        // The title tells the station window from another window that bears only the application
        // name. With no match the result is empty, which startStation() uses to keep waiting.
        if (xdotool({ "getwindowname", id }).output != "QuorvanUI")
            return id;
    }
    return {};
}

void StationProgramTest::startCopy(QProcess& process)
{
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_folder.path());
    process.start(m_folder.filePath("ZEV100RS"), {});
    ASSERT_TRUE(process.waitForStarted(30000));
}

void StationProgramTest::startStation()
{
    m_station.setProcessChannelMode(QProcess::ForwardedChannels);
    ASSERT_NO_FATAL_FAILURE(startCopy(m_station));
    ASSERT_TRUE(pumpUntil([&] { return !mainWindow(m_station.processId()).isEmpty(); }, 60s))
        << "the station window did not appear";
    // The window can appear before the station listens, and sound played in between could be
    // missed, so the log line is awaited too.
    ASSERT_TRUE(pumpUntil([&] { return m_folder.logCount("Set VOX Level to: 150") == 1; }, 60s))
        << "the station did not start listening to the box";
}

} // namespace shelltest
