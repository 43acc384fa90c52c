#pragma once

// The desktop's notification server (org.freedesktop.Notifications) on the
// session bus: capabilities, posting, and the actions the user chooses. An
// action is passed on only when it comes from the very connection that took
// the notification and only for a notification this object posted, so another
// program on the bus cannot forge one. GUI thread.

#include <QDBusConnection>
#include <QDBusContext>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

namespace Platform {

class DesktopNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    struct Notification {
        QString appName;
        QString icon;
        QString summary;
        // Markup is escaped here when the server reads markup in bodies.
        QString body;
        // Pairs of action key and button title.
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = -1;
    };

    static const QString service; // "org.freedesktop.Notifications"

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // A server is on the bus, or the bus starts one that answers when called
    // (dunst, mako and others are often started on demand); the desktop's form
    // of being allowed to notify.
    QCoro::Task<bool> isAvailable();
    // What the server offers ("actions", "body-markup", …); empty without a server.
    QCoro::Task<QStringList> capabilities();
    // Posts; the server's id, or none when no server took it.
    QCoro::Task<std::optional<uint>> notify(Notification notification);

Q_SIGNALS:
    // The user chose `actionKey` on notification `id` that this object posted.
    void actionInvoked(uint id, const QString& actionKey);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    // Which connection (unique name) took each posted notification.
    QHash<uint, QString> m_posted;
};

} // namespace Platform
