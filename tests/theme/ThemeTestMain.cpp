// Theme and popover tests need a widget application on the offscreen
// platform, the theme's shipped pictures and a home of their own.

#include "tests/support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestSupport::useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    Q_INIT_RESOURCE(theme);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
