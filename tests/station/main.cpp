#include "support/TestProcess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The station runs without a window: one QCoreApplication for the whole binary.
int main(int argc, char** argv)
{
    const testsupport::PrivateRuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
