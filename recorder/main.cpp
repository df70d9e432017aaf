#include "recorder/station/EnvironmentTuning.h"
#include "recorder/shell/QuorvanUIApp.h"

#include <QApplication>

// The recorder program: one copy per desktop, started from its own folder.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CQuorvanUIApp app(ProgramSettings { tunedFromEnvironment({}), {} });
    if (!app.InitInstance())
        return 0;
    return application.exec();
}
