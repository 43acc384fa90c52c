#pragma once

// A History page reads its rows on a worker when it is shown: a test that
// shows one waits for them before it looks at the table.

#include "app/window/HistoryPage.h"
#include "tests/support/Wait.h"

#include <QApplication>

namespace TestSupport {

// Runs the event loop until no History page reads and every one on screen
// holds its rows; false when that did not come within the generous deadline.
inline bool historyRowsShown()
{
    return settle([] {
        const QList<QWidget*> widgets = QApplication::allWidgets();
        return std::none_of(widgets.cbegin(), widgets.cend(), [](QWidget* widget) {
            const auto* page = qobject_cast<const Ui::HistoryPage*>(widget);
            return page && (page->isReading() || (page->isVisible() && !page->holdsRows()));
        });
    });
}

} // namespace TestSupport
