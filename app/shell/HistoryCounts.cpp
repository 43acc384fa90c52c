#include "app/shell/HistoryCounts.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "engine/FolderFacts.h"
#include "engine/SkipReason.h"
#include "platform/FileSystem.h"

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

void fillCounts(HistoryCounts& counts, unsigned fields, Store::Context& context, const QDateTime& now)
{
    using Store::Predicate;
    const QList<Store::SortKey> newestFirst { { kDate, false } };
    if (fields & sortedThisWeekField)
        counts.sortedThisWeek = context.count<Store::MoveRecord>(
            isMoved() && Predicate::greaterOrEqual(kDate, now.addSecs(-kWeekSeconds)));
    if (fields & latestUndoableField) {
        const QList<Store::MoveRecord*> newest = context.fetch<Store::MoveRecord>({ isMoved(), newestFirst, 1 });
        counts.latestUndoable = newest.isEmpty() ? nullptr : newest.constFirst();
    }
    if (fields & skippedField)
        counts.skipped = context.fetch<Store::MoveRecord>({ isSkipped(), newestFirst, kSkippedListLimit });
    if (fields & skippedCountField)
        counts.skippedCount = context.count<Store::MoveRecord>(isSkipped());
    if (fields & needsYouField)
        counts.needsYou = context.count<Store::MoveRecord>(isSkipped()
            && Store::skipReasonIn({ Engine::SkipReason::noRule, Engine::SkipReason::moveFailed }));
}

HistoryCounts buildCounts(Store::Context& context, const QDateTime& now)
{
    HistoryCounts counts;
    fillCounts(counts, allCountFields, context, now);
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

QStringList folderPaths(const Store::WatchedFolder& folder)
{
    QStringList paths { folder.path() };
    if (const std::optional<QString> real = Platform::FileSystem::realPath(folder.path()); real && *real != folder.path())
        paths.append(*real);
    return paths;
}

RuleStats ruleStats(Store::Context& context, const QString& ruleName, const QStringList& folderPaths,
    bool includeSubfolders)
{
    using Store::Predicate;
    Predicate moves = isMoved() && Predicate::equals(kRuleName, ruleName);
    if (!folderPaths.isEmpty()) {
        Predicate inFolders = Predicate::inFolder(kSourcePath, folderPaths.constFirst(), includeSubfolders);
        for (qsizetype i = 1; i < folderPaths.size(); ++i)
            inFolders = inFolders || Predicate::inFolder(kSourcePath, folderPaths.at(i), includeSubfolders);
        moves = moves && inFolders;
    }
    RuleStats stats;
    stats.sorted = context.count<Store::MoveRecord>(moves);
    if (stats.sorted > 0) {
        const QList<Store::MoveRecord*> newest = context.fetch<Store::MoveRecord>({ moves, { { kDate, false } }, 1 });
        if (!newest.isEmpty())
            stats.last = newest.constFirst()->date();
    }
    return stats;
}

RuleStats ruleStats(Store::Context& context, const Store::Rule& rule)
{
    const Store::WatchedFolder* folder = rule.folder();
    if (!folder)
        return ruleStats(context, rule.name(), {}, false);
    return ruleStats(context, rule.name(), folderPaths(*folder), folder->includesSubfolders());
}

FolderWeek sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now)
{
    using Store::Predicate;
    const Predicate moves = isMoved() && Predicate::greaterOrEqual(kDate, now.addSecs(-kWeekSeconds))
        && Predicate::inFolder(kSourcePath, folder.path(), folder.includesSubfolders());
    FolderWeek week;
    week.sorted = context.count<Store::MoveRecord>(moves);
    if (week.sorted > 0) {
        const QList<Store::MoveRecord*> oldest = context.fetch<Store::MoveRecord>({ moves, { { kDate, true } }, 1 });
        if (!oldest.isEmpty())
            week.holdsUntil = oldest.constFirst()->date().addSecs(kWeekSeconds);
    }
    return week;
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
    const QList<Store::Predicate> parts = pruneParts(cutoffs);
    Store::Predicate old = parts.constFirst();
    for (qsizetype i = 1; i < parts.size(); ++i)
        old = old || parts.at(i);
    return old;
}

QList<Store::Predicate> pruneParts(const PruneCutoffs& cutoffs)
{
    using Store::Predicate;
    QList<Predicate> parts { isSkipped() && Predicate::lessThan(kDate, cutoffs.skipped) };
    if (cutoffs.keep)
        parts.append(!isSkipped() && Predicate::lessThan(kDate, *cutoffs.keep));
    return parts;
}

} // namespace Shell::History

namespace Shell {

namespace {

// One path per parent folder: whether a file lies in a folder depends on its
// parent alone, and a burst of files mostly shares one.
QStringList onePerParent(const QStringList& paths)
{
    QHash<QStringView, QString> byParent;
    for (const QString& path : paths) {
        QStringView trimmed(path);
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
        const QStringView parent = slash <= 0 ? trimmed.left(slash + 1) : trimmed.left(slash);
        if (!byParent.contains(parent))
            byParent.insert(parent, path);
    }
    return QStringList(byParent.cbegin(), byParent.cend());
}

bool touches(const QStringList& files, const QString& folder, bool includeSubfolders)
{
    return std::any_of(files.cbegin(), files.cend(), [&](const QString& file) {
        return Engine::FolderFacts::contains(file, folder, includeSubfolders);
    });
}

} // namespace

RuleStats HistoryFigures::ruleStats(Store::Context& context, const Store::Rule& rule)
{
    const QString key = History::ruleKey(rule);
    if (const auto found = m_rules.constFind(key); found != m_rules.cend())
        return found->stats;
    RuleEntry entry;
    entry.name = rule.name();
    if (const Store::WatchedFolder* folder = rule.folder()) {
        entry.folderPaths = History::folderPaths(*folder);
        entry.includesSubfolders = folder->includesSubfolders();
    }
    entry.stats = History::ruleStats(context, entry.name, entry.folderPaths, entry.includesSubfolders);
    m_rules.insert(key, entry);
    return entry.stats;
}

qint64 HistoryFigures::sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now)
{
    const QString key = History::folderKey(folder);
    if (const auto found = m_folders.constFind(key); found != m_folders.cend())
        if (!found->week.holdsUntil || now <= *found->week.holdsUntil)
            return found->week.sorted;
    FolderEntry entry { History::sortedThisWeek(context, folder, now), folder.path(), folder.includesSubfolders() };
    m_folders.insert(key, entry);
    return entry.week.sorted;
}

void HistoryFigures::forget(const Store::SavedChanges& changes)
{
    if (!changes.touches(Store::Model::moveRecord))
        return;
    const QList<Store::SavedChanges::Move> moves = changes.moves();
    QStringList paths;
    paths.reserve(moves.size());
    for (const Store::SavedChanges::Move& move : moves)
        paths.append(move.sourcePath);
    const QStringList files = onePerParent(paths);
    const QSet<QString> ruleNames = changes.ruleNames();
    m_rules.removeIf([&](const QHash<QString, RuleEntry>::iterator entry) {
        const RuleEntry& rule = entry.value();
        if (!ruleNames.contains(rule.name))
            return false;
        if (rule.folderPaths.isEmpty())
            return true;
        return std::any_of(rule.folderPaths.cbegin(), rule.folderPaths.cend(),
            [&](const QString& path) { return touches(files, path, rule.includesSubfolders); });
    });
    m_folders.removeIf([&](const QHash<QString, FolderEntry>::iterator entry) {
        return touches(files, entry.value().path, entry.value().includesSubfolders);
    });
}

void HistoryFigures::forgetAll()
{
    m_rules.clear();
    m_folders.clear();
}

} // namespace Shell
