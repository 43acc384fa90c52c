#include "app/shell/AppModel.h"

namespace Shell {

qint64 AppModel::sortedThisWeek()
{
    return counts().sortedThisWeek;
}

Store::MoveRecord* AppModel::latestUndoable()
{
    return counts().latestUndoable;
}

QList<Store::MoveRecord*> AppModel::skipped()
{
    return counts().skipped;
}

qint64 AppModel::skippedCount()
{
    return counts().skippedCount;
}

qint64 AppModel::needsYou()
{
    return counts().needsYou;
}

RuleStats AppModel::ruleStats(const Store::Rule& rule)
{
    const QString key = History::ruleKey(rule);
    if (const auto found = counts().byRule.constFind(key); found != counts().byRule.cend())
        return *found;
    const RuleStats stats = History::ruleStats(m_container, rule);
    counts();
    m_countsCache->second.byRule.insert(key, stats);
    return stats;
}

qint64 AppModel::sortedThisWeek(const Store::WatchedFolder& folder)
{
    const QString key = History::folderKey(folder);
    if (const auto found = counts().byFolder.constFind(key); found != counts().byFolder.cend())
        return *found;
    const qint64 sorted = History::sortedThisWeek(m_container, folder, m_clock.now());
    counts();
    m_countsCache->second.byFolder.insert(key, sorted);
    return sorted;
}

} // namespace Shell
