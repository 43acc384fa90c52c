/*
 * Goes from the selected identifier to its row, then to the row's set, and gives back the
 * identifiers of the members that still read as moved.
 */
#include "app/history/HistoryReceipt.h"

namespace Ui::HistoryReceipt {

QList<Store::PersistentID> members(const HistoryMemo& memo, const std::optional<Store::PersistentID>& selected)
{
    if (!selected)
        return {};
    const int index = memo.indexOf(*selected);
    if (index < 0)
        return {};
    const HistoryRow& row = memo.row(index);
    if (row.status != Store::MoveStatus::moved)
        return {};
    const QList<int> set = memo.setMembers(row.setID);
    if (set.isEmpty())
        return { row.id };
    QList<Store::PersistentID> ids;
    // A set can hold records of other statuses, so each is checked.
    for (int member : set) {
        const HistoryRow& record = memo.row(member);
        if (record.status == Store::MoveStatus::moved)
            ids.append(record.id);
    }
    return ids;
}

} // namespace Ui::HistoryReceipt
