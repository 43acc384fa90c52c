#pragma once

// What the tray item and the popover show, computed from plain values: the
// label's state and texts, the short folder texts of a record, which form the
// receipt slot takes, the file tile's symbol and the menu's rows. Pure
// functions; GUI thread (records are read, never changed).

#include "app/shell/Requests.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Store {
class MoveRecord;
}

namespace Ui::Popover {

// The tray item: a warning while folders need attention, a pause sign while
// every folder is paused, else the wren (filled for a moment after a sort).
struct LabelState {
    enum class Kind { attention, paused, glyph };
    Kind kind = Kind::glyph;
    // The icon-map symbol for attention and paused; empty for the wren.
    QString symbol;
    bool filled = false;
    QString accessibleText;
    QString helpText;
};
LabelState labelState(qint64 attentionCount, bool allPaused, bool justSorted, qint64 folderCount);

// The folder the record's file went to, relative to `home`, at most three components.
QString destinationFolderText(const Store::MoveRecord& record, const QString& home);
// The watched folder's name when given, else the folder the file came from,
// relative to `home`, at most two components.
QString sourceFolderText(
    const Store::MoveRecord& record, const std::optional<QString>& watchedName, const QString& home);
// The last component of the folder that held the file before it was sorted.
QString putBackFolderName(const Store::MoveRecord& record);

enum class ReceiptForm { putBack, empty, compact, card };
ReceiptForm receiptForm(bool hasPutBack, bool hasGroups, Shell::PopoverTab tab);

// "display" for screenshots, else by extension: "doc", "photo", "doc.text", "shippingbox".
QString tileSymbol(const QString& fileName);

enum class MenuAction { pauseForHour, resume, openWindow, quit };
struct MenuRow {
    QString title;
    QString hint; // the desktop's key names; empty for none
    MenuAction action;
};
QList<MenuRow> menuRows(bool hasFolders, bool sortingPaused);

// "Moved 4", "Skipped 2".
QString movedTabTitle(qint64 count);
QString skippedTabTitle(qint64 count);

} // namespace Ui::Popover
