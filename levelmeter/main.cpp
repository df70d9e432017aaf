#include "StationVersion.h"
#include "levelmeter/SonaluxApp.h"
#include "platform/CommandLine.h"
#include "platform/WaveInput.h"

#include "platform/widgets/WidgetDialogs.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    const platform::ProgramUsage usage { QStringLiteral("sonalux"), QString::fromLatin1(kStationVersion),
        QStringLiteral("Shows the live input level of the ZEV100 recorder box."), false };
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const auto exitCode = platform::answerCommandLine(
            platform::parseCommandLine(platform::commandArguments(argc, argv), usage), usage, out, err))
        return *exitCode;

    int qtArgc = 1; // the options were read above; Qt's own come from the environment
    QApplication app(qtArgc, argv);
    platform::useWidgetDialogs();
    QApplication::setApplicationName(QStringLiteral("Sonalux"));
    QApplication::setApplicationVersion(usage.version);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kalmiro.Sonalux"));
    CSonaluxApp sonalux(platform::levelMeterWaveInput());
    sonalux.InitInstance();
    return 0;
}
