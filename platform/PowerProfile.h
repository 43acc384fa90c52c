#pragma once

// Whether the user asked the computer to save power: power-profiles-daemon's
// "power-saver" profile on the system bus, else the firmware's platform
// profile "low-power". The sort engine runs planned sorts at background
// priority then. GUI thread.

#include <QObject>
#include <QString>

#include <optional>

namespace Platform {

// The daemon's ActiveProfile value that means saving power.
bool isPowerSaverProfile(const QString& activeProfile);
// The contents of /sys/firmware/acpi/platform_profile that mean saving power.
bool isLowPowerPlatformProfile(const QByteArray& contents);

// Where the engine learns of power saving; tests pass a fake.
class PowerProfileSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isLowPower() const = 0;
};

class SystemPowerProfile final : public PowerProfileSource {
    Q_OBJECT
public:
    explicit SystemPowerProfile(QString platformProfilePath = QStringLiteral("/sys/firmware/acpi/platform_profile"),
        QObject* parent = nullptr);
    bool isLowPower() const override;
    // Whether power-profiles-daemon answered; the firmware file is read otherwise.
    bool followsDaemon() const { return m_activeProfile.has_value(); }

private Q_SLOTS:
    void propertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);

private:
    QString m_platformProfilePath;
    // The daemon's profile while it runs; the firmware file is read otherwise.
    std::optional<QString> m_activeProfile;
};

} // namespace Platform
