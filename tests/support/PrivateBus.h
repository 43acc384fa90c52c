#pragma once

// A D-Bus daemon of the test's own, so that services the test registers (a
// fake notification server) never meet those of other tests running at the
// same time. Connections are made by name; the daemon stops with the object.

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace TestSupport {

class PrivateBus {
public:
    // With `serviceFolder`, the bus starts on demand the services that the
    // folder's .service files name, and no others.
    explicit PrivateBus(const QString& serviceFolder = {});
    ~PrivateBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    // A new connection (its own unique name) to the private bus.
    QDBusConnection connect(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace TestSupport
