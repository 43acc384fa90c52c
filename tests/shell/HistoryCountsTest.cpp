/*
 * Checks the figures drawn from move records: counts for the whole history, a folder's week, a
 * rule's totals, and which records pruning selects. The History functions count from the store
 * each time and see unsaved records. HistoryFigures counts once, then keeps its figures current
 * through follow(), which the tests connect to the context's saved signal, so changes reach it
 * only with a save. Times are passed in, mostly as offsets from kNow, so the edges of the
 * seven-day window can be tested to the second.
 */
#include "app/shell/HistoryCounts.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <limits>

using namespace Shell;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QDateTime kNow(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC);

class HistoryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = Store::Context::open(m_dir.filePath(s("store/Lumkett.store")));
        ASSERT_TRUE(opened.ok());
        m_context = std::move(opened.value());
    }

    // Fills a record whose file name is the last part of the path, so /d/f1 gives f1. The rule
    // name defaults to Documents, so a moved record can count for a rule of that name unless a
    // test says otherwise. The record is only inserted; tests that need it in the file call save()
    // themselves.
    Store::MoveRecord* record(const QString& source, Store::MoveStatus status, const QDateTime& date,
        const QString& ruleName = s("Documents"), std::optional<Engine::SkipReason> reason = std::nullopt)
    {
        auto* r = new Store::MoveRecord(source.section(QLatin1Char('/'), -1), source, s("/elsewhere/x"), ruleName);
        r->setStatus(status);
        r->setDate(date);
        r->setSkipReason(reason);
        m_context->insert(r);
        return r;
    }

    Store::WatchedFolder* folder(const QString& path)
    {
        auto* f = new Store::WatchedFolder(path);
        m_context->insert(f);
        return f;
    }

    Store::Rule* rule(const QString& name, Store::WatchedFolder* owner)
    {
        auto* r = new Store::Rule(name, owner, s("/dest"));
        m_context->insert(r);
        return r;
    }

    TestSupport::TempDir m_dir;
    std::unique_ptr<Store::Context> m_context;
};

TEST_F(HistoryStore, EmptyHistoryCountsNothing)
{
    const HistoryCounts counts = History::buildCounts(*m_context, kNow);
    EXPECT_EQ(counts.sortedThisWeek, 0);
    EXPECT_EQ(counts.latestUndoable, nullptr);
    EXPECT_TRUE(counts.skipped.isEmpty());
    EXPECT_EQ(counts.skippedCount, 0);
    EXPECT_EQ(counts.needsYou, 0);
}

TEST_F(HistoryStore, SkippedListHoldsTheNewestHundredAndTheCountAll)
{
    // Record i is i minutes old, so f0 is the newest and f99 the hundredth. The other 50 are left
    // out of the list but stay in both counts.
    for (int i = 0; i < 150; ++i)
        record(s("/d/f%1").arg(i), Store::MoveStatus::skipped, kNow.addSecs(-60 * i), {}, Engine::SkipReason::noRule);
    const HistoryCounts counts = History::buildCounts(*m_context, kNow);
    ASSERT_EQ(counts.skipped.size(), 100);
    EXPECT_EQ(counts.skipped.first()->fileName(), s("f0"));
    EXPECT_EQ(counts.skipped.last()->fileName(), s("f99"));
    EXPECT_EQ(counts.skippedCount, 150);
    EXPECT_EQ(counts.needsYou, 150);
    EXPECT_EQ(counts.latestUndoable, nullptr);
}

TEST_F(HistoryStore, OnlyRulelessAndFailedSkipsNeedTheUser)
{
    const struct {
        std::optional<Engine::SkipReason> reason;
        bool needsYou;
    } cases[] = {
        { Engine::SkipReason::noRule, true },
        { Engine::SkipReason::moveFailed, true },
        { Engine::SkipReason::stillWriting, false },
        { Engine::SkipReason::destinationOffline, false },
        { Engine::SkipReason::alreadyFiled, false },
        { std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason ? Engine::rawValue(*c.reason).toStdString() : std::string("none"));
        Store::MoveRecord* r = record(s("/d/a.pdf"), Store::MoveStatus::skipped, kNow, {}, c.reason);
        const HistoryCounts counts = History::buildCounts(*m_context, kNow);
        EXPECT_EQ(counts.skippedCount, 1);
        EXPECT_EQ(counts.needsYou, c.needsYou ? 1 : 0);
        // Removed so that the next case again finds a single skipped record.
        m_context->remove(r);
    }
}

TEST_F(HistoryStore, WeekIsARollingWindowWithItsStartIncluded)
{
    // Exactly one week old still counts, one second more does not. With the newest record that
    // makes 2.
    record(s("/d/edge.pdf"), Store::MoveStatus::moved, kNow.addSecs(-History::kWeekSeconds));
    record(s("/d/old.pdf"), Store::MoveStatus::moved, kNow.addSecs(-History::kWeekSeconds - 1));
    // The undone record below is newer, at kNow, but a move already undone cannot be the latest to
    // undo.
    Store::MoveRecord* newest = record(s("/d/new.pdf"), Store::MoveStatus::moved, kNow.addSecs(-5));
    // Undone and left-in-place records count nowhere.
    record(s("/d/undone.pdf"), Store::MoveStatus::undone, kNow);
    record(s("/d/left.pdf"), Store::MoveStatus::leftInPlace, kNow);

    const HistoryCounts counts = History::buildCounts(*m_context, kNow);
    EXPECT_EQ(counts.sortedThisWeek, 2);
    EXPECT_EQ(counts.latestUndoable, newest);
    EXPECT_EQ(counts.skippedCount, 0);
}

TEST_F(HistoryStore, FolderWeekCountTakesNamesWithPercentAndUnderscoreLiterally)
{
    // Both % and _ are wildcards in SQL LIKE: 50%_off would also match 50abc_off, and SQLite's
    // LIKE ignores the case of ASCII letters by default.
    Store::WatchedFolder* sale = folder(s("/t/50%_off"));
    record(s("/t/50%_off/a.pdf"), Store::MoveStatus::moved, kNow);
    record(s("/t/50%_off/sub/b.pdf"), Store::MoveStatus::moved, kNow);
    // Each of these would pass a LIKE '50%_off/%' test or a case-blind one.
    record(s("/t/50abc_off/c.pdf"), Store::MoveStatus::moved, kNow);
    record(s("/t/50%Xoff/d.pdf"), Store::MoveStatus::moved, kNow);
    record(s("/t/50%_OFF/e.pdf"), Store::MoveStatus::moved, kNow);
    // Starts with the folder's path but has no slash after it: it is a file lying beside the
    // folder.
    record(s("/t/50%_off.pdf"), Store::MoveStatus::moved, kNow);

    // Without subfolders a.pdf counts alone; with them sub/b.pdf joins it and the count is 2.
    EXPECT_EQ(History::sortedThisWeek(*m_context, *sale, kNow).sorted, 1);
    sale->setIncludesSubfolders(true);
    EXPECT_EQ(History::sortedThisWeek(*m_context, *sale, kNow).sorted, 2);

    Store::Rule* docs = rule(s("Documents"), sale);
    EXPECT_EQ(History::ruleStats(*m_context, *docs).sorted, 2);
}

TEST_F(HistoryStore, RuleStatsFollowTheNameAndTheFolder)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::Rule* docs = rule(s("Documents"), downloads);
    record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-40));
    record(s("/home/u/Downloads/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-2));
    record(s("/home/u/Desktop/c.pdf"), Store::MoveStatus::moved, kNow);
    record(s("/home/u/Downloads/d.pdf"), Store::MoveStatus::undone, kNow);
    record(s("/home/u/Downloads/e.pdf"), Store::MoveStatus::moved, kNow, s("Pictures"));

    // Only a.pdf and b.pdf fit the rule's name, folder and moved status. Rule totals have no week
    // limit, so the move of 40 days ago counts; the date is that of the newer one.
    EXPECT_EQ(History::ruleStats(*m_context, *docs), (RuleStats { 2, kNow.addDays(-2) }));
    EXPECT_EQ(History::ruleKey(*docs), s("/home/u/Downloads|false|Documents"));

    // Without a folder the name counts in every folder.
    Store::Rule* loose = rule(s("Documents"), nullptr);
    // a.pdf, b.pdf and Desktop's c.pdf make 3; the undone record and the one of Pictures stay out.
    EXPECT_EQ(History::ruleStats(*m_context, *loose), (RuleStats { 3, kNow }));
    // Without a folder nothing stands before the bar, so this key cannot equal one that starts
    // with a path.
    EXPECT_EQ(History::ruleKey(*loose), s("|Documents"));

    // A renamed rule starts again from the records written under its new name.
    docs->setName(s("Papers"));
    EXPECT_EQ(History::ruleStats(*m_context, *docs), RuleStats {});
}

// A rule's first count runs on a worker, through a connection of its own:
// it finds what the store's own count finds, once saved.
TEST_F(HistoryStore, RuleCountedBesideTheStoreFindsWhatTheStoreFinds)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::WatchedFolder* nested = folder(s("/home/u/Desktop"));
    nested->setIncludesSubfolders(true);
    record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-40));
    record(s("/home/u/Downloads/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-2));
    record(s("/home/u/Downloads/sub/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-1));
    record(s("/home/u/Desktop/c.pdf"), Store::MoveStatus::moved, kNow.addDays(-3));
    record(s("/home/u/Desktop/old/c.pdf"), Store::MoveStatus::moved, kNow);
    record(s("/home/u/Downloads/d.pdf"), Store::MoveStatus::undone, kNow);
    record(s("/home/u/Downloads/e.pdf"), Store::MoveStatus::moved, kNow, s("Pictures"));
    // Downloads without subfolders leaves out sub/b.pdf, which gives 2. Desktop takes in
    // old/c.pdf, so its last use is kNow. Without a folder both are counted, with the three other
    // moves of that rule name, which makes 5.
    const struct {
        const char* name;
        Store::Rule* rule;
        RuleStats expected;
    } cases[] = {
        { "in its folder alone", rule(s("Documents"), downloads), { 2, kNow.addDays(-2) } },
        { "in its folder and below", rule(s("Documents"), nested), { 2, kNow } },
        { "without a folder", rule(s("Documents"), nullptr), { 5, kNow } },
        { "never used", rule(s("Archives"), downloads), {} },
    };
    // countRule reads the file through its own connection and cannot see what the context has not
    // yet saved.
    ASSERT_TRUE(m_context->save());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HistoryFigures::countRule(m_context->filePath(), HistoryFigures::ruleCount(*c.rule)), c.expected);
        EXPECT_EQ(History::ruleStats(*m_context, *c.rule), c.expected);
    }
    // A missing store gives no value, which is different from the empty stats of a rule never
    // used.
    EXPECT_EQ(HistoryFigures::countRule(m_dir.filePath(s("missing.store")), HistoryFigures::ruleCount(*cases[0].rule)),
        std::nullopt);
}

TEST_F(HistoryStore, RuleOfALinkedFolderCountsRecordsWrittenWithTheLinkResolved)
{
    const QString real = m_dir.makeFolder(s("real/Downloads"));
    const QString link = m_dir.filePath(s("Downloads"));
    // The folder is stored by its link, but a record may hold the real path. A rule's count has to
    // accept both spellings, so it finds 2.
    ASSERT_TRUE(QFile::link(real, link));
    Store::WatchedFolder* linked = folder(link);
    Store::Rule* docs = rule(s("Documents"), linked);
    record(link + s("/a.pdf"), Store::MoveStatus::moved, kNow);
    record(real + s("/b.pdf"), Store::MoveStatus::moved, kNow);

    EXPECT_EQ(History::ruleStats(*m_context, *docs).sorted, 2);
    // The week count goes by the stored path alone.
    EXPECT_EQ(History::sortedThisWeek(*m_context, *linked, kNow).sorted, 1);
}

TEST_F(HistoryStore, FolderWeekHoldsUntilItsOldestMoveLeavesIt)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    EXPECT_EQ(History::sortedThisWeek(*m_context, *downloads, kNow), FolderWeek {});
    record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-1));
    record(s("/home/u/Downloads/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-3));
    record(s("/home/u/Downloads/c.pdf"), Store::MoveStatus::moved, kNow.addDays(-9));
    // The move of 9 days ago is outside already. The older of the other two is 3 days old and
    // leaves after 4 more, so the figure holds until kNow plus 4 days.
    EXPECT_EQ(History::sortedThisWeek(*m_context, *downloads, kNow),
        (FolderWeek { 2, kNow.addDays(-3).addSecs(History::kWeekSeconds) }));
}

// Writes rows behind the store's back: no save tells of them, so any count
// made after this shows them.
void writeBehindTheStoresBack(const QString& storePath, const QString& values)
{
    {
        // The inner block ends the lives of db and insert before removeDatabase; otherwise Qt
        // warns about a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("behind"));
        db.setDatabaseName(storePath);
        ASSERT_TRUE(db.open());
        QSqlQuery insert(db);
        // The values are joined on as finished SQL, one bracketed row after another in the column
        // order named here; the date is in milliseconds since the epoch.
        ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO MoveRecord (id, fileName, sourcePath, ruleName, date, "
                                               "statusRaw, skipReasonRaw) VALUES ")
            + values));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("behind"));
}

// Figures follow what each save wrote and are never counted again.
TEST_F(HistoryStore, FiguresFollowWhatEachSaveWroteWithoutCountingAgain)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::WatchedFolder* desktop = folder(s("/home/u/Desktop"));
    desktop->setIncludesSubfolders(true);
    Store::Rule* docs = rule(s("Documents"), downloads);
    Store::Rule* pictures = rule(s("Pictures"), downloads);
    Store::Rule* deskDocs = rule(s("Documents"), desktop);
    Store::Rule* anywhere = rule(s("Documents"), nullptr);
    Store::MoveRecord* a = record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-1));
    ASSERT_TRUE(m_context->save());
    HistoryFigures figures;
    QObject::connect(m_context.get(), &Store::Context::saved,
        [&figures](const Store::SavedChanges& changes) { figures.follow(changes); });
    // Gives nine figures in this order: moves for docs, pictures, deskDocs and anywhere, the week
    // of Downloads and of Desktop, then the whole week, the skipped records and those that need
    // the user. The expected lists below read in the same order.
    auto all = [&] {
        const HistoryCounts& counts = figures.counts(*m_context, History::allCountFields, kNow);
        return QList<qint64> { figures.ruleStats(*m_context, *docs).sorted,
            figures.ruleStats(*m_context, *pictures).sorted, figures.ruleStats(*m_context, *deskDocs).sorted,
            figures.ruleStats(*m_context, *anywhere).sorted, figures.sortedThisWeek(*m_context, *downloads, kNow),
            figures.sortedThisWeek(*m_context, *desktop, kNow), counts.sortedThisWeek, counts.skippedCount,
            counts.needsYou };
    };
    // Unsaved, a record counts nowhere yet, though the store's counts see it.
    Store::MoveRecord* waiting = record(s("/home/u/Desktop/x/c.pdf"), Store::MoveStatus::skipped, kNow, {},
        Engine::SkipReason::stillWriting);
    EXPECT_EQ(all(), (QList<qint64> { 1, 0, 0, 1, 1, 0, 1, 0, 0 }));
    ASSERT_TRUE(m_context->save());
    // Saved, c.pdf raises the skipped count to 1. Still being written is not a reason that needs
    // the user, so the last figure stays 0.
    EXPECT_EQ(all(), (QList<qint64> { 1, 0, 0, 1, 1, 0, 1, 1, 0 }));

    writeBehindTheStoresBack(m_context->filePath(),
        s("(100000, 'z', '/home/u/Downloads/z.pdf', 'Documents', %1, 'moved', ''), "
          "(100001, 'y', '/home/u/Desktop/y', '', %1, 'skipped', 'noRule')")
            .arg(kNow.toMSecsSinceEpoch()));

    // The file in Desktop's subfolder is moved (its record changes): Desktop
    // includes subfolders, so its week and its rule count it.
    waiting->setStatus(Store::MoveStatus::moved);
    waiting->setSkipReason(std::nullopt);
    waiting->setRuleName(s("Documents"));
    ASSERT_TRUE(m_context->save());
    // One change moves c.pdf out of the skipped count and into four others: deskDocs, anywhere,
    // Desktop's week and the whole week. A fresh count would also show z.pdf and y, with docs at 2
    // and skipped at 1.
    EXPECT_EQ(all(), (QList<qint64> { 1, 0, 1, 2, 1, 1, 2, 0, 0 }));

    // Undone, a move counts no more; a file no rule caught needs the user.
    a->setStatus(Store::MoveStatus::undone);
    record(s("/home/u/Downloads/n.txt"), Store::MoveStatus::skipped, kNow, s(""), Engine::SkipReason::noRule);
    ASSERT_TRUE(m_context->save());
    // Undoing a.pdf lowers docs, anywhere, the week of Downloads and the whole week by one. n.txt
    // adds one to the skipped records and to those that need the user.
    EXPECT_EQ(all(), (QList<qint64> { 0, 0, 1, 1, 0, 1, 1, 1, 1 }));

    // Deleted, a move leaves its rule's and its folder's figures.
    m_context->remove(waiting);
    ASSERT_TRUE(m_context->save());
    EXPECT_EQ(all(), (QList<qint64> { 0, 0, 0, 0, 0, 0, 0, 1, 1 }));

    // Counted afresh, the rows written behind the store's back show.
    figures.forgetAll();
    // z.pdf now counts for docs, anywhere, Downloads and the whole week; y joins n.txt among the
    // skipped records, both for want of a rule, which makes 2 and 2.
    EXPECT_EQ(all(), (QList<qint64> { 1, 0, 0, 1, 1, 0, 1, 2, 2 }));
}

// A rule's last use follows its newest move, also when that one goes.
TEST_F(HistoryStore, RuleLastUseFollowsItsNewestMove)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    Store::Rule* docs = rule(s("Documents"), downloads);
    record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-3));
    Store::MoveRecord* newest = record(s("/home/u/Downloads/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-1));
    ASSERT_TRUE(m_context->save());
    HistoryFigures figures;
    QObject::connect(m_context.get(), &Store::Context::saved,
        [&figures](const Store::SavedChanges& changes) { figures.follow(changes); });
    EXPECT_EQ(figures.ruleStats(*m_context, *docs), (RuleStats { 2, kNow.addDays(-1) }));

    Store::MoveRecord* later = record(s("/home/u/Downloads/c.pdf"), Store::MoveStatus::moved, kNow);
    ASSERT_TRUE(m_context->save());
    EXPECT_EQ(figures.ruleStats(*m_context, *docs), (RuleStats { 3, kNow }));
    // The two newest moves go in a single save, one undone and one deleted. Remembering only the
    // move before the newest would not be enough to get back to the one of 3 days ago.
    later->setStatus(Store::MoveStatus::undone);
    m_context->remove(newest);
    ASSERT_TRUE(m_context->save());
    EXPECT_EQ(figures.ruleStats(*m_context, *docs), (RuleStats { 1, kNow.addDays(-3) }));
}

// When its oldest move leaves the week, a folder's week loses the moves that
// left, and only those: it is not counted again.
TEST_F(HistoryStore, FolderWeekLosesTheMovesThatLeftIt)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-6));
    record(s("/home/u/Downloads/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-5));
    record(s("/home/u/Downloads/c.pdf"), Store::MoveStatus::moved, kNow.addDays(-1));
    ASSERT_TRUE(m_context->save());
    HistoryFigures figures;
    // Counted here once; the row written next at kNow must not show in the figures below.
    EXPECT_EQ(figures.sortedThisWeek(*m_context, *downloads, kNow), 3);
    writeBehindTheStoresBack(m_context->filePath(),
        s("(100000, 'z', '/home/u/Downloads/z.pdf', 'Documents', %1, 'moved', '')").arg(kNow.toMSecsSinceEpoch()));
    // The oldest move is now exactly 7 days old and still in the window, so the count stays 3; one
    // second later it is out.
    EXPECT_EQ(figures.sortedThisWeek(*m_context, *downloads, kNow.addDays(1)), 3);
    EXPECT_EQ(figures.sortedThisWeek(*m_context, *downloads, kNow.addDays(1).addSecs(1)), 2);
    // At plus 3 days the moves are 9, 8 and 4 days old, so one is left.
    EXPECT_EQ(figures.sortedThisWeek(*m_context, *downloads, kNow.addDays(3)), 1);
    // The row behind the store's back would be exactly 7 days old here and would give 1 in a fresh
    // count, so 0 shows there was none.
    EXPECT_EQ(figures.sortedThisWeek(*m_context, *downloads, kNow.addDays(7)), 0);
}

// A sort after the week was counted is its newest move, not its oldest: the
// popover's "sorted this week" and the folder's week still fall as the older
// moves leave it, and the new one leaves in its turn.
TEST_F(HistoryStore, WeekKeepsFallingAfterANewSort)
{
    Store::WatchedFolder* downloads = folder(s("/home/u/Downloads"));
    record(s("/home/u/Downloads/a.pdf"), Store::MoveStatus::moved, kNow.addDays(-6));
    record(s("/home/u/Downloads/b.pdf"), Store::MoveStatus::moved, kNow.addDays(-2));
    ASSERT_TRUE(m_context->save());
    HistoryFigures figures;
    QObject::connect(m_context.get(), &Store::Context::saved,
        [&figures](const Store::SavedChanges& changes) { figures.follow(changes); });
    const auto weeks = [&](const QDateTime& at) {
        return QList<qint64> { figures.counts(*m_context, History::sortedThisWeekField, at).sortedThisWeek,
            figures.sortedThisWeek(*m_context, *downloads, at) };
    };
    EXPECT_EQ(weeks(kNow), (QList<qint64> { 2, 2 }));

    record(s("/home/u/Downloads/c.pdf"), Store::MoveStatus::moved, kNow);
    ASSERT_TRUE(m_context->save());
    EXPECT_EQ(weeks(kNow), (QList<qint64> { 3, 3 }));
    // The week moves on at a save.
    const auto later = [&](const QDateTime& at) {
        record(s("/home/u/Desktop/n.txt"), Store::MoveStatus::skipped, at, s(""), Engine::SkipReason::noRule);
        EXPECT_TRUE(m_context->save());
        return weeks(at);
    };
    // a.pdf, 6 days old at kNow, leaves after one more day; b.pdf follows after 5 days and the new
    // c.pdf after 7. The extra second is needed because a move exactly 7 days old still counts.
    EXPECT_EQ(later(kNow.addDays(1).addSecs(1)), (QList<qint64> { 2, 2 }));
    EXPECT_EQ(later(kNow.addDays(5).addSecs(1)), (QList<qint64> { 1, 1 }));
    EXPECT_EQ(later(kNow.addDays(7).addSecs(1)), (QList<qint64> { 0, 0 }));
}

TEST(HistoryPrune, CutoffsNeverReachIntoTheFuture)
{
    const qint64 day = 86'400;
    const struct {
        const char* name;
        qint64 days;
        std::optional<QDateTime> keep;
    } cases[] = {
        { "default", 365, kNow.addSecs(-365 * day) },
        { "week", 7, kNow.addSecs(-7 * day) },
        { "zero", 0, std::nullopt },
        { "negative", -5, std::nullopt },
        { "absurd", std::numeric_limits<qint64>::max(), std::nullopt },
        { "absurdNegative", std::numeric_limits<qint64>::min(), std::nullopt },
    };
    // The cutoff for skipped records is 30 days in each case, whatever number of days is given. No
    // value for keep means other records are not pruned by age; zero, negative numbers and a
    // number too large to turn into seconds end there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const History::PruneCutoffs cutoffs = History::pruneCutoffs(c.days, kNow);
        EXPECT_EQ(cutoffs.skipped, kNow.addSecs(-30 * day));
        EXPECT_EQ(cutoffs.keep, c.keep);
    }
}

TEST_F(HistoryStore, PrunePredicateSelectsStrictlyOlderRecords)
{
    const qint64 day = 86'400;
    const History::PruneCutoffs week = History::pruneCutoffs(7, kNow);
    record(s("/d/moved10"), Store::MoveStatus::moved, kNow.addSecs(-10 * day));
    record(s("/d/skipped10"), Store::MoveStatus::skipped, kNow.addSecs(-10 * day));
    record(s("/d/skipped31"), Store::MoveStatus::skipped, kNow.addSecs(-31 * day));
    record(s("/d/movedAtCutoff"), Store::MoveStatus::moved, *week.keep);
    record(s("/d/skippedAtCutoff"), Store::MoveStatus::skipped, week.skipped);
    record(s("/d/left10"), Store::MoveStatus::leftInPlace, kNow.addSecs(-10 * day));

    auto names = [&](const History::PruneCutoffs& cutoffs) {
        QStringList list;
        for (const Store::MoveRecord* r : m_context->fetch<Store::MoveRecord>({ History::prunePredicate(cutoffs) }))
            list << r->fileName();
        list.sort();
        return list;
    };
    // With 7 days, moved10 and left10 are past the cutoff. skipped10 stays, since skipped records
    // go by their own 30 days, and the two records lying exactly on a cutoff stay too.
    EXPECT_EQ(names(week), (QStringList { s("left10"), s("moved10"), s("skipped31") }));
    // Without a keep cutoff the 30 days for skipped records still apply.
    EXPECT_EQ(names(History::pruneCutoffs(0, kNow)), QStringList { s("skipped31") });
    EXPECT_EQ(names(History::pruneCutoffs(std::numeric_limits<qint64>::max(), kNow)), QStringList { s("skipped31") });
}

TEST_F(HistoryStore, DestinationExistsOnlyForAMovedRecordWhoseFileIsThere)
{
    const QString placed = m_dir.write(s("Documents/a.pdf"));
    const struct {
        const char* status;
        bool fileThere;
        bool exists;
    } cases[] = {
        { "moved", true, true },
        { "moved", false, false },
        { "undone", true, false },
        { "failed", true, false },
        { "skipped", true, false },
        { "leftInPlace", true, false },
        { "somethingNew", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.fileThere ? " there" : " gone"));
        // Built without the store. The status is set from raw text below, so an unknown one like
        // somethingNew can be tried; it is treated like moved, and the answer then depends on the
        // file being there.
        Store::MoveRecord r(s("a.pdf"), s("/d/a.pdf"), c.fileThere ? placed : placed + s(".gone"), {});
        r.setStatusRaw(s(c.status));
        EXPECT_EQ(History::destinationExists(r), c.exists);
    }
}

} // namespace
