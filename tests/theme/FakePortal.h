/*
 * Claims the portal's service name and object path on a given bus and keeps two settings in
 * memory. A client calls Read for the current value and follows SettingChanged for later ones. The
 * colour scheme is stored before its signal goes out, so a Read made in answer sees the new value;
 * contrast is set directly and announces nothing.
 */
#pragma once

// Stands in for the desktop portal's settings on a bus: answers Read for the
// appearance group and announces changes as the portal does.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

namespace TestSupport {

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint colorScheme = 0;
    uint contrast = 0;

    bool registerOn(QDBusConnection bus)
    {
        qRegisterMetaType<QDBusVariant>();
        return bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))
            && bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    }

    void setColorScheme(uint value)
    {
        colorScheme = value;
        Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
            QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // Read's answer holds a variant within a variant, so callers unwrap twice; the signal
        // carries just one.
        if (group == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
        if (group == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("contrast"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(contrast)));
        return QDBusVariant(QVariant(0u));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

} // namespace TestSupport
