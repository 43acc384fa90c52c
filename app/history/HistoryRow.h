#pragma once

// One History record as the History page shows it: only the fields of its
// cells, menus and memo, copied out of the store as plain values so that the
// page never holds 100,000 store objects. Plain value; any thread.

#include "app/store/Record.h"
#include "app/store/StoredEnums.h"
#include "engine/SkipReason.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Ui {

struct HistoryRow {
    Store::PersistentID id { Store::Model::moveRecord, 0 };
    QString fileName;
    QString sourcePath;
    QString destinationPath;
    QString ruleName;
    QDateTime date;
    Store::MoveStatus status = Store::MoveStatus::moved;
    std::optional<Engine::SkipReason> skipReason;
    QString setID;
    bool isCopy = false;
    bool isSmartNamed = false;
    QString note;

    // The destination while the file is moved, else where it came from.
    QString currentPath() const { return status == Store::MoveStatus::moved ? destinationPath : sourcePath; }
};

} // namespace Ui

// Strings, a date and plain values: a row is moved in memory as it stands,
// so that a save's rows go into a list of 100,000 by moving memory, not rows.
Q_DECLARE_TYPEINFO(Ui::HistoryRow, Q_RELOCATABLE_TYPE);

namespace Ui {

// The page's four filters, as the user set them.
struct HistoryFilters {
    QString search;
    Store::HistoryScope scope = Store::HistoryScope::all;
    std::optional<QString> rule;
    std::optional<QString> folder;

    bool operator==(const HistoryFilters&) const = default;
};

} // namespace Ui
