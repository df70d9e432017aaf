#include "levelmeter/SonaluxApp.h"
#include "platform/WaveInput.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonalux"));
    CSonaluxApp sonalux(platform::systemWaveInput());
    sonalux.InitInstance();
    return 0;
}
