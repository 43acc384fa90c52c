#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <ctime>

namespace TestSupport {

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

} // namespace TestSupport
