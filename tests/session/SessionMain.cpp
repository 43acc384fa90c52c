// The session tests' program: its own home as in every test program, then an
// X session of its own (Xvfb and openbox) before the widget application
// connects to it. Listing the tests (ctest's discovery) starts no session.

#include "tests/session/Session.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    TestSupport::useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests))
        Session::start();
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    int result = 0;
    {
        // Without a session the tests skip; the application still needs a platform.
        if (!Session::skipReason().isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    // The application lets go of the display before the server ends.
    Session::stop();
    return result;
}
