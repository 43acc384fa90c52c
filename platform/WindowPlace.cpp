/*
 * Reads and sets a window's place by talking to the X server directly, converting between the
 * server's pixels and device-independent ones. An event filter, installed only when there is an X
 * connection, spots configure events for the window and queues configured(); a listener that then
 * calls contentPlace gets a fresh answer from the server. Without a connection or a native window,
 * contentPlace returns nothing and moveContent sends nothing.
 */
#include "platform/WindowPlace.h"

#include "platform/XConnection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace Platform {

// Both the server's own word (the program moved or resized the window) and
// the one a window manager sends after moving the frame.
class WindowPlace::XEvents final : public QAbstractNativeEventFilter {
public:
    explicit XEvents(WindowPlace& place)
        : m_place(place)
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        // handle() is checked first because winId() would create a missing native window.
        if (type != "xcb_generic_event_t" || !m_place.m_window || !m_place.m_window->handle())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client; masking it lets 150 (a window manager's
        // word) count as 22, like the server's own.
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY
            && static_cast<const xcb_configure_notify_event_t*>(message)->window == m_place.m_window->winId())
            // Once Qt has handled the event too.
            QMetaObject::invokeMethod(&m_place, &WindowPlace::configured, Qt::QueuedConnection);
        return false;
    }

private:
    WindowPlace& m_place;
};

WindowPlace::WindowPlace(QWindow* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    if (xConnection()) {
        m_xEvents = std::make_unique<XEvents>(*this);
        QCoreApplication::instance()->installNativeEventFilter(m_xEvents.get());
    }
}

WindowPlace::~WindowPlace()
{
    // Runs before m_xEvents is destroyed; the application object may already be gone by then.
    if (m_xEvents && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_xEvents.get());
}

std::optional<QPoint> WindowPlace::contentPlace() const
{
    xcb_connection_t* connection = xConnection();
    if (!connection || !m_window || !m_window->handle())
        return std::nullopt;
    const auto window = xcb_window_t(m_window->winId());
    xcb_get_window_attributes_reply_t* attributes
        = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_translate_coordinates_reply_t* translated = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!translated)
        return std::nullopt;
    const qreal scale = m_window->devicePixelRatio();
    // At scale 1.5 a server x of 301 becomes 200.67 and rounds to 201.
    const QPoint place(int(std::lround(translated->dst_x / scale)), int(std::lround(translated->dst_y / scale)));
    std::free(translated);
    return place;
}

void WindowPlace::moveContent(const QPoint& place)
{
    xcb_connection_t* connection = xConnection();
    if (!connection || !m_window || !m_window->handle())
        return;
    // Rounding may not undo contentPlace exactly: at scale 1.5, 201 becomes 301.5 and is sent as
    // 302. Negative places survive the casts as two's complement.
    const qreal scale = m_window->devicePixelRatio();
    // Qt gives its windows static gravity: the place asked for is the content's.
    const quint32 values[] = { quint32(qint32(std::lround(place.x() * scale))),
        quint32(qint32(std::lround(place.y() * scale))) };
    xcb_configure_window(connection, xcb_window_t(m_window->winId()),
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    // Requests are buffered; without the flush the move could wait until something else pushes it
    // out.
    xcb_flush(connection);
}

} // namespace Platform
