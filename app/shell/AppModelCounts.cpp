#include "app/shell/AppModel.h"

namespace Shell {

qint64 AppModel::sortedThisWeek()
{
    return countsWith(History::sortedThisWeekField).sortedThisWeek;
}

Store::MoveRecord* AppModel::latestUndoable()
{
    return countsWith(History::latestUndoableField).latestUndoable;
}

QList<Store::MoveRecord*> AppModel::skipped()
{
    return countsWith(History::skippedField).skipped;
}

qint64 AppModel::skippedCount()
{
    return countsWith(History::skippedCountField).skippedCount;
}

qint64 AppModel::needsYou()
{
    return countsWith(History::needsYouField).needsYou;
}

RuleStats AppModel::ruleStats(const Store::Rule& rule)
{
    return m_figures.ruleStats(m_container, rule);
}

qint64 AppModel::sortedThisWeek(const Store::WatchedFolder& folder)
{
    return m_figures.sortedThisWeek(m_container, folder, m_clock.now());
}

} // namespace Shell
