#include "platform/TrayHosts.h"

#include "platform/XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace Platform {

namespace {

QString watcherService()
{
    return QStringLiteral("org.kde.StatusNotifierWatcher");
}

QString watcherPath()
{
    return QStringLiteral("/StatusNotifierWatcher");
}

// Asks the item watcher whether a host has registered with it. A watcher
// without a host shows nothing, and Qt would settle on that.
QDBusMessage hostQuestion()
{
    QDBusMessage message = QDBusMessage::createMethodCall(watcherService(), watcherPath(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << watcherService() << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking never starts a watcher that the bus could start on demand.
    message.setAutoStartService(false);
    return message;
}

bool hostRegistered(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The tray's selection on the display's default screen, where Qt docks the item.
xcb_atom_t traySelection(xcb_connection_t* connection)
{
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    return internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen));
}

xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t* reply
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

// Lets this connection hear of `window`'s structure (its destruction; on the
// root window, the MANAGER messages), keeping whatever else Qt listens for.
void hearStructure(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return;
    const quint32 mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (mask != attributes->your_event_mask)
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    std::free(attributes);
}

} // namespace

// A new tray announces itself with a MANAGER message to the root window; the
// tray's end is its owner window's destruction.
class TrayHosts::XEvents final : public QAbstractNativeEventFilter {
public:
    XEvents(TrayHosts& hosts, xcb_connection_t* connection)
        : m_hosts(hosts)
        , m_connection(connection)
        , m_selection(traySelection(connection))
        , m_manager(internAtom(connection, "MANAGER"))
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
            hearStructure(connection, screen.data->root);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* client = static_cast<const xcb_client_message_event_t*>(message);
            if (client->type == m_manager && client->format == 32 && client->data.data32[1] == m_selection)
                lookAgain();
            break;
        }
        case XCB_DESTROY_NOTIFY:
            if (m_hosts.m_xOwner != 0
                && static_cast<const xcb_destroy_notify_event_t*>(message)->window == m_hosts.m_xOwner)
                lookAgain();
            break;
        default:
            break;
        }
        return false;
    }

    // The selection's owner, heard from until it goes. An owner that went
    // while it was being listened to is looked for again.
    xcb_window_t owner() const
    {
        xcb_window_t found = selectionOwner(m_connection, m_selection);
        for (int tries = 0; tries < 3 && found != XCB_WINDOW_NONE; ++tries) {
            hearStructure(m_connection, found);
            const xcb_window_t now = selectionOwner(m_connection, m_selection);
            if (now == found)
                break;
            found = now;
        }
        xcb_flush(m_connection);
        return found;
    }

private:
    // Once Qt has handled the event: whoever hears of the change may make windows.
    void lookAgain()
    {
        QMetaObject::invokeMethod(&m_hosts, [this] { m_hosts.watchXOwner(owner()); }, Qt::QueuedConnection);
    }

    TrayHosts& m_hosts;
    xcb_connection_t* m_connection;
    xcb_atom_t m_selection;
    xcb_atom_t m_manager;
};

TrayHosts::TrayHosts(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    auto* services = new QDBusServiceWatcher(watcherService(), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(services, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& newOwner) {
            if (newOwner.isEmpty()) {
                ++m_asked;
                setItemHost(false);
            } else {
                askItemHost();
            }
        });
    // A watcher that was there first learns of its host later, and of its end.
    // (QtDBus connects a bus signal by the slot's name only.)
    for (const QString& signal :
        { QStringLiteral("StatusNotifierHostRegistered"), QStringLiteral("StatusNotifierHostUnregistered") })
        m_bus.connect(watcherService(), watcherPath(), watcherService(), signal, this, SLOT(askItemHost()));
    askItemHost();

    if (xcb_connection_t* connection = xConnection()) {
        m_xEvents = std::make_unique<XEvents>(*this, connection);
        QCoreApplication::instance()->installNativeEventFilter(m_xEvents.get());
        m_xOwner = m_xEvents->owner();
    }
}

TrayHosts::~TrayHosts()
{
    if (m_xEvents && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_xEvents.get());
}

bool TrayHosts::presentNow(const QDBusConnection& bus)
{
    if (xcb_connection_t* connection = xConnection()) {
        if (selectionOwner(connection, traySelection(connection)) != XCB_WINDOW_NONE)
            return true;
    }
    return bus.isConnected() && hostRegistered(bus.call(hostQuestion(), QDBus::Block, 2000));
}

void TrayHosts::askItemHost()
{
    const quint64 asked = ++m_asked;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(hostQuestion()), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, asked, call] {
        call->deleteLater();
        if (asked == m_asked)
            setItemHost(hostRegistered(call->reply()));
    });
}

void TrayHosts::setItemHost(bool present)
{
    if (present == m_itemHost)
        return;
    m_itemHost = present;
    Q_EMIT presentChanged();
}

void TrayHosts::watchXOwner(std::uint32_t owner)
{
    if (owner == m_xOwner)
        return;
    const bool was = xTray();
    m_xOwner = owner;
    if (was != xTray())
        Q_EMIT presentChanged();
}

} // namespace Platform
