#pragma once

// The items of a History row's context menu, decided from the record's
// status, skip reason and whether it is a copy. Pure; any thread.

#include "app/history/HistoryRow.h"

#include <QList>
#include <QString>

namespace Ui::HistoryMenu {

enum class Action { sortAgain, leaveIt, undo, quickLook, showCopy, showInFileManager, newRule, divider };

struct Item {
    Action action = Action::divider;
    QString title; // empty for a divider
    bool enabled = true;

    bool operator==(const Item&) const = default;
};

// Sort Again / Leave It for skipped or left files, then Undo Move (or Undo
// Copy), Quick Look, Show Copy or Show in File Manager, New Rule from This File…
QList<Item> items(const HistoryRow& row);

} // namespace Ui::HistoryMenu
