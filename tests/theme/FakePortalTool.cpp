// Stands in for the desktop portal on the session bus, for looking at the
// program in light and dark under Xvfb: each line "dark", "light" or "none" on
// standard input switches the colour scheme, as a desktop switch would.

#include "tests/theme/FakePortal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    TestSupport::FakePortal portal;
    portal.colorScheme = argc > 1 && qstrcmp(argv[1], "dark") == 0 ? 1 : 2;
    if (!portal.registerOn(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "cannot own the portal's name on the session bus\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &portal, [&portal, &input] {
        char line[64] = {};
        const ssize_t size = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (size <= 0) {
            input.setEnabled(false);
            return;
        }
        const QByteArray word = QByteArray(line, static_cast<int>(size)).trimmed();
        portal.setColorScheme(word == "dark" ? 1 : word == "light" ? 2 : 0);
    });
    return QCoreApplication::exec();
}
