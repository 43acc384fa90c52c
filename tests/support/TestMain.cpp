// Test programs need an application object: signals, timers, QMimeDatabase and
// coroutines all run on its event loop. The GUI application uses the offscreen
// platform the test environment sets.

#include "tests/support/TestEnvironment.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestSupport::useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
