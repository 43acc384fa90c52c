#pragma once

// What the History memo's files share of how they read rows and keep the
// list's facts. Internal to the memo; GUI thread or the memo's worker, as the memo.

#include "app/history/HistoryMemo.h"

namespace Ui::HistoryMemoParts {

// Whether the four searchable texts of a row are all ASCII.
bool isAsciiRow(const HistoryRow& row);
// Whether one of the four searchable texts holds the text, case-blind.
bool containsText(const HistoryRow& row, const QString& text);

// The rule names of the filter menu, counted so that a name goes with its
// last record; `namesChanged` is set when a name came or went.
void addRuleName(HistoryListFacts& facts, const QString& name, bool& namesChanged);
void dropRuleName(HistoryListFacts& facts, const QString& name, bool& namesChanged);
void sortRuleNames(HistoryListFacts& facts);
// A set's members in file-name order, equal names in list order.
void sortSetByName(const HistoryRowList& rows, QList<int>& members);

// Newest first, the later insert first on equal dates: the order of the
// list. A hole stands where its record stood.
bool listsBefore(const HistoryRow& a, const HistoryRow& b);

} // namespace Ui::HistoryMemoParts
