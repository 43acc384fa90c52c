// Test programs need an application object: signals, timers, QMimeDatabase and
// coroutines all run on its event loop. The GUI application uses the offscreen
// platform that CMake sets for every test.

#include <QByteArray>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

// Every test program runs in a home of its own, so that no test touches the
// real user's files, settings or Trash.
void useTestEnvironment(const char* program)
{
#ifdef TW_TEST_HOME_ROOT
    const char* slash = std::strrchr(program, '/');
    const QByteArray home = QByteArray(TW_TEST_HOME_ROOT "/") + (slash ? slash + 1 : program);
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    qputenv("TZ", "Europe/Berlin");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("TIDEWREN_TEST", "1");
    ::tzset();
#else
    (void)program;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    useTestEnvironment(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery starts the program outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
