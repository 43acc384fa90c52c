/*
 * Turns a flat list of move records into the lines to show: records sharing a set identifier
 * become one group, the others stand alone. Each set is collected whole and sorted by file name
 * before its lead is chosen, and title() names the group from that lead and its members. The
 * groups only point at the records passed in.
 */
#include "app/popover/MoveGroups.h"

#include "app/sort/UndoMoves.h"
#include "app/store/Models.h"
#include "app/store/StoredEnums.h"
#include "engine/PopoverText.h"
#include "engine/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace Ui {

QList<PopoverMoveGroup> PopoverMoveGroup::groups(const QList<Store::MoveRecord*>& records)
{
    // Null records are dropped here too, so the passes below can dereference freely.
    QList<Store::MoveRecord*> moved;
    for (Store::MoveRecord* record : records) {
        if (record && record->status() == Store::MoveStatus::moved)
            moved << record;
    }
    // A set's records need not be adjacent, so they are gathered before anything is output. The
    // hash has no order of its own; the second walk over `moved` supplies it.
    QHash<QString, QList<Store::MoveRecord*>> bySet;
    for (Store::MoveRecord* record : std::as_const(moved)) {
        if (!record->setID().isEmpty())
            bySet[record->setID()] << record;
    }
    QList<PopoverMoveGroup> result;
    QSet<QString> seen;
    for (Store::MoveRecord* record : std::as_const(moved)) {
        const QString set = record->setID();
        if (set.isEmpty()) {
            result.append(PopoverMoveGroup { record, { record } });
            continue;
        }
        // Records with sets A, B, A, none give three groups: A with two members, B, then the
        // single record.
        if (seen.contains(set))
            continue;
        seen.insert(set);
        QList<Store::MoveRecord*> members = bySet.value(set, { record });
        sortMembersByFileName(members);
        Store::MoveRecord* lead = pickLead(members);
        if (!lead)
            result.append(PopoverMoveGroup { record, { record } });
        else
            result.append(PopoverMoveGroup { lead, members });
    }
    return result;
}

void PopoverMoveGroup::sortMembersByFileName(QList<Store::MoveRecord*>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const Store::MoveRecord* a, const Store::MoveRecord* b) {
        return Engine::Text::compareNames(a->fileName(), b->fileName()) < 0;
    });
}

int PopoverMoveGroup::leadPriority(const QString& fileName)
{
    // The same order the engine uses when it undoes a set.
    return Sort::UndoMoves::photoSetRank(fileName);
}

Store::MoveRecord* PopoverMoveGroup::pickLead(const QList<Store::MoveRecord*>& records)
{
    if (records.isEmpty())
        return nullptr;
    Store::MoveRecord* lead = records.first();
    // The lead changes only for a record that precedes it, so on a tie the earlier one in the
    // list, here the first by file name, stays.
    for (Store::MoveRecord* candidate : records.mid(1)) {
        if (Sort::UndoMoves::precedesInSet(*candidate, *lead))
            lead = candidate;
    }
    return lead;
}

QString PopoverMoveGroup::title(const Store::MoveRecord& lead, const QList<Store::MoveRecord*>& members)
{
    if (members.size() <= 1)
        return lead.fileName();
    QStringList names;
    for (const Store::MoveRecord* member : members)
        names << member->fileName();
    return Engine::PopoverText::setTitle(lead.fileName(), names);
}

} // namespace Ui
