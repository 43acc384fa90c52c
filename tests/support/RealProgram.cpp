/*
 * Prepares the environment for a program run in a temporary home, and reads from Linux's /proc
 * whether a running process has a handler for a signal. The first creates the runtime folder on
 * disk; the other folders are only named.
 */
#include "tests/support/RealProgram.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace TestSupport {

QProcessEnvironment programEnvironmentIn(const TempDir& home, const QString& runtimeName)
{
    const QString runtime = home.filePath(runtimeName);
    QDir().mkpath(runtime);
    // mkpath() leaves the mode to the umask, while a runtime folder must be open to its owner
    // alone.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral(".local/state")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    return env;
}

bool catchesSignal(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM, 15, is bit 14, so a mask
        // of 4000 means it is caught.
        const quint64 caught = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (caught & (quint64(1) << (signal - 1))) != 0;
    }
    return false;
}

} // namespace TestSupport
