#include "support/TestProcess.h"

#include <QApplication>

#include <gtest/gtest.h>

// One QApplication for the whole binary; windows stay offscreen.
int main(int argc, char** argv)
{
    const testsupport::PrivateRuntimeFolder runtime;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the station names itself (to the sound server among others).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kalmiro.ZEV100RS"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
