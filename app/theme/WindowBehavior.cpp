#include "app/theme/WindowBehavior.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <cmath>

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

void FitsContent::remeasure()
{
    QWidget* content = m_area->widget();
    if (content != m_content) {
        if (m_content)
            m_content->removeEventFilter(this);
        m_content = content;
        if (m_content)
            m_content->installEventFilter(this);
    }
    if (!m_content)
        return;
    // The content's own wish for the area's width, not the height it has now.
    const int width = m_area->viewport()->width();
    const int wanted = m_content->hasHeightForWidth() ? m_content->heightForWidth(width)
                                                      : m_content->sizeHint().expandedTo(m_content->minimumSize()).height();
    const auto stored = measure(m_height, wanted);
    if (stored == m_height && m_height)
        return;
    m_height = stored;
    if (const auto imposed = height(m_height, m_max, m_extra)) {
        const int frame = m_area->frameWidth() * 2;
        m_area->setFixedHeight(std::max(0, *imposed - m_extra) + frame);
    }
}

bool FitsContent::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if ((watched == m_content && (type == QEvent::LayoutRequest || type == QEvent::Resize))
        || (watched == m_area && (type == QEvent::Resize || type == QEvent::ChildAdded)))
        QTimer::singleShot(0, this, &FitsContent::remeasure);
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
    m_window->installEventFilter(this);
    if (m_window->isVisible())
        clearFocus(m_window);
}

void WindowHook::clearFocus(QWidget* window)
{
    QTimer::singleShot(0, window, [window] {
        if (QWidget* focused = window->focusWidget())
            focused->clearFocus();
        else if (QWidget* current = QApplication::focusWidget(); current && current->window() == window)
            current->clearFocus();
    });
}

bool WindowHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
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
    case QEvent::WindowActivate:
        if (m_opening || m_reopened || m_everyOpen) {
            m_opening = false;
            m_reopened = false;
            clearFocus(m_window);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Ui
