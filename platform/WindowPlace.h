#pragma once

// Where the X server has a top-level window, asked of the server itself.
// Qt's idea of a window's place can fall behind the server's: a window
// manager that places a window as it maps it, just after the program resized
// it, sends word that Qt may take in as no move at all, and a move to where Qt
// believes the window already is never reaches the server. Off X11 (Wayland,
// offscreen) nothing is known and nothing is done. GUI thread.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <optional>

namespace Platform {

class WindowPlace : public QObject {
    Q_OBJECT
public:
    // Follows `window`; knows nothing once it is gone.
    explicit WindowPlace(QWindow* window, QObject* parent = nullptr);
    ~WindowPlace() override;

    // The top-left of the window's content on screen (device-independent
    // pixels) as the server has it; none off X11 or while it is not viewable.
    std::optional<QPoint> contentPlace() const;
    // Asks for the content's top-left at `place` (device-independent pixels),
    // whatever Qt believes.
    void moveContent(const QPoint& place);

Q_SIGNALS:
    // The server, or the window manager in its name, told of the window's
    // place or size.
    void configured();

private:
    class XEvents;

    QPointer<QWindow> m_window;
    std::unique_ptr<XEvents> m_xEvents;
};

} // namespace Platform
