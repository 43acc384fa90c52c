// Test programs need an application object: signals, timers, QMimeDatabase and
// coroutines all run on its event loop. The GUI application uses the offscreen
// platform that CMake sets for every test.

#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestSupport::useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery starts the program outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
