// View tests need a widget application; everything else as in the other test
// programs (their own home, offscreen platform, shared fixtures).

#include "tests/support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestSupport::useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
