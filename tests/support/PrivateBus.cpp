/*
 * Starts a dbus-daemon as a child process and takes its address from what it prints; connections
 * are then opened to that address by name. The constructor reports failure only by leaving the
 * address empty, so isRunning() has to be checked before connect().
 */
#include "tests/support/PrivateBus.h"

#include <QFile>

namespace TestSupport {

PrivateBus::PrivateBus(const QString& serviceFolder)
{
    QString config = QStringLiteral("/usr/share/dbus-1/session.conf");
    // Checked even when a service folder brings its own configuration.
    if (!QFile::exists(config))
        return;
    if (!serviceFolder.isEmpty()) {
        // The daemon reads only the folder's *.service files, so its own
        // configuration can sit beside them.
        config = serviceFolder + QStringLiteral("/bus.conf");
        // Leaving this block closes the file, so the configuration is on disk before the daemon
        // reads it.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QByteArray("<busconfig>\n<type>session</type>\n<listen>unix:tmpdir=/tmp</listen>\n"
                              "<auth>EXTERNAL</auth>\n<servicedir>")
            + serviceFolder.toHtmlEscaped().toUtf8()
            + "</servicedir>\n<policy context=\"default\">\n<allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "<allow eavesdrop=\"true\"/>\n<allow own=\"*\"/>\n</policy>\n</busconfig>\n");
    }
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!m_daemon.waitForStarted(5000))
        return;
    QByteArray line;
    // The address may arrive in pieces, so reading goes on to the newline, or until five seconds
    // pass without output.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(5000))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateBus::~PrivateBus()
{
    // Qt keeps named connections for the whole process, so they are dropped here, while the daemon
    // still runs.
    for (const QString& name : m_names)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateBus::connect(const QString& name)
{
    m_names << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace TestSupport
