#include "app/theme/RefreshWhenShown.h"

#include <QEvent>
#include <QTimer>

namespace Ui {

RefreshWhenShown::RefreshWhenShown(QWidget* view, std::function<void()> refresh)
    : QObject(view)
    , m_view(view)
    , m_refresh(std::move(refresh))
{
    view->installEventFilter(this);
}

bool RefreshWhenShown::isShown() const
{
    return m_view && m_view->isVisible();
}

void RefreshWhenShown::request()
{
    m_stale = true;
    if (isShown())
        schedule();
}

void RefreshWhenShown::flush()
{
    if (!m_stale)
        return;
    m_stale = false;
    m_refresh();
}

void RefreshWhenShown::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Never refresh under the caller: a button that asked may be part of what is rebuilt.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        if (isShown())
            flush();
    });
}

bool RefreshWhenShown::eventFilter(QObject* watched, QEvent* event)
{
    // The refresh runs before the first paint, so a page never shows old rows.
    if (watched == m_view && event->type() == QEvent::Show && m_stale) {
        m_stale = false;
        m_refresh();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Ui
