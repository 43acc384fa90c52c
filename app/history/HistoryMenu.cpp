/*
 * Builds the context menu afresh from one row's values, top to bottom, each step appending what
 * the row's state allows. Undo stays in every menu but is enabled for a moved row only.
 */
#include "app/history/HistoryMenu.h"

namespace Ui::HistoryMenu {

QList<Item> items(const HistoryRow& row)
{
    using Engine::SkipReason;
    using Store::MoveStatus;
    QList<Item> menu;
    const Item divider { Action::divider, {}, true };
    if (row.status == MoveStatus::skipped || row.status == MoveStatus::leftInPlace) {
        menu.append({ Action::sortAgain, QStringLiteral("Sort Again"), true });
        // A row left in place gets Sort Again alone.
        if (row.status == MoveStatus::skipped
            && (row.skipReason == SkipReason::noRule || row.skipReason == SkipReason::moveFailed))
            menu.append({ Action::leaveIt, QStringLiteral("Leave It"), true });
        // Added only with the group above, so no menu opens with a divider.
        menu.append(divider);
    }
    menu.append({ Action::undo, row.isCopy ? QStringLiteral("Undo Copy") : QStringLiteral("Undo Move"),
        row.status == MoveStatus::moved });
    menu.append({ Action::quickLook, QStringLiteral("Quick Look"), true });
    // An absent reason equals no value, so it takes the else branch.
    if (row.skipReason == SkipReason::alreadyFiled)
        menu.append({ Action::showCopy, QStringLiteral("Show Copy"), true });
    else
        menu.append({ Action::showInFileManager, QStringLiteral("Show in File Manager"), true });
    menu.append(divider);
    menu.append({ Action::newRule, QStringLiteral("New Rule from This File…"), true });
    return menu;
}

} // namespace Ui::HistoryMenu
