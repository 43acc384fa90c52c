// The rules views need a widget application; the environment is every test
// program's own (home, time zone, offscreen platform).

#include "tests/support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestSupport::useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
