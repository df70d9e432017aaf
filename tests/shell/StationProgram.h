#pragma once

// The built ZEV100RS, as an operator runs it: a copy in a test folder, started from that
// folder under a private X server with a tray, against the virtual box.
#include "support/StationFolder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace shelltest {

struct ToolResult {
    int exitCode = -1;
    QString output;
};

// Runs a tool to its end (at most a minute); exit code -1 when it did not end normally.
ToolResult runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env);
// SIGTERM, then SIGKILL after 15 s.
void stopProcess(QProcess& process);
// Where the built program and its resources are.
QString stationDir();

class StationProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    ToolResult xdotool(const QStringList& arguments) { return runTool("xdotool", arguments, m_env); }
    QStringList windowsOf(qint64 pid, bool visibleOnly);
    // The main window: the visible one with the program's title.
    QString mainWindow(qint64 pid);
    // Starts the copy with m_env (add ZEV100RS_* tunings to it first) and waits until its
    // window shows and it listens to the box.
    void startStation();
    // Starts one more run of the copy with m_env, as an operator's second start would.
    void startCopy(QProcess& process);

    StationFolder m_folder;
    QProcessEnvironment m_env;
    QProcess m_xvfb;
    QProcess m_trayer;
    QProcess m_station;
};

} // namespace shelltest
