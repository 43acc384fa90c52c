/*
 * Gathers lookup facts about the History rows: which set a row belongs to, each set's rows by file
 * name, and how many rows use each rule name. A full build starts empty and runs the same steps
 * that add a single row or name. Adding only appends or counts, so the sort functions must run
 * afterwards to restore the order.
 */
#include "app/history/HistoryMemo.h"

#include "app/history/HistoryMemoParts.h"
#include "app/popover/MoveGroups.h"
#include "engine/Text.h"

#include <algorithm>
#include <functional>

namespace Ui {

namespace {

// The same for row indices of the memo's rows.
void sortIndicesByFileName(const HistoryRowList& rows, QList<int>& indices)
{
    std::stable_sort(indices.begin(), indices.end(), [&rows](int a, int b) {
        return Engine::Text::compareNames(rows[a].fileName, rows[b].fileName) < 0;
    });
}

} // namespace

namespace HistoryMemoParts {

void addRuleName(HistoryListFacts& facts, const QString& name, bool& namesChanged)
{
    if (name.isEmpty())
        return;
    int& count = facts.ruleCounts[name];
    // Must come before the increment, as a count of 0 marks a new name. The flag is only ever
    // raised, so one flag can serve many calls.
    namesChanged |= count == 0;
    ++count;
}

void dropRuleName(HistoryListFacts& facts, const QString& name, bool& namesChanged)
{
    if (name.isEmpty())
        return;
    auto it = facts.ruleCounts.find(name);
    if (it != facts.ruleCounts.end() && --*it == 0) {
        facts.ruleCounts.erase(it);
        namesChanged = true;
    }
}

void sortRuleNames(HistoryListFacts& facts)
{
    facts.ruleNames = facts.ruleCounts.keys();
    // Names that compare as equal are ordered by their plain characters, so the result doesn't
    // depend on the order of the keys.
    std::sort(facts.ruleNames.begin(), facts.ruleNames.end(), [](const QString& a, const QString& b) {
        const int order = Engine::Text::compareNames(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

void sortSetByName(const HistoryRowList& rows, QList<int>& members)
{
    // The sort by name that follows is stable, so equal names keep the highest index first: 2, 7,
    // 5 become 7, 5, 2.
    std::sort(members.begin(), members.end(), std::greater<int>());
    sortIndicesByFileName(rows, members);
}

} // namespace HistoryMemoParts

using namespace HistoryMemoParts;

// A set's number is its place in setByName, so entries there must not be moved. setOf and leadRank
// must already be long enough for index.
int HistoryListFacts::addToSet(const HistoryRow& row, int index)
{
    if (row.setID.isEmpty())
        return -1;
    auto it = setNumbers.find(row.setID);
    if (it == setNumbers.end()) {
        it = setNumbers.insert(row.setID, int(setByName.size()));
        setByName.append(QList<int>());
    }
    setOf[index] = *it;
    leadRank[index] = PopoverMoveGroup::leadPriority(row.fileName);
    setByName[*it].append(index);
    return *it;
}

HistoryListFacts HistoryListFacts::of(const HistoryRowList& rows)
{
    HistoryListFacts facts;
    facts.setOf.fill(-1, rows.size());
    facts.leadRank.fill(0, rows.size());
    // In list order, so that equal names stay in it.
    for (int index = int(rows.size()) - 1; index >= 0; --index)
        facts.addToSet(rows[index], index);
    for (QList<int>& members : facts.setByName)
        sortIndicesByFileName(rows, members);

    bool namesChanged = false;
    for (const HistoryRow& row : rows)
        addRuleName(facts, row.ruleName, namesChanged);
    sortRuleNames(facts);
    return facts;
}

} // namespace Ui
