#pragma once

// The History numbers the popover, the folder rows and the rule rows show many
// times a second, and the queries behind them: AppModel keeps them current
// from every save (HistoryFigures). Also the selection of History records
// pruned at start-up. Every query binds its values; paths and rule
// names from the user are never part of the statement. GUI thread (the store's).

#include "app/store/Held.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"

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
    // Held: the figures keep them from save to save.
    Store::Held<Store::MoveRecord> latestUndoable;
    // The newest 100 "skipped" records, newest first.
    QList<Store::Held<Store::MoveRecord>> skipped;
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

// The History's figures the views keep on screen: the popover's counts, the
// rule rows' use and the folder rows' week. Each is counted once, on first
// demand, and from then on follows every save: what a save made count for it
// is added, what it made count no more (undone, deleted, renamed, pruned) is
// taken away, from the facts the save gives of each record it wrote, so that
// a burst of saves costs no count at all. A figure whose folder or rule
// changes (a rename, subfolders switched) has another key and is counted
// afresh. A week's count is taken on when its oldest move leaves the week,
// by the moves that left. GUI thread.
class HistoryFigures {
public:
    // The fields named made (a few queries), the others as they were.
    const HistoryCounts& counts(Store::Context& context, unsigned fields, const QDateTime& now);
    RuleStats ruleStats(Store::Context& context, const Store::Rule& rule);

    // What a rule's use is counted by, as plain values a worker can take.
    struct RuleCount {
        QString key;
        QString name;
        // Empty for a rule without a folder, which counts every folder.
        QStringList folderPaths;
        bool includesSubfolders = false;
    };
    static RuleCount ruleCount(const Store::Rule& rule);
    // The rule's use when kept; none when it has not been counted yet.
    std::optional<RuleStats> keptRuleStats(Store::Context& context, const Store::Rule& rule);
    // Counted now on the context's connection, and kept.
    RuleStats ruleStats(Store::Context& context, const RuleCount& rule);
    // Counted through a connection of the calling thread's own, which sees
    // what is committed: any thread. None when the store cannot be read.
    static std::optional<RuleStats> countRule(const QString& storePath, const RuleCount& rule);
    // Keeps a count made as the saves told so far left History, unless the
    // rule's use is kept already; from then on it follows every save.
    void keep(const RuleCount& rule, const RuleStats& stats);
    qint64 sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now);
    // Brings every figure made to what the save wrote.
    void follow(const Store::SavedChanges& changes);
    void forgetAll();

private:
    // "moved" records dated from `start` on, in one folder or in all.
    struct Week {
        qint64 sorted = 0;
        QDateTime start;
        // The oldest of them: until it leaves the week, none has.
        std::optional<QDateTime> oldest;
        std::optional<QString> folder;
        bool includesSubfolders = false;
        bool holds(const Store::SavedChanges::MoveFacts& facts) const;
    };
    struct RuleEntry {
        RuleStats stats;
        // The newest of its moves went: read again when next asked for.
        bool lastStale = false;
        RuleCount rule;
        bool holds(const Store::SavedChanges::MoveFacts& facts) const;
    };
    static Week countWeek(Store::Context& context, std::optional<QString> folder, bool includesSubfolders,
        const QDateTime& now);
    // Takes the week on to now when its oldest move has left it.
    static void moveOn(Store::Context& context, Week& week, const QDateTime& now);
    static void follow(Week& week, const Store::SavedChanges::Move& move);
    static void follow(RuleEntry& rule, const Store::SavedChanges::Move& move);

    QHash<QString, RuleEntry> m_rules;
    QHash<QString, Week> m_folders;
    // The popover's counts: the fields made, and whether a save came since
    // the week was last looked at (between saves its count stands).
    HistoryCounts m_counts;
    unsigned m_made = 0;
    Week m_week;
    bool m_savedSinceWeek = false;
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
