#include "app/shell/HistoryCounts.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/FolderFacts.h"
#include "engine/SkipReason.h"
#include "platform/FileSystem.h"

#include <QSet>

namespace Shell::History {

namespace {

const QString kDate = QStringLiteral("date");
const QString kRuleName = QStringLiteral("ruleName");
const QString kSourcePath = QStringLiteral("sourcePath");

constexpr int kSkippedListLimit = 100;
constexpr qint64 kSecondsPerDay = 86'400;
constexpr qint64 kSkippedKeepSeconds = 2'592'000; // 30 days
// About 2,700 years: more than any History holds, and far from the edge of
// the date range, so the cut-off never wraps round into the future.
constexpr qint64 kMaxDays = 1'000'000;

Store::Predicate isMoved()
{
    return Store::statusIs(Store::MoveStatus::moved);
}

Store::Predicate isSkipped()
{
    return Store::statusIs(Store::MoveStatus::skipped);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

HistoryCounts buildCounts(Store::Context& context, const QDateTime& now)
{
    using Store::Predicate;
    HistoryCounts counts;
    const QDateTime weekStart = now.addSecs(-kWeekSeconds);
    const QList<Store::SortKey> newestFirst { { kDate, false } };

    counts.sortedThisWeek = context.count<Store::MoveRecord>(isMoved() && Predicate::greaterOrEqual(kDate, weekStart));
    const QList<Store::MoveRecord*> newest = context.fetch<Store::MoveRecord>({ isMoved(), newestFirst, 1 });
    counts.latestUndoable = newest.isEmpty() ? nullptr : newest.constFirst();
    counts.skipped = context.fetch<Store::MoveRecord>({ isSkipped(), newestFirst, kSkippedListLimit });
    counts.skippedCount = context.count<Store::MoveRecord>(isSkipped());
    counts.needsYou = context.count<Store::MoveRecord>(isSkipped()
        && Store::skipReasonIn({ Engine::SkipReason::noRule, Engine::SkipReason::moveFailed }));
    return counts;
}

QString ruleKey(const Store::Rule& rule)
{
    const Store::WatchedFolder* folder = rule.folder();
    if (!folder)
        return QLatin1Char('|') + rule.name();
    return folderKey(*folder) + QLatin1Char('|') + rule.name();
}

QString folderKey(const Store::WatchedFolder& folder)
{
    return folder.path() + QLatin1Char('|') + flag(folder.includesSubfolders());
}

RuleStats ruleStats(Store::Context& context, const Store::Rule& rule)
{
    using Store::Predicate;
    const Predicate byName = isMoved() && Predicate::equals(kRuleName, rule.name());
    RuleStats stats;
    const Store::WatchedFolder* folder = rule.folder();
    if (!folder) {
        stats.sorted = context.count<Store::MoveRecord>(byName);
        const QList<Store::MoveRecord*> newest = context.fetch<Store::MoveRecord>({ byName, { { kDate, false } }, 1 });
        if (!newest.isEmpty())
            stats.last = newest.constFirst()->date();
        return stats;
    }

    // Records may carry the folder's path as watched or with its links resolved.
    QSet<QString> paths { folder->path() };
    if (const std::optional<QString> real = Platform::FileSystem::realPath(folder->path()))
        paths.insert(*real);
    for (const Store::MoveRecord* record : context.fetch<Store::MoveRecord>({ byName })) {
        const bool inFolder = std::any_of(paths.cbegin(), paths.cend(), [&](const QString& path) {
            return Engine::FolderFacts::contains(record->sourcePath(), path, folder->includesSubfolders());
        });
        if (!inFolder)
            continue;
        ++stats.sorted;
        if (!stats.last || record->date() > *stats.last)
            stats.last = record->date();
    }
    return stats;
}

qint64 sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now)
{
    using Store::Predicate;
    const QString path = folder.path();
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    // The prefix narrows in the store with an exact text test ("%" and "_" are
    // ordinary letters in folder names); the folder test itself is exact.
    const QList<Store::MoveRecord*> records = context.fetch<Store::MoveRecord>(
        { isMoved() && Predicate::greaterOrEqual(kDate, now.addSecs(-kWeekSeconds))
            && Predicate::startsWith(kSourcePath, prefix) });
    qint64 count = 0;
    for (const Store::MoveRecord* record : records)
        if (Engine::FolderFacts::contains(record->sourcePath(), path, folder.includesSubfolders()))
            ++count;
    return count;
}

bool destinationExists(const Store::MoveRecord& record)
{
    if (record.status() != Store::MoveStatus::moved)
        return false;
    return Platform::FileSystem::exists(record.destinationPath());
}

PruneCutoffs pruneCutoffs(qint64 days, const QDateTime& now)
{
    PruneCutoffs cutoffs { now.addSecs(-kSkippedKeepSeconds), std::nullopt };
    if (days >= 1 && days <= kMaxDays)
        cutoffs.keep = now.addSecs(-days * kSecondsPerDay);
    return cutoffs;
}

Store::Predicate prunePredicate(const PruneCutoffs& cutoffs)
{
    using Store::Predicate;
    Predicate old = isSkipped() && Predicate::lessThan(kDate, cutoffs.skipped);
    if (cutoffs.keep)
        old = old || (!isSkipped() && Predicate::lessThan(kDate, *cutoffs.keep));
    return old;
}

} // namespace Shell::History
