#pragma once

// Stands in for the desktop's notification server on a private bus and keeps
// what it is asked to show; ids start at 41.

#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace TestSupport {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    QStringList capabilities { QStringLiteral("actions"), QStringLiteral("body") };
    QList<Shown> shown;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
        const QStringList& actions, const QVariantMap& hints, int)
    {
        shown.append({ summary, body, actions, hints });
        return static_cast<uint>(shown.size()) + 40;
    }
};

} // namespace TestSupport
