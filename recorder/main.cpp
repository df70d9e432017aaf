#include "StationVersion.h"
#include "platform/CommandLine.h"
#include "platform/MessageBoxService.h"
#include "recorder/common/DataFolder.h"
#include "recorder/evidence/PrivateFolder.h"
#include "recorder/evidence/VerifyCommand.h"
#include "recorder/shell/QuorvanUIApp.h"
#include "recorder/station/EnvironmentTuning.h"

#include "platform/widgets/WidgetDialogs.h"

#include <QApplication>
#include <QTextStream>

// The recorder program: one copy per desktop, working in its data folder.
int main(int argc, char** argv)
{
    const platform::ProgramUsage usage { QStringLiteral("ZEV100RS"), QString::fromLatin1(kStationVersion),
        QStringLiteral("Records the telephone line of the ZEV100 recorder box."), true, true };
    const platform::CommandLine line = platform::parseCommandLine(platform::commandArguments(argc, argv), usage);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const auto exitCode = platform::answerCommandLine(line, usage, out, err))
        return *exitCode;
    // Before any file is made: what the station writes is its user's alone.
    evidence::restrictUmask();
    if (line.action == platform::CommandLine::Action::Verify) {
        QCoreApplication application(argc, argv);
        return evidence::runVerify(line.dataDir, QCoreApplication::applicationDirPath(),
            QString::fromUtf8(kStationShareFromPrograms), out, err);
    }

    // The window's paints are small (its clock, each second); through X shared memory each one
    // would first wait for the X server's answer to the last, waking this thread and Qt's reader
    // of the X connection once more a second. Read as the connection opens; a user's own choice
    // stays, and the programs the station starts (the level meter) do not inherit ours.
    const bool ownShmChoice = qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    if (!ownShmChoice)
        qputenv("QT_XCB_NO_MITSHM", "1");
    int qtArgc = 1; // the options were read above; Qt's own come from the environment
    QApplication application(qtArgc, argv);
    if (!ownShmChoice)
        qunsetenv("QT_XCB_NO_MITSHM");
    platform::useWidgetDialogs();
    QCoreApplication::setApplicationVersion(usage.version);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kalmiro.ZEV100RS"));
    const QString programFolder = QCoreApplication::applicationDirPath();
    const DataPlaces places = dataPlacesFor(line.dataDir, programFolder, QString::fromUtf8(kStationShareFromPrograms));
    const PreparedDataFolder data = prepareDataFolder(places);
    for (const QString& warning : data.warnings)
        err << "ZEV100RS: not copied into the data folder: " << warning << '\n';
    err.flush();
    if (!data.ok) {
        err << "ZEV100RS: " << data.error << '\n';
        err.flush();
        platform::showMessageBox(
            data.error, CQuorvanUIApp::kTitle, platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Critical);
        return 1;
    }

    ProgramSettings settings { tunedFromEnvironment({}), {} };
    settings.station.programFolder = data.folder;
    settings.window.levelMeterProgram = programFolder + QStringLiteral("/sonalux");
    settings.window.guideFolder = resourceFolder(places) + QStringLiteral("/guide");
    settings.resourceFolder = resourceFolder(places);
    CQuorvanUIApp app(std::move(settings));
    if (!app.InitInstance())
        return 0;
    return application.exec();
}
