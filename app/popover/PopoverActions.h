#pragma once

// What the popover's sections do beyond the model's own operations: open the
// main window (on History, too), undo a move set and open the put-back row,
// and keep the popover open while a chooser it opened is up. GUI thread.

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace Shell {
class AppModel;
}
namespace Store {
class MoveRecord;
}

namespace Ui {
class MenuBarView;
}

namespace Ui::Popover {

struct Actions {
    // Brings the main window forward.
    std::function<void()> openWindow;
};

// The History page in the main window, with the scope all or skipped.
void openHistory(Shell::AppModel& model, bool skippedOnly, const Actions& actions);
// The engine undoes the whole set; only a full undo opens the put-back window.
// While the store cannot be written nothing is undone, and the user is told why.
void undo(Shell::AppModel& model, Store::MoveRecord* lead);
// An Undo is offered while the file is where the move put it and the store
// can record the undo; off for the store, it says why when pointed at.
void offerUndo(QWidget* button, const Shell::AppModel& model, bool fileThere);
// A button that moves a file is off while the store cannot record the move, and says why.
void offerMove(QWidget* button, const Shell::AppModel& model);
// A button that would change the store otherwise (a rule, a file left in
// place) is off while the store cannot keep the change, and says `why`.
void offerChange(QWidget* button, const std::optional<QString>& why);
// "5 min ago", against the model's clock.
QString ago(const Shell::AppModel& model, const QDateTime& date);

// Held while a chooser opened from inside the popover is up: the popover stays
// open behind it and is active again when it closes. Does nothing for a
// widget outside the popover (the History page's receipt card).
class KeepPopoverOpen {
public:
    explicit KeepPopoverOpen(QWidget* inside);
    ~KeepPopoverOpen();
    KeepPopoverOpen(const KeepPopoverOpen&) = delete;
    KeepPopoverOpen& operator=(const KeepPopoverOpen&) = delete;

private:
    QPointer<MenuBarView> m_view;
};

} // namespace Ui::Popover
