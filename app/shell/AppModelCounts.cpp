#include "app/shell/AppModel.h"

#include "app/sort/Detached.h"

#include <QFutureWatcher>

namespace Shell {

namespace {

// Counts off the GUI thread that saves overtook before the last of them is
// made here instead.
constexpr int kRuleCountTries = 3;

} // namespace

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
    return Store::plainRecords(countsWith(History::skippedField).skipped);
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

std::optional<RuleStats> AppModel::ruleStatsIfCounted(const Store::Rule& rule)
{
    if (const std::optional<RuleStats> kept = m_figures.keptRuleStats(m_container, rule))
        return kept;
    const HistoryFigures::RuleCount count = HistoryFigures::ruleCount(rule);
    if (!m_ruleCounts.contains(count.key)) {
        m_ruleCounts.insert(count.key);
        countRuleStats(count, 1);
    }
    return std::nullopt;
}

void AppModel::countRuleStats(const HistoryFigures::RuleCount& rule, int tries)
{
    // A rule's first count reads every move of it: tens of milliseconds at a
    // hundred thousand records, on a connection of a worker's own. What that
    // connection sees is what is committed, which is what the saves told so
    // far left only when every commit was told as the count began and none
    // began until it was back; else it is counted again.
    const bool toldAtStart = m_container.everyCommitTold();
    const quint64 begunAtStart = m_container.commitsBegun();
    auto* counting = new QFutureWatcher<std::optional<RuleStats>>(this);
    connect(counting, &QFutureWatcherBase::finished, this, [this, counting, rule, tries, toldAtStart, begunAtStart] {
        counting->deleteLater();
        const std::optional<RuleStats> stats = counting->result();
        const bool asTold = toldAtStart && m_container.everyCommitTold() && m_container.commitsBegun() == begunAtStart;
        if (stats && asTold) {
            m_figures.keep(rule, *stats);
        } else if (tries < kRuleCountTries) {
            countRuleStats(rule, tries + 1);
            return;
        } else {
            m_figures.ruleStats(m_container, rule);
        }
        m_ruleCounts.remove(rule.key);
        Q_EMIT ruleStatsCounted();
    });
    counting->setFuture(Sort::detached(Sort::WorkPriority::userInitiated,
        [storePath = m_container.filePath(), rule] { return HistoryFigures::countRule(storePath, rule); }));
}

qint64 AppModel::sortedThisWeek(const Store::WatchedFolder& folder)
{
    return m_figures.sortedThisWeek(m_container, folder, m_clock.now());
}

} // namespace Shell
