#pragma once

// The sections of the popover, each built from the model as it is now: the
// newest-move slot (card, compact receipt or put-back row), the tabs, the
// moved and skipped lists, the watched folders, the header, the update row,
// the crash notice and the menu. The popover rebuilds them when the model
// changes; buttons call the model and the engine. GUI thread.

#include "app/popover/MoveGroups.h"
#include "app/shell/Requests.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace Shell {
class AppModel;
}
namespace Store {
class MoveRecord;
class WatchedFolder;
}

namespace Ui::Popover {

struct Actions {
    // Brings the main window forward.
    std::function<void()> openWindow;
};

QWidget* header(qint64 watching, qint64 total, const std::optional<QDateTime>& pausedUntil);
QWidget* emptyState(Shell::AppModel& model, const Actions& actions);
QWidget* receiptSlot(Shell::AppModel& model, const QList<PopoverMoveGroup>& groups, const Actions& actions);
// Also placed above the History page's table, for the set of the move selected there.
QWidget* receiptCard(Shell::AppModel& model, const PopoverMoveGroup& group, const Actions& actions);
QWidget* tabs(Shell::AppModel& model, Shell::PopoverTab tab);
QWidget* movedList(Shell::AppModel& model, const QList<PopoverMoveGroup>& groups, const Actions& actions);
struct RuleDraftCardState;
// `cardState` keeps what was typed into the open rule card across rebuilds.
QWidget* skippedList(Shell::AppModel& model, const QList<Store::MoveRecord*>& moves, RuleDraftCardState& cardState,
    const Actions& actions);
QWidget* watchedFolders(Shell::AppModel& model, const QList<Store::WatchedFolder*>& folders);
QWidget* updateRow(Shell::AppModel& model);
QWidget* crashNotice(Shell::AppModel& model);
QWidget* menu(Shell::AppModel& model, const Actions& actions);

// The History page in the main window, with the scope all or skipped.
void openHistory(Shell::AppModel& model, bool skippedOnly, const Actions& actions);

} // namespace Ui::Popover
