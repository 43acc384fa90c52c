#pragma once

// How sheets, the popover and the main window behave as windows: a sheet as
// tall as its scrolling content up to a maximum and its screen
// (`FitsContent`), no control focused when a window opens (`WindowHook`), a
// sheet kept over its window and a window kept inside its screen. GUI thread.

#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <optional>

namespace Platform {
class WindowPlace;
}

class QAbstractScrollArea;
class QScreen;
class QScrollArea;
class QWidget;

namespace Ui {

// Sizes a scroll area to its content: height = min(max, content + extra),
// where the content height is kept only when it moved by a whole point. The
// sheet never grows past its screen's free area, frame and all: on a small
// screen its content scrolls instead and its buttons stay in reach.
class FitsContent : public QObject {
    Q_OBJECT
public:
    // Watches `area`'s content and sets the area's fixed height; the sheet
    // around it follows through its layout. Owned by `area`.
    static FitsContent* apply(QScrollArea* area, int max, int extra = 0);

    // The stored height after measuring `content` points (rounded up); a
    // change of less than one point, and a height of 0, store nothing new.
    static std::optional<int> measure(std::optional<int> stored, double content);
    // The height to impose; none until something was measured.
    static std::optional<int> height(std::optional<int> stored, int max, int extra);
    // The tallest the scroll area may be in a window whose other parts take
    // `outside`, framed by `frame`, on a screen whose free area is `screen`.
    static int room(const QRect& screen, const QMargins& frame, int outside);

    // For an extra height that changes (a bar below the scrolling part).
    void setExtra(int extra);
    std::optional<int> storedHeight() const { return m_height; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FitsContent(QScrollArea* area, int max, int extra);
    void remeasure();
    void queueRemeasure();
    // The room of the area in its window on the window's screen now.
    int roomNow() const;

    QScrollArea* m_area;
    QPointer<QWidget> m_content;
    // The window and the screen watched for a change of the room.
    QPointer<QWidget> m_window;
    QPointer<QScreen> m_screen;
    bool m_queued = false;
    // The height last given to the area: another given meanwhile stands
    // until the content or the room changes.
    std::optional<int> m_fixed;
    int m_max;
    int m_extra;
    std::optional<int> m_height;
};

// Clears the focus of a window when it opens, and again each time it becomes
// active after it was closed, or after it lost the activation with no control
// focused (Qt hands the first control the focus then; a window manager may
// activate a window twice as it opens); with `everyOpen`, every time it
// becomes active. The clearing waits for the next turn of the event loop,
// after Qt has given the window its focus, and is dropped when the user
// pressed a key or a button in the window meanwhile: a click that activated
// it chose its control. A key that would press the button Qt focused goes to
// the window instead, as if nothing held the focus.
class WindowHook : public QObject {
    Q_OBJECT
public:
    // Owned by `window`.
    static WindowHook* install(QWidget* window, bool everyOpen);

    // Takes the focus from whatever control of `window` holds it, on the next
    // turn of the event loop.
    static void clearFocus(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowHook(QWidget* window, bool everyOpen);
    // clearFocus(), unless the user acts in the window before it runs.
    void clearFocusUnlessUsed();

    QWidget* m_window;
    bool m_everyOpen;
    bool m_reopened = false;
    bool m_shown = false;
    // Shown for the first time and not yet active.
    bool m_opening = false;
    // No control had the focus when the window last lost the activation.
    bool m_leftWithoutFocus = false;
    // Keys and buttons pressed in the window so far.
    quint64 m_presses = 0;
    // The focus Qt handed out as the window became active is still to be taken.
    bool m_clearing = false;
};

// Keeps a sheet over its window. Qt centres a dialog over its parent when it
// shows it, but a sheet that changes its height while the window manager
// maps it (its content arrives a moment later: a survey, an answer) can be
// put in the screen's corner instead, title bar off screen, and one that
// grows can reach below the screen's edge. A sheet found away from its
// window, or not whole on screen, is put back, centred over the window and
// kept on screen. Where the sheet is is asked of the display server, which
// Qt's own idea of it can lag behind.
class SheetPlacement : public QObject {
    Q_OBJECT
public:
    // Owned by `sheet`, whose parent widget's window is the window it belongs over.
    static SheetPlacement* install(QWidget* sheet);

    // Where a sheet whose frame is `at` (its content `content`) now belongs
    // over `window` (a frame too) on a screen whose free area is `screen`;
    // none when it is over the window already and whole on screen (its top,
    // where it is taller).
    static std::optional<QPoint> correction(
        const QRect& at, const QRect& content, const QRect& window, const QRect& screen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SheetPlacement(QWidget* sheet);
    void queueCheck();
    void check();

    static constexpr int correctionPause = 250; // milliseconds
    // How long after opening a sheet's content may still be arriving.
    static constexpr int settleTime = 1500; // milliseconds
    // How long after opening a sheet's frame is waited for.
    static constexpr int unframedTime = 5000; // milliseconds

    QWidget* m_sheet;
    // Made when the sheet first shows, with its native window.
    Platform::WindowPlace* m_server = nullptr;
    bool m_checkQueued = false;
    QElapsedTimer m_lastCorrection;
    QElapsedTimer m_shown;
    // Grown while it settled: centred over the window again, once framed.
    bool m_centre = false;
};

// Keeps a window whole inside its screen's free area as it opens: a frame
// restored from a larger screen, or the default size on a small one, would
// otherwise run past the screen's edge with its foot or title bar out of
// reach. Qt's own restore only guesses the frame the window manager draws, so
// the window is looked at again once it is framed. Later moves are the user's.
class FitsScreen : public QObject {
    Q_OBJECT
public:
    // Owned by `window`, a top-level window.
    static FitsScreen* install(QWidget* window);

    // The place and size of a window's content (`content`, framed by `frame`)
    // that keep it whole inside `screen`, no smaller than `minimum`; the same
    // content when it is inside already. A window taller or wider than the
    // screen even at its least keeps its title bar and left edge in reach.
    static QRect fitted(const QRect& content, const QMargins& frame, const QRect& screen, const QSize& minimum);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FitsScreen(QWidget* window);
    void watchServer();
    void queueCheck();
    void check();

    // How long after showing a window is looked at, at most.
    static constexpr int unframedTime = 5000; // milliseconds

    QWidget* m_window;
    // Made when the window first shows, with its native window.
    Platform::WindowPlace* m_server = nullptr;
    QElapsedTimer m_shown;
    // Shown, and not yet seen to fit with its frame.
    bool m_opening = false;
    bool m_checkQueued = false;
};

// In a scrolling form, the wheel over a picker (a combo box, a spin box) that
// does not hold the keys scrolls the form instead of changing the picker, so
// that a user scrolling past it changes nothing by accident. A picker with
// the keys still takes the wheel.
class WheelScrollsForm : public QObject {
    Q_OBJECT
public:
    // Covers every picker inside `area`'s content, also ones added later.
    // Owned by `area`.
    static WheelScrollsForm* install(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelScrollsForm(QAbstractScrollArea* area);

    QAbstractScrollArea* m_area;
};

} // namespace Ui
