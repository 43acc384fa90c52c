/*
 * Answers questions about History's move records in two ways: the free functions in History query
 * the store on each call, while HistoryFigures counts a figure once and then adjusts it in
 * follow() from the before and after facts of each saved move. For that, the predicate a figure is
 * counted by is paired with a test on facts that must accept the same records. A count can be made
 * while changes are still untold, so toldCount() and toldEnd() take these out again, because
 * follow() receives them later. What facts cannot settle is marked and read again on demand.
 */
#include "app/shell/HistoryCounts.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/Reader.h"
#include "app/store/SavedChanges.h"
#include "engine/FolderFacts.h"
#include "engine/SkipReason.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <utility>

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
    // The false asks for descending dates, so that a limit of 1 yields the newest record.
    const QList<Store::SortKey> newestFirst { { kDate, false } };
    if (fields & sortedThisWeekField)
        counts.sortedThisWeek = context.count<Store::MoveRecord>(
            isMoved() && Predicate::greaterOrEqual(kDate, now.addSecs(-kWeekSeconds)));
    if (fields & latestUndoableField) {
        const QList<Store::MoveRecord*> newest = context.fetch<Store::MoveRecord>({ isMoved(), newestFirst, 1 });
        counts.latestUndoable = newest.isEmpty() ? nullptr : newest.constFirst();
    }
    // The list is capped but skippedCount is not: with 250 skipped records the list holds 100 and
    // the count says 250.
    if (fields & skippedField)
        counts.skipped = Store::heldRecords(
            context.fetch<Store::MoveRecord>({ isSkipped(), newestFirst, kSkippedListLimit }));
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
    // The resolved path is added only when it differs, so a folder reached without links gives one
    // path and one test in the queries built from it.
    if (const std::optional<QString> real = Platform::FileSystem::realPath(folder.path()); real && *real != folder.path())
        paths.append(*real);
    return paths;
}

RuleStats ruleStats(Store::Context& context, const QString& ruleName, const QStringList& folderPaths,
    bool includeSubfolders)
{
    using Store::Predicate;
    Predicate moves = isMoved() && Predicate::equals(kRuleName, ruleName);
    // No paths means no folder condition at all, not a condition that matches nothing. Several
    // paths are joined with "or" inside one predicate, so a record that lies under two of them is
    // still counted once.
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
    // The oldest counted move is the first to leave the window, so its date plus a week is when
    // the count can first drop without a save: a move made on Monday at 10:00 holds until the next
    // Monday at 10:00.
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
    // A kept time of 90 days cuts at now minus 7,776,000 seconds. With 0, a negative number or
    // more than kMaxDays, keep stays empty and pruneParts() then selects skipped records only.
    if (days >= 1 && days <= kMaxDays)
        cutoffs.keep = now.addSecs(-days * kSecondsPerDay);
    return cutoffs;
}

Store::Predicate prunePredicate(const PruneCutoffs& cutoffs)
{
    const QList<Store::Predicate> parts = pruneParts(cutoffs);
    // pruneParts() puts the skipped part in unconditionally, so there is a first element to start
    // from.
    Store::Predicate old = parts.constFirst();
    for (qsizetype i = 1; i < parts.size(); ++i)
        old = old || parts.at(i);
    return old;
}

QList<Store::Predicate> pruneParts(const PruneCutoffs& cutoffs)
{
    using Store::Predicate;
    // The two parts split on status and so never select the same record. With 365 kept days, a
    // skipped record 40 days old is selected while a moved one of that age stays; with 7 kept
    // days, a skipped record 10 days old stays and a moved one is selected.
    QList<Predicate> parts { isSkipped() && Predicate::lessThan(kDate, cutoffs.skipped) };
    if (cutoffs.keep)
        parts.append(!isSkipped() && Predicate::lessThan(kDate, *cutoffs.keep));
    return parts;
}

} // namespace Shell::History

namespace Shell {

namespace {

using Facts = Store::SavedChanges::MoveFacts;
using Store::Predicate;

const QString kDateField = QStringLiteral("date");

bool isMovedFact(const Facts& facts)
{
    // Facts carry the status as raw text. The text to compare with is made on the first call and
    // reused, since this test runs several times for each move of a save.
    static const QString moved = Engine::rawValue(Store::MoveStatus::moved);
    return facts.statusRaw == moved;
}

bool isSkippedFact(const Facts& facts)
{
    static const QString skipped = Engine::rawValue(Store::MoveStatus::skipped);
    return facts.statusRaw == skipped;
}

bool needsYouFact(const Facts& facts)
{
    static const QString noRule = Engine::rawValue(Engine::SkipReason::noRule);
    static const QString moveFailed = Engine::rawValue(Engine::SkipReason::moveFailed);
    // The status is tested along with the reason, as in the predicate counts() uses for this
    // figure, so a reason on a record that is not skipped does not count.
    return isSkippedFact(facts) && (facts.skipReasonRaw == noRule || facts.skipReasonRaw == moveFailed);
}

// A count as the saves told so far have left it. The connection's own count
// sees the changes still pending or being committed too; those are taken
// out again, so that the save that tells them later adds them once.
template <typename Holds>
std::optional<qint64> toldCount(Store::Context& context, const Predicate& predicate, Holds holds)
{
    // If the connection counts 12 and one of these is an untold new record, the result is 11, and
    // follow() brings it to 12 when that save is told. An untold deletion works the other way and
    // adds one. A change that matches both before and after cancels out. A failed query gives
    // none, which callers can tell from a count of zero.
    std::optional<qint64> count = context.tryCount<Store::MoveRecord>(predicate);
    if (!count)
        return std::nullopt;
    for (const Store::SavedChanges::Move& move : context.untold().moves()) {
        if (move.after && holds(*move.after))
            --*count;
        if (move.before && holds(*move.before))
            ++*count;
    }
    return count;
}

// The newest (or oldest) date among the records, as the saves told so far
// have left them.
template <typename Holds>
std::optional<QDateTime> toldEnd(Store::Context& context, const Predicate& predicate, Holds holds, bool newest)
{
    const QList<Store::SavedChanges::Move> untold = context.untold().moves();
    // Rows that match in their untold state. The date the query sees for them may not be the told
    // one, so they are passed over below and enter only through their before facts.
    QSet<qint64> unsure;
    for (const Store::SavedChanges::Move& move : untold)
        if (move.after && holds(*move.after))
            unsure.insert(move.row);
    std::optional<QDateTime> end;
    // Asking for one row more than there are unsure ones leaves room for a certain row even if the
    // unsure ones all sort first: with 3 unsure rows, 4 are fetched.
    const QList<Store::MoveRecord*> ends
        = context.fetch<Store::MoveRecord>({ predicate, { { kDateField, !newest } }, int(unsure.size()) + 1 });
    for (const Store::MoveRecord* record : ends) {
        if (!unsure.contains(record->id().row)) {
            end = record->date();
            break;
        }
    }
    // Puts back records that an untold change deleted, altered or re-dated. If the newest told
    // move was at 12:00 and its deletion is untold, the query finds one at 11:00 and this loop
    // returns the end to 12:00.
    for (const Store::SavedChanges::Move& move : untold)
        if (move.before && holds(*move.before) && (!end || (newest ? move.before->date > *end : move.before->date < *end)))
            end = move.before->date;
    return end;
}

Predicate weekPredicate(const QDateTime& start, const std::optional<QString>& folder, bool includesSubfolders)
{
    Predicate moves = Store::statusIs(Store::MoveStatus::moved) && Predicate::greaterOrEqual(kDateField, start);
    // By the date alone: a week is a few thousand records, a folder all of them.
    if (folder)
        moves = moves && Predicate::inFolderTestedOnly(QStringLiteral("sourcePath"), *folder, includesSubfolders);
    return moves;
}

// Counted, a rule's moves are a range of the index on status, name and path;
// its newest is found sooner from the newest moves back (`ranged` false).
Predicate rulePredicate(const QString& name, const QStringList& folderPaths, bool includesSubfolders, bool ranged = true)
{
    Predicate moves = Store::statusIs(Store::MoveStatus::moved) && Predicate::equals(QStringLiteral("ruleName"), name);
    if (folderPaths.isEmpty())
        return moves;
    const auto inFolder = [&](const QString& path) {
        return ranged ? Predicate::inFolder(QStringLiteral("sourcePath"), path, includesSubfolders)
                      : Predicate::inFolderTestedOnly(QStringLiteral("sourcePath"), path, includesSubfolders);
    };
    Predicate inFolders = inFolder(folderPaths.constFirst());
    for (qsizetype i = 1; i < folderPaths.size(); ++i)
        inFolders = inFolders || inFolder(folderPaths.at(i));
    return moves && inFolders;
}

} // namespace

// Counterpart of weekPredicate() and to be changed together with it. If the two differed, follow()
// would add or take away moves that the first count treated otherwise. The start is inclusive in
// both, and there is no upper bound.
bool HistoryFigures::Week::holds(const Facts& facts) const
{
    return isMovedFact(facts) && facts.date >= start
        && (!folder || Engine::FolderFacts::contains(facts.sourcePath, *folder, includesSubfolders));
}

// Counterpart of rulePredicate(). A file under both the stored and the resolved path still counts
// once, since one match is enough.
bool HistoryFigures::RuleEntry::holds(const Facts& facts) const
{
    if (!isMovedFact(facts) || facts.ruleName != rule.name)
        return false;
    if (rule.folderPaths.isEmpty())
        return true;
    return std::any_of(rule.folderPaths.cbegin(), rule.folderPaths.cend(), [&](const QString& path) {
        return Engine::FolderFacts::contains(facts.sourcePath, path, rule.includesSubfolders);
    });
}

HistoryFigures::Week HistoryFigures::countWeek(Store::Context& context, std::optional<QString> folder,
    bool includesSubfolders, const QDateTime& now)
{
    Week week;
    week.start = now.toUTC().addSecs(-History::kWeekSeconds);
    week.folder = std::move(folder);
    week.includesSubfolders = includesSubfolders;
    const Predicate moves = weekPredicate(week.start, week.folder, includesSubfolders);
    // The test reads the start and folder through the reference to week, so these have to be set
    // before toldCount() calls it.
    const auto holds = [&week](const Facts& facts) { return week.holds(facts); };
    week.sorted = toldCount(context, moves, holds).value_or(0);
    if (week.sorted > 0)
        week.oldest = toldEnd(context, moves, holds, false);
    return week;
}

void HistoryFigures::moveOn(Store::Context& context, Week& week, const QDateTime& now)
{
    const QDateTime start = now.toUTC().addSecs(-History::kWeekSeconds);
    // With no oldest move, or one still inside the window, nothing can have left and no query
    // runs. The start is not advanced either, so the next range taken off begins where the present
    // count begins.
    if (!week.oldest || *week.oldest >= start)
        return;
    // Only the moves between the week's old start and its new one left it:
    // a range of the date index, not a count of the whole week.
    const Predicate left = weekPredicate(week.start, week.folder, week.includesSubfolders)
        && Predicate::lessThan(kDateField, start);
    // With a start of Monday 09:00, a new start of Tuesday 09:00 and 40 moves counted, 6 moves
    // dated from Monday 09:00 up to but not including Tuesday 09:00 leave 34.
    const std::optional<qint64> gone
        = toldCount(context, left, [&](const Facts& facts) { return week.holds(facts) && facts.date < start; });
    // Without knowing how many left, the old count cannot be carried on, so the whole week is
    // counted again.
    if (!gone) {
        week = countWeek(context, week.folder, week.includesSubfolders, now);
        return;
    }
    week.sorted = std::max<qint64>(0, week.sorted - *gone);
    // Moved only after the subtraction, because the test above needs the old start in
    // week.holds(): with the new one it would reject the very moves being counted. The search for
    // the oldest move below needs the new start.
    week.start = start;
    week.oldest = std::nullopt;
    if (week.sorted > 0)
        week.oldest = toldEnd(context, weekPredicate(start, week.folder, week.includesSubfolders),
            [&week](const Facts& facts) { return week.holds(facts); }, false);
}

void HistoryFigures::follow(Week& week, const Store::SavedChanges::Move& move)
{
    // A new record has no before and a deleted one no after. A move that is undone held before and
    // not after, so the count drops by one; an edit that holds on both sides takes one off and
    // adds it again.
    const bool was = move.before && week.holds(*move.before);
    const bool is = move.after && week.holds(*move.after);
    // A move that went may have been the oldest: the week is then taken on
    // a little early, and finds that none left.
    if (was)
        --week.sorted;
    if (is) {
        ++week.sorted;
        if (!week.oldest || move.after->date < *week.oldest)
            week.oldest = move.after->date;
    }
    // An empty week keeps no oldest date, which lets moveOn() return at once until a move is
    // added.
    if (week.sorted <= 0) {
        week.sorted = 0;
        week.oldest = std::nullopt;
    }
}

void HistoryFigures::follow(RuleEntry& rule, const Store::SavedChanges::Move& move)
{
    const bool was = move.before && rule.holds(*move.before);
    const bool is = move.after && rule.holds(*move.after);
    RuleStats& stats = rule.stats;
    // Only a move at or after the last date can unsettle it. With a last date of 12:00, losing the
    // 11:00 move changes just the count, while losing the 12:00 one marks the date stale. A record
    // that still holds with the same or a later date does not.
    if (was) {
        --stats.sorted;
        // The newest move went (or became older): which is newest now is read when asked.
        if (stats.last && move.before->date >= *stats.last && !(is && move.after->date >= move.before->date))
            rule.lastStale = true;
    }
    if (is) {
        ++stats.sorted;
        // While the date is stale it is not compared or raised, since keptRuleStats() will read it
        // again from the store anyway.
        if (!rule.lastStale && (!stats.last || move.after->date > *stats.last))
            stats.last = move.after->date;
    }
    // With no moves left there is no newest one to find, so the stale mark is dropped too and a
    // query is saved.
    if (stats.sorted <= 0) {
        stats = {};
        rule.lastStale = false;
    }
}

// Returns a reference to the kept counts, which later calls and saves alter. Fields that have not
// been asked for yet hold no meaningful figure.
const HistoryCounts& HistoryFigures::counts(Store::Context& context, unsigned fields, const QDateTime& now)
{
    using namespace History;
    if (fields & sortedThisWeekField) {
        // The week moves on only at a save: between two saves it stands.
        if (!(m_made & sortedThisWeekField))
            m_week = countWeek(context, std::nullopt, false, now);
        else if (m_savedSinceWeek)
            moveOn(context, m_week, now);
        // Cleared after a first count as well, since a week just counted needs no moving on until
        // the next save.
        m_savedSinceWeek = false;
        m_counts.sortedThisWeek = m_week.sorted;
    }
    // The lists are a few rows of an index; the counts are counted once.
    fillCounts(m_counts, fields & ~m_made & (latestUndoableField | skippedField), context, now);
    if ((fields & skippedCountField) && !(m_made & skippedCountField))
        m_counts.skippedCount = toldCount(context, Store::statusIs(Store::MoveStatus::skipped), isSkippedFact).value_or(0);
    if ((fields & needsYouField) && !(m_made & needsYouField))
        m_counts.needsYou = toldCount(context,
            Store::statusIs(Store::MoveStatus::skipped)
                && Store::skipReasonIn({ Engine::SkipReason::noRule, Engine::SkipReason::moveFailed }),
            needsYouFact)
                                .value_or(0);
    // Set last, because the tests above read m_made to see what is still to be counted. follow()
    // clears only the bits of the two lists; the other figures stay made and are adjusted in
    // place.
    m_made |= fields;
    return m_counts;
}

HistoryFigures::RuleCount HistoryFigures::ruleCount(const Store::Rule& rule)
{
    RuleCount count;
    count.key = History::ruleKey(rule);
    count.name = rule.name();
    if (const Store::WatchedFolder* folder = rule.folder()) {
        count.folderPaths = History::folderPaths(*folder);
        count.includesSubfolders = folder->includesSubfolders();
    }
    return count;
}

std::optional<RuleStats> HistoryFigures::keptRuleStats(Store::Context& context, const Store::Rule& rule)
{
    const auto found = m_rules.find(History::ruleKey(rule));
    if (found == m_rules.end())
        return std::nullopt;
    RuleEntry& entry = *found;
    // The mark is cleared as the date is read, so one query serves until the newest move goes
    // again. Only the date is read: follow() has kept the count itself current.
    if (std::exchange(entry.lastStale, false)) {
        const auto holds = [&entry](const Facts& facts) { return entry.holds(facts); };
        entry.stats.last = toldEnd(context,
            rulePredicate(entry.rule.name, entry.rule.folderPaths, entry.rule.includesSubfolders, false), holds, true);
    }
    return entry.stats;
}

RuleStats HistoryFigures::ruleStats(Store::Context& context, const Store::Rule& rule)
{
    // Tried first because the overload below returns a kept entry as it stands, without renewing a
    // stale date.
    if (const std::optional<RuleStats> kept = keptRuleStats(context, rule))
        return *kept;
    return ruleStats(context, ruleCount(rule));
}

RuleStats HistoryFigures::ruleStats(Store::Context& context, const RuleCount& rule)
{
    if (const auto kept = m_rules.constFind(rule.key); kept != m_rules.cend())
        return kept->stats;
    RuleEntry entry;
    entry.rule = rule;
    const Predicate moves = rulePredicate(rule.name, rule.folderPaths, rule.includesSubfolders);
    const auto holds = [&entry](const Facts& facts) { return entry.holds(facts); };
    const std::optional<qint64> sorted = toldCount(context, moves, holds);
    // A failed count is not stored, so the next request tries again instead of keeping a false
    // zero.
    if (!sorted)
        return {};
    entry.stats.sorted = *sorted;
    if (entry.stats.sorted > 0)
        entry.stats.last
            = toldEnd(context, rulePredicate(rule.name, rule.folderPaths, rule.includesSubfolders, false), holds, true);
    m_rules.insert(rule.key, entry);
    return entry.stats;
}

std::optional<RuleStats> HistoryFigures::countRule(const QString& storePath, const RuleCount& rule)
{
    const std::optional<qint64> sorted = Store::Reader::count(storePath, Store::Model::moveRecord,
        rulePredicate(rule.name, rule.folderPaths, rule.includesSubfolders));
    if (!sorted)
        return std::nullopt;
    RuleStats stats;
    stats.sorted = *sorted;
    if (stats.sorted > 0) {
        // The newest row is looked up only when something was counted. If this second read fails
        // the whole result is none, so that keep() is not handed a count without its date.
        const std::optional<QList<QStringList>> newest = Store::Reader::lastRows(storePath, Store::Model::moveRecord,
            { kDateField }, rulePredicate(rule.name, rule.folderPaths, rule.includesSubfolders, false), kDateField, 1);
        if (!newest)
            return std::nullopt;
        // The date column comes back as text holding milliseconds since the epoch in UTC: "1000"
        // is one second after it.
        if (!newest->isEmpty())
            stats.last = QDateTime::fromMSecsSinceEpoch(newest->constFirst().constFirst().toLongLong(), Qt::UTC);
    }
    return stats;
}

void HistoryFigures::keep(const RuleCount& rule, const RuleStats& stats)
{
    // An entry already present has followed the saves told since it was made; replacing it with a
    // count from elsewhere could lose them.
    if (m_rules.contains(rule.key))
        return;
    RuleEntry entry;
    entry.rule = rule;
    entry.stats = stats;
    m_rules.insert(rule.key, entry);
}

qint64 HistoryFigures::sortedThisWeek(Store::Context& context, const Store::WatchedFolder& folder, const QDateTime& now)
{
    const QString key = History::folderKey(folder);
    // Unlike the popover's week, a folder's week is moved on at each request, even with no save in
    // between. That is cheap while its oldest move is still inside the window, since moveOn() then
    // returns without a query.
    auto found = m_folders.find(key);
    if (found == m_folders.end())
        found = m_folders.insert(key, countWeek(context, folder.path(), folder.includesSubfolders(), now));
    else
        moveOn(context, *found, now);
    return found->sorted;
}

void HistoryFigures::follow(const Store::SavedChanges& changes)
{
    // Saves without move records leave the figures alone and do not cause the popover's week to be
    // moved on.
    if (!changes.touches(Store::Model::moveRecord))
        return;
    m_savedSinceWeek = true;
    const QList<Store::SavedChanges::Move> moves = changes.moves();
    for (const Store::SavedChanges::Move& move : moves) {
        // Most of a burst's saves touch records of no rule shown and of one folder.
        for (RuleEntry& rule : m_rules)
            follow(rule, move);
        for (Week& week : m_folders)
            follow(week, move);
        // Before its first count m_week has no start to compare dates with, so it is left out
        // until counts() has made it.
        if (m_made & History::sortedThisWeekField)
            follow(m_week, move);
        const bool skippedBefore = move.before && isSkippedFact(*move.before);
        const bool skippedAfter = move.after && isSkippedFact(*move.after);
        // A skipped record that becomes moved gives 0 - 1, and a new skipped one gives 1 - 0. This
        // runs even before the count is made, which does no harm: the first request overwrites it
        // with a full count.
        m_counts.skippedCount += int(skippedAfter) - int(skippedBefore);
        m_counts.needsYou += int(move.after && needsYouFact(*move.after)) - int(move.before && needsYouFact(*move.before));
        // The lists are read again, when next asked for, once a save touched their records.
        if (skippedBefore || skippedAfter)
            m_made &= ~History::skippedField;
        // Both sides are looked at, because a move that is undone and one that is new can each
        // change which record is the latest.
        if ((move.before && isMovedFact(*move.before)) || (move.after && isMovedFact(*move.after)))
            m_made &= ~History::latestUndoableField;
    }
    m_counts.sortedThisWeek = m_week.sorted;
}

void HistoryFigures::forgetAll()
{
    m_rules.clear();
    m_folders.clear();
    // Clearing the bits is enough to have the popover's figures made afresh: the old values in
    // m_counts and m_week stay until the next request for each field overwrites them.
    m_made = 0;
}

} // namespace Shell
