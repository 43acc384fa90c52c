#pragma once

// The History numbers the popover, the folder rows and the rule rows show many
// times a second, and the queries behind them: one memo per History generation
// is built from these (AppModel keeps it). Also the selection of History
// records pruned at start-up. Every query binds its values; paths and rule
// names from the user are never part of the statement. GUI thread (the store's).

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Store {
class Context;
class MoveRecord;
class Predicate;
class Rule;
class WatchedFolder;
}

namespace Shell {

// How often a rule sorted, and when it last did.
struct RuleStats {
    qint64 sorted = 0;
    std::optional<QDateTime> last;

    bool operator==(const RuleStats&) const = default;
};

struct HistoryCounts {
    // "moved" records of the last 7 × 24 hours (a rolling window).
    qint64 sortedThisWeek = 0;
    // The newest "moved" record, whether or not its file is still in place.
    Store::MoveRecord* latestUndoable = nullptr;
    // The newest 100 "skipped" records, newest first.
    QList<Store::MoveRecord*> skipped;
    qint64 skippedCount = 0;
    // Skipped records the user has to act on: no rule, or a failed move.
    qint64 needsYou = 0;
    // Filled lazily, keyed by ruleKey() and folderKey().
    QHash<QString, RuleStats> byRule;
    QHash<QString, qint64> byFolder;
};

namespace History {

// The rolling week: 604,800 seconds.
inline constexpr qint64 kWeekSeconds = 604'800;

// The five queries of a rebuild; a failed query leaves its own field empty.
HistoryCounts buildCounts(Store::Context& context, const QDateTime& now);

// "path|true|name" for a rule of a folder, "|name" for one without.
QString ruleKey(const Store::Rule& rule);
// "path|true" or "path|false" by whether subfolders are included.
QString folderKey(const Store::WatchedFolder& folder);

// The "moved" records written under the rule's name in its folder (with the
// folder's path as stored and as resolved through symbolic links), or in any
// folder for a rule without one.
RuleStats ruleStats(Store::Context& context, const Store::Rule& rule);
// The files of this folder (by its stored path) moved since now minus a week.
qint64 sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now);

// Whether the file of a "moved" record is still where the record put it (any
// item of that name counts); false for every other status.
bool destinationExists(const Store::MoveRecord& record);

// Where History pruning cuts: skipped records older than 30 days, all others
// older than the kept days; below one day (or beyond any sensible count) no
// record other than a skipped one is old enough.
struct PruneCutoffs {
    QDateTime skipped;
    std::optional<QDateTime> keep;

    bool operator==(const PruneCutoffs&) const = default;
};
PruneCutoffs pruneCutoffs(qint64 days, const QDateTime& now);
// The records older than their cut-off (both comparisons strict).
Store::Predicate prunePredicate(const PruneCutoffs& cutoffs);

} // namespace History

} // namespace Shell
