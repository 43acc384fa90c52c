/*
 * Decides between two sources of the power state at each question. The constructor asks the daemon
 * once over the system bus, blocking until it answers, and subscribes to its property changes; the
 * slot then keeps the cached profile current. While the cache holds a value it decides alone; when
 * it is empty, the firmware file does.
 */
#include "platform/PowerProfile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>

namespace Platform {

namespace {

const QString daemonService = QStringLiteral("net.hadess.PowerProfiles");
const QString daemonPath = QStringLiteral("/net/hadess/PowerProfiles");
const QString daemonInterface = QStringLiteral("net.hadess.PowerProfiles");

} // namespace

bool isPowerSaverProfile(const QString& activeProfile)
{
    return activeProfile.trimmed() == QLatin1String("power-saver");
}

bool isLowPowerPlatformProfile(const QByteArray& contents)
{
    // Trimmed because the file's line ends in a newline: "low-power\n" matches, "balanced\n" does
    // not.
    return contents.trimmed() == "low-power";
}

SystemPowerProfile::SystemPowerProfile(QString platformProfilePath, QObject* parent)
    : PowerProfileSource(parent)
    , m_platformProfilePath(std::move(platformProfilePath))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    if (!bus.interface()->isServiceRegistered(daemonService).value())
        return;
    QDBusInterface properties(daemonService, daemonPath, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QDBusVariant> reply
        = properties.call(QStringLiteral("Get"), daemonInterface, QStringLiteral("ActiveProfile"));
    // An error reply leaves the cache empty, yet the subscription below is still made, so a later
    // change can fill it.
    if (reply.isValid())
        m_activeProfile = reply.value().variant().toString();
    bus.connect(daemonService, daemonPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this,
        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

bool SystemPowerProfile::isLowPower() const
{
    if (m_activeProfile)
        return isPowerSaverProfile(*m_activeProfile);
    // Read anew at each call, so no change signal is needed; an unreadable file counts as not
    // saving.
    QFile file(m_platformProfilePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return isLowPowerPlatformProfile(file.readLine(64));
}

void SystemPowerProfile::propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
    const QStringList& invalidated)
{
    if (interfaceName != daemonInterface)
        return;
    // The signal carries the new value or merely names the property as invalidated; the latter
    // empties the cache until a value arrives.
    const auto it = changed.constFind(QStringLiteral("ActiveProfile"));
    if (it != changed.constEnd())
        m_activeProfile = it.value().toString();
    else if (invalidated.contains(QStringLiteral("ActiveProfile")))
        m_activeProfile.reset();
}

} // namespace Platform
