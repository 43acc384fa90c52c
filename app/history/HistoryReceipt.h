#pragma once

// Which records the receipt card above the History table speaks for: the
// moved records of the selected record's move set, taken from the whole
// History whatever the search and filters hide. Looked up by identifier in
// the memo's rows, so it costs a hash look-up, not a walk of the History.
// Pure; GUI thread.

#include "app/history/HistoryMemo.h"

#include <QList>

#include <optional>

namespace Ui::HistoryReceipt {

// None when nothing is selected, the selected record is no longer in the
// History, or it does not read as moved. Else its set's moved records (in no
// promised order: the card sorts them), or the record alone when it has no
// set or the memo knows no set of that name.
QList<Store::PersistentID> members(const HistoryMemo& memo, const std::optional<Store::PersistentID>& selected);

} // namespace Ui::HistoryReceipt
