#include "recorder/shell/QuorvanUIApp.h"

#include <QApplication>

// The recorder program: one copy per desktop, started from its own folder.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CQuorvanUIApp app;
    if (!app.InitInstance())
        return 0;
    return application.exec();
}
