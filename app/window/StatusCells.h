#pragma once

// The short label, symbol and help of a watched folder's status and of a
// History record's "Status" and "Moved To" cells. Pure decisions; any thread.
// The widgets that show them take these values as they are.

#include "app/store/Models.h"
#include "app/store/StoredEnums.h"

#include <QString>

#include <optional>

namespace Ui {

// The foreground of a cell: the normal text colour or the dimmer one.
enum class Emphasis { primary, secondary };

struct CellPresentation {
    QString title;
    QString symbol; // a symbol name of the icon map; empty for none
    Emphasis emphasis = Emphasis::primary;
    QString help;
    Qt::TextElideMode elide = Qt::ElideRight;

    bool operator==(const CellPresentation&) const = default;
};

namespace StatusCells {

// "Watching", "Paused", "No Access", "Folder Missing" with their symbols; a
// folder that is not sorted at all is shown in the primary style.
CellPresentation folderStatus(Store::FolderStatus status);

// What happened to the record; an undo problem overrides every status.
CellPresentation moveStatus(const Store::MoveRecord& move, const std::optional<QString>& undoProblem);

// Where the file is now, or why it was not moved.
CellPresentation moveDestination(const Store::MoveRecord& move, const std::optional<QString>& undoProblem);

} // namespace StatusCells

} // namespace Ui
