/*
 * Settles the command line before QApplication exists, so help, version and mistakes end the
 * program here with their exit code. Otherwise it turns the box options into an identity-to-name
 * table and hands that to the application object before InitInstance().
 */
#include "StationVersion.h"
#include "levelmeter/SonaluxApp.h"
#include "platform/CommandLine.h"
#include "platform/WaveInput.h"

#include "platform/widgets/WidgetDialogs.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    platform::ProgramUsage usage { QStringLiteral("sonalux"), QString::fromLatin1(kStationVersion),
        QStringLiteral("Shows the live input level of the ZEV100 recorder box."), false };
    usage.takesBox = true;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const platform::CommandLine line = platform::parseCommandLine(platform::commandArguments(argc, argv), usage);
    if (const auto exitCode = platform::answerCommandLine(line, usage, out, err))
        return *exitCode;
    QHash<QString, QString> names;
    // Splits at the first '=' alone, so "A=B=C" names box "A" as "B=C". When an identity comes
    // twice, the later name replaces the earlier one.
    for (const QString& named : line.boxNames)
        names.insert(named.section(QLatin1Char('='), 0, 0), named.section(QLatin1Char('='), 1));

    int qtArgc = 1; // the options were read above; Qt's own come from the environment
    // QApplication keeps a reference to the count, so it needs a variable that lives as long as
    // app.
    QApplication app(qtArgc, argv);
    platform::useWidgetDialogs();
    QApplication::setApplicationName(QStringLiteral("Sonalux"));
    QApplication::setApplicationVersion(usage.version);
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kalmiro.Sonalux"));
    CSonaluxApp sonalux(platform::levelMeterWaveInput());
    sonalux.setBoxes(line.box, names);
    sonalux.InitInstance();
    return 0;
}
