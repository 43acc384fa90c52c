#include "tests/support/PrivateBus.h"

#include <QFile>

namespace TestSupport {

PrivateBus::PrivateBus()
{
    const QString config = QStringLiteral("/usr/share/dbus-1/session.conf");
    if (!QFile::exists(config))
        return;
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!m_daemon.waitForStarted(5000))
        return;
    QByteArray line;
    while (!line.contains('\n') && m_daemon.waitForReadyRead(5000))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateBus::~PrivateBus()
{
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
