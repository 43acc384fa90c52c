#include "platform/Notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>

#include <QCoroDBus>

namespace Platform {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Keeps the table of posted notifications from growing without end when a
// server never reports closing them.
constexpr int kMaxRemembered = 500;

} // namespace

const QString DesktopNotifications::service = QStringLiteral("org.freedesktop.Notifications");

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // No sender filter in the match: every emitter is seen and checked here
    // against the connection that took the notification.
    m_bus.connect(QString(), kPath, service, QStringLiteral("ActionInvoked"), this,
        SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), kPath, service, QStringLiteral("NotificationClosed"), this,
        SLOT(onClosed(uint, uint)));
}

QCoro::Task<bool> DesktopNotifications::isAvailable()
{
    if (!m_bus.isConnected())
        co_return false;
    const QString bus = QStringLiteral("org.freedesktop.DBus");
    const QString busPath = QStringLiteral("/org/freedesktop/DBus");
    QPointer<DesktopNotifications> self(this);

    QDBusMessage owner = QDBusMessage::createMethodCall(bus, busPath, bus, QStringLiteral("NameHasOwner"));
    owner << service;
    QDBusPendingCall owned = m_bus.asyncCall(owner);
    const QDBusMessage ownedReply = co_await owned;
    if (!self)
        co_return false;
    if (ownedReply.type() == QDBusMessage::ReplyMessage && !ownedReply.arguments().isEmpty()
        && ownedReply.arguments().constFirst().toBool())
        co_return true;

    // Else the service itself, asked once: the bus starts one it can start
    // (dunst, mako and others are often started on demand). A service file
    // whose program cannot start, or a server that does not answer, is no
    // server: the bus's list of services it could start would promise one.
    QDBusPendingCall answered = m_bus.asyncCall(
        QDBusMessage::createMethodCall(service, kPath, service, QStringLiteral("GetCapabilities")));
    const QDBusMessage answer = co_await answered;
    co_return answer.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<QStringList> DesktopNotifications::capabilities()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, kPath, service,
        QStringLiteral("GetCapabilities"));
    QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QStringList();
    co_return reply.arguments().constFirst().toStringList();
}

QCoro::Task<std::optional<uint>> DesktopNotifications::notify(Notification notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, kPath, service, QStringLiteral("Notify"));
    call << notification.appName << uint(0) << notification.icon << notification.summary << notification.body
         << notification.actions << notification.hints << notification.expireTimeout;
    QPointer<DesktopNotifications> self(this);
    QDBusPendingCall pending = m_bus.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    const uint id = reply.arguments().constFirst().toUInt();
    if (m_posted.size() >= kMaxRemembered)
        m_posted.erase(m_posted.begin());
    // The reply comes from the server's own connection: its unique name is
    // the one sender whose actions count for this notification.
    m_posted.insert(id, reply.service());
    co_return id;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    const auto it = m_posted.constFind(id);
    if (it == m_posted.constEnd() || !calledFromDBus() || message().service() != it.value())
        return;
    Q_EMIT actionInvoked(id, actionKey);
}

void DesktopNotifications::onClosed(uint id, uint)
{
    const auto it = m_posted.constFind(id);
    if (it != m_posted.constEnd() && calledFromDBus() && message().service() == it.value())
        m_posted.remove(id);
}

} // namespace Platform
