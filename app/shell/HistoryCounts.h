#pragma once

// The History numbers the popover, the folder rows and the rule rows show many
// times a second, and the queries behind them: one memo per History generation
// is built from these (AppModel keeps it). Also the selection of History
// records pruned at start-up. Every query binds its values; paths and rule
// names from the user are never part of the statement. GUI thread (the store's).

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <optional>

namespace Store {
class Context;
class MoveRecord;
class Predicate;
class Rule;
class SavedChanges;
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
};

// A folder's moves of the rolling week, and when the oldest of them leaves
// it (none when nothing counted): until then the count holds without a save.
struct FolderWeek {
    qint64 sorted = 0;
    std::optional<QDateTime> holdsUntil;

    bool operator==(const FolderWeek&) const = default;
};

// The figures of rule rows and folder rows, made on first demand and kept
// across saves: a save forgets only the rules whose names and folders, and
// the folders whose files, it touched. Each figure is one or two aggregate
// queries over an index, never a read of the records. GUI thread.
class HistoryFigures {
public:
    RuleStats ruleStats(Store::Context& context, const Store::Rule& rule);
    qint64 sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now);
    // Forgets the figures the saved move records may have changed.
    void forget(const Store::SavedChanges& changes);
    void forgetAll();

private:
    struct RuleEntry {
        RuleStats stats;
        QString name;
        // Empty for a rule without a folder, which counts every folder.
        QStringList folderPaths;
        bool includesSubfolders = false;
    };
    struct FolderEntry {
        FolderWeek week;
        QString path;
        bool includesSubfolders = false;
    };
    QHash<QString, RuleEntry> m_rules;
    QHash<QString, FolderEntry> m_folders;
};

namespace History {

// The rolling week: 604,800 seconds.
inline constexpr qint64 kWeekSeconds = 604'800;

// The fields of HistoryCounts, each made by its own query.
enum CountField : unsigned {
    sortedThisWeekField = 1,
    latestUndoableField = 2,
    skippedField = 4,
    skippedCountField = 8,
    needsYouField = 16,
    allCountFields = 31,
};
// Runs the queries of the fields named; a failed query leaves its own field empty.
void fillCounts(HistoryCounts& counts, unsigned fields, Store::Context& context, const QDateTime& now);
// The five queries of a rebuild.
HistoryCounts buildCounts(Store::Context& context, const QDateTime& now);

// "path|true|name" for a rule of a folder, "|name" for one without.
QString ruleKey(const Store::Rule& rule);
// "path|true" or "path|false" by whether subfolders are included.
QString folderKey(const Store::WatchedFolder& folder);

// The folder's path as stored and, when it differs, as resolved through
// symbolic links: History records may carry either.
QStringList folderPaths(const Store::WatchedFolder& folder);
// The "moved" records written under the rule's name in one of these folders,
// or in any folder when none is given.
RuleStats ruleStats(Store::Context& context, const QString& ruleName, const QStringList& folderPaths,
    bool includeSubfolders);
RuleStats ruleStats(Store::Context& context, const Store::Rule& rule);
// The files of this folder (by its stored path) moved since now minus a week.
FolderWeek sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now);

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
// The same as parts that each bound the date alone, so that each is one range
// of an index; either of them together is prunePredicate().
QList<Store::Predicate> pruneParts(const PruneCutoffs& cutoffs);

} // namespace History

} // namespace Shell
