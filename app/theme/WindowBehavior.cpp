#include "app/theme/WindowBehavior.h"

#include "platform/WindowPlace.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Ui {

FitsContent* FitsContent::apply(QScrollArea* area, int max, int extra)
{
    return new FitsContent(area, max, extra);
}

FitsContent::FitsContent(QScrollArea* area, int max, int extra)
    : QObject(area)
    , m_area(area)
    , m_max(max)
    , m_extra(extra)
{
    m_area->installEventFilter(this);
    remeasure();
}

std::optional<int> FitsContent::measure(std::optional<int> stored, double content)
{
    const int rounded = static_cast<int>(std::ceil(content));
    if (std::abs(rounded - stored.value_or(0)) >= 1)
        return rounded;
    return stored;
}

std::optional<int> FitsContent::height(std::optional<int> stored, int max, int extra)
{
    if (!stored)
        return std::nullopt;
    return std::min(max, *stored + extra);
}

void FitsContent::setExtra(int extra)
{
    m_extra = extra;
    remeasure();
}

int FitsContent::room(const QRect& screen, const QMargins& frame, int outside)
{
    return std::max(0, screen.height() - frame.top() - frame.bottom() - outside);
}

int FitsContent::roomNow() const
{
    QWidget* window = m_area->window();
    const QScreen* screen = window->screen();
    if (!screen || window == m_area)
        return QWIDGETSIZE_MAX;
    QMargins frame;
    if (const QWindow* handle = window->windowHandle())
        frame = handle->frameMargins();
    // Until the window manager has framed the sheet, the frame of the window
    // it belongs over is the best guess: the same manager draws both.
    if (frame.isNull() && window->parentWidget()) {
        if (const QWindow* owner = window->parentWidget()->window()->windowHandle())
            frame = owner->frameMargins();
    }
    // What the window holds besides the area (buttons, a bar): as laid out
    // once it shows, before that as the sheet said.
    int outside = m_extra;
    if (QLayout* layout = window->layout(); layout && window->isVisible()) {
        layout->activate();
        outside = window->height() - m_area->height();
    }
    return room(screen->availableGeometry(), frame, outside);
}

void FitsContent::queueRemeasure()
{
    if (!m_queued) {
        m_queued = true;
        QTimer::singleShot(0, this, &FitsContent::remeasure);
    }
}

void FitsContent::remeasure()
{
    m_queued = false;
    QWidget* content = m_area->widget();
    if (content != m_content) {
        if (m_content)
            m_content->removeEventFilter(this);
        m_content = content;
        if (m_content)
            m_content->installEventFilter(this);
    }
    // The room changes when the window is framed, moves to another screen,
    // or the screen's free area changes (a panel comes or goes).
    if (QWidget* window = m_area->window(); window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        if (window != m_area)
            window->installEventFilter(this);
    }
    if (QScreen* screen = m_area->window()->screen(); screen != m_screen) {
        if (m_screen)
            disconnect(m_screen, nullptr, this, nullptr);
        m_screen = screen;
        if (screen)
            connect(screen, &QScreen::availableGeometryChanged, this, &FitsContent::queueRemeasure);
    }
    if (!m_content)
        return;
    // The content's own wish for the area's width, not the height it has now.
    const int width = m_area->viewport()->width();
    const int wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                      : m_content->sizeHint().expandedTo(m_content->minimumSize()).height();
    m_height = measure(m_height, wanted);
    if (const auto imposed = height(m_height, m_max, m_extra)) {
        const int frame = m_area->frameWidth() * 2;
        const int fixed = std::min(std::max(0, *imposed - m_extra) + frame, roomNow());
        if (fixed != m_fixed) {
            m_fixed = fixed;
            m_area->setFixedHeight(fixed);
        }
    }
}

bool FitsContent::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if ((watched == m_content && (type == QEvent::LayoutRequest || type == QEvent::Resize))
        || (watched == m_area && (type == QEvent::Resize || type == QEvent::ChildAdded))
        || (watched == m_window && watched != m_area
            && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)))
        queueRemeasure();
    return QObject::eventFilter(watched, event);
}

WindowHook* WindowHook::install(QWidget* window, bool everyOpen)
{
    return new WindowHook(window, everyOpen);
}

WindowHook::WindowHook(QWidget* window, bool everyOpen)
    : QObject(window)
    , m_window(window)
    , m_everyOpen(everyOpen)
{
    // On the application, to hear the keys and buttons pressed in the
    // window's controls as well as the window's own events.
    qApp->installEventFilter(this);
    if (m_window->isVisible())
        clearFocus(m_window);
}

namespace {

void clearFocusNow(QWidget* window)
{
    if (QWidget* focused = window->focusWidget())
        focused->clearFocus();
    else if (QWidget* current = QApplication::focusWidget(); current && current->window() == window)
        current->clearFocus();
}

} // namespace

void WindowHook::clearFocus(QWidget* window)
{
    QTimer::singleShot(0, window, [window] { clearFocusNow(window); });
}

void WindowHook::clearFocusUnlessUsed()
{
    m_clearing = true;
    QTimer::singleShot(0, this, [this, presses = m_presses] {
        m_clearing = false;
        if (m_presses != presses)
            return;
        clearFocusNow(m_window);
        // The window lost the activation before this ran (a window manager
        // may activate a window twice as it opens): the next activation
        // hands the first control the focus again.
        if (!m_window->isActiveWindow())
            m_leftWithoutFocus = true;
    });
}

namespace {

// The keys that press a focused button.
bool pressesButton(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier
        && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Space);
}

} // namespace

bool WindowHook::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The button Qt focuses as the window becomes active (on a sheet still
    // at work, Cancel is often the only control that takes the focus) was
    // never the user's choice: a Return pressed before its focus is taken
    // goes to the window as if no control held it, and presses the default
    // button or nothing, never Cancel.
    if (type == QEvent::KeyPress && m_clearing) {
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (button && button->window() == m_window && button->hasFocus() && pressesButton(key)) {
            clearFocusNow(m_window);
            QKeyEvent unfocused(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                static_cast<quint16>(key.count()));
            QCoreApplication::sendEvent(m_window, &unfocused);
            return true;
        }
    }
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress) {
        if (const auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == m_window)
            ++m_presses;
    }
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (type) {
    case QEvent::Show:
        // The first opening; Qt hands out focus when the window becomes
        // active, which on a real display comes later than the show.
        if (!m_shown) {
            m_shown = true;
            m_opening = true;
            clearFocus(m_window);
        }
        break;
    case QEvent::Hide:
        m_reopened = true;
        break;
    case QEvent::WindowDeactivate:
        m_leftWithoutFocus = m_window->focusWidget() == nullptr;
        break;
    case QEvent::WindowActivate:
        if (m_opening || m_reopened || m_everyOpen || m_leftWithoutFocus) {
            m_opening = false;
            m_reopened = false;
            clearFocusUnlessUsed();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

FitsScreen* FitsScreen::install(QWidget* window)
{
    return new FitsScreen(window);
}

FitsScreen::FitsScreen(QWidget* window)
    : QObject(window)
    , m_window(window)
{
    m_window->installEventFilter(this);
}

void FitsScreen::watchServer()
{
    // The frame comes from the window manager without a move Qt would tell
    // of: the server's word on the window is what says it came.
    if (!m_server && m_window->windowHandle()) {
        m_server = new Platform::WindowPlace(m_window->windowHandle(), this);
        connect(m_server, &Platform::WindowPlace::configured, this, [this] {
            if (m_opening)
                queueCheck();
        });
    }
}

QRect FitsScreen::fitted(const QRect& content, const QMargins& frame, const QRect& screen, const QSize& minimum)
{
    QRect result = content;
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    if (result.width() + frameWidth > screen.width())
        result.setWidth(std::max(minimum.width(), screen.width() - frameWidth));
    if (result.height() + frameHeight > screen.height())
        result.setHeight(std::max(minimum.height(), screen.height() - frameHeight));
    const int outerWidth = result.width() + frameWidth;
    const int outerHeight = result.height() + frameHeight;
    const int left = std::clamp(
        result.left() - frame.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - outerWidth));
    const int top = std::clamp(
        result.top() - frame.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - outerHeight));
    result.moveTopLeft(QPoint(left + frame.left(), top + frame.top()));
    return result;
}

bool FitsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown.start();
            m_opening = true;
            watchServer();
            queueCheck();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager framing the window moves its content.
            if (m_opening)
                queueCheck();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void FitsScreen::queueCheck()
{
    if (!m_checkQueued) {
        m_checkQueued = true;
        QTimer::singleShot(0, this, &FitsScreen::check);
    }
}

void FitsScreen::check()
{
    m_checkQueued = false;
    const QScreen* screen = m_window->screen();
    if (!screen || !m_window->isVisible() || m_window->isMaximized() || m_window->isFullScreen())
        return;
    if (m_shown.elapsed() > unframedTime)
        m_opening = false;
    // Only a window the display server shows and a window manager framed:
    // without one the window stays as it was asked for, and before it only
    // its content is known. Where it is is the server's word.
    const QWindow* handle = m_window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const std::optional<QPoint> real = m_server ? m_server->contentPlace() : std::nullopt;
    if (frame.isNull() || !real)
        return;
    const QRect now(*real, m_window->size());
    const QRect place = fitted(now, frame, screen->availableGeometry(), m_window->minimumSize());
    // Looked at until it is seen to fit: a window manager may still place it
    // once more after the change asked for here.
    if (place == now) {
        m_opening = false;
        return;
    }
    if (place.size() != now.size())
        m_window->resize(place.size());
    if (m_window->geometry().topLeft() == place.topLeft())
        // Qt takes the window to be there already and would ask for nothing.
        m_server->moveContent(place.topLeft());
    else
        m_window->setGeometry(place);
}

WheelScrollsForm* WheelScrollsForm::install(QAbstractScrollArea* area)
{
    return new WheelScrollsForm(area);
}

WheelScrollsForm::WheelScrollsForm(QAbstractScrollArea* area)
    : QObject(area)
    , m_area(area)
{
    // Pickers come and go with the form's rows: one look-out at the
    // application catches them all, and a wheel event is rare enough.
    qApp->installEventFilter(this);
    for (QWidget* picker : area->findChildren<QWidget*>()) {
        if ((qobject_cast<QComboBox*>(picker) || qobject_cast<QAbstractSpinBox*>(picker))
            && picker->focusPolicy() == Qt::WheelFocus)
            picker->setFocusPolicy(Qt::StrongFocus);
    }
}

bool WheelScrollsForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType())
        return false;
    auto* picker = static_cast<QWidget*>(watched);
    if (!qobject_cast<QComboBox*>(picker) && !qobject_cast<QAbstractSpinBox*>(picker))
        return false;
    if (!m_area->viewport()->isAncestorOf(picker))
        return false;
    // Qt hands a picker the focus on the wheel before anyone sees the event:
    // only a click or Tab gives it the keys.
    if (type == QEvent::Polish) {
        if (picker->focusPolicy() == Qt::WheelFocus)
            picker->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (picker->hasFocus())
        return false;
    QScrollBar* bar = m_area->verticalScrollBar();
    if (bar && bar->isVisible())
        QCoreApplication::sendEvent(bar, event);
    return true;
}

SheetPlacement* SheetPlacement::install(QWidget* sheet)
{
    return new SheetPlacement(sheet);
}

SheetPlacement::SheetPlacement(QWidget* sheet)
    : QObject(sheet)
    , m_sheet(sheet)
{
    m_sheet->installEventFilter(this);
}

std::optional<QPoint> SheetPlacement::correction(
    const QRect& at, const QRect& content, const QRect& window, const QRect& screen)
{
    // Its buttons below the screen's edge are as lost as a title bar above
    // it. Where the frame is not known yet, content at the screen's very top
    // has its title bar above it.
    const bool whole = at.top() >= screen.top() && content.top() > screen.top()
        && (at.bottom() <= screen.bottom() || at.height() > screen.height());
    if (window.contains(at.center()) && whole)
        return std::nullopt;
    QPoint place(window.center().x() - at.width() / 2, window.center().y() - at.height() / 2);
    place.setX(std::clamp(place.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - at.width())));
    place.setY(std::clamp(place.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - at.height())));
    return place;
}

bool SheetPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_sheet) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown.start();
            // The window manager's word on where it put the sheet reaches
            // this even when Qt takes it in as no move.
            if (!m_server && m_sheet->windowHandle()) {
                m_server = new Platform::WindowPlace(m_sheet->windowHandle(), this);
                connect(m_server, &Platform::WindowPlace::configured, this, &SheetPlacement::queueCheck);
            }
            [[fallthrough]];
        case QEvent::Resize:
            // Content that arrives just after the sheet opened grows it down
            // from where Qt centred its smaller self: centred again.
            m_centre = m_centre || (m_shown.isValid() && m_shown.elapsed() < settleTime);
            [[fallthrough]];
        case QEvent::Move:
            queueCheck();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void SheetPlacement::queueCheck()
{
    // Once the window manager has had its say.
    if (!m_checkQueued) {
        m_checkQueued = true;
        QTimer::singleShot(0, this, &SheetPlacement::check);
    }
}

void SheetPlacement::check()
{
    m_checkQueued = false;
    QWidget* window = m_sheet->parentWidget() ? m_sheet->parentWidget()->window() : nullptr;
    if (!window || !window->isVisible() || !m_sheet->isVisible())
        return;
    const QScreen* screen = window->screen();
    if (!screen)
        return;
    QRect content = m_sheet->geometry();
    QRect at = m_sheet->frameGeometry();
    // Where the sheet really is: Qt may believe it is where it was asked to go.
    const std::optional<QPoint> real = m_server ? m_server->contentPlace() : std::nullopt;
    if (real) {
        const QPoint off = *real - content.topLeft();
        content.translate(off);
        at.translate(off);
    }
    std::optional<QPoint> place = correction(at, content, window->frameGeometry(), screen->availableGeometry());
    // Centred before the window manager framed it, a sheet is centred by its
    // content alone, and the frame then comes around it off centre: a grown
    // sheet keeps its claim to be centred until it is, framed. Where its
    // window has no frame either, no frame is coming.
    const QWindow* handle = m_sheet->windowHandle();
    const QWindow* owner = window->windowHandle();
    const bool framed = (handle && !handle->frameMargins().isNull()) || !owner || owner->frameMargins().isNull()
        || m_shown.elapsed() > unframedTime;
    if (m_centre && !place) {
        const QRect screenArea = screen->availableGeometry();
        QPoint centred(window->frameGeometry().center().x() - at.width() / 2,
            window->frameGeometry().center().y() - at.height() / 2);
        centred.setX(std::clamp(
            centred.x(), screenArea.left(), std::max(screenArea.left(), screenArea.right() + 1 - at.width())));
        centred.setY(std::clamp(
            centred.y(), screenArea.top(), std::max(screenArea.top(), screenArea.bottom() + 1 - at.height())));
        if (centred != at.topLeft())
            place = centred;
    }
    if (!place) {
        m_centre = m_centre && !framed;
        return;
    }
    // Put back at most a few times a second: a window manager that moves the
    // sheet again at once is not answered in a tight loop, only in its own
    // time, and a sheet that grew meanwhile is centred then.
    if (m_lastCorrection.isValid() && m_lastCorrection.elapsed() < correctionPause) {
        if (!m_checkQueued) {
            m_checkQueued = true;
            QTimer::singleShot(correctionPause - int(m_lastCorrection.elapsed()), this, &SheetPlacement::check);
        }
        return;
    }
    m_centre = m_centre && !framed;
    m_lastCorrection.start();
    if (real && *place == m_sheet->frameGeometry().topLeft())
        // Qt takes the sheet to be there already and would ask for nothing.
        m_server->moveContent(*place + (content.topLeft() - at.topLeft()));
    else
        m_sheet->move(*place);
}

} // namespace Ui
