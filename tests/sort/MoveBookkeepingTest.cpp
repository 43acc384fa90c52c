// The bookkeeping of finished moves on its own: rows become records (an open
// record of the file reused), watched folders are found by path through the
// map kept current with the folders, and a journal goes only after the
// commit that follows the last of its sets.

#include "tests/sort/RecordFixture.h"

#include "app/sort/MoveBookkeeping.h"
#include "app/store/Reader.h"
#include "engine/MoveJournal.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

using namespace SortTest;
using Sort::MoveBookkeeping;
using Sort::RecordRow;

namespace {

struct BookkeepingFixture : EngineFixture {
    // A locked store fails a commit at once instead of after seconds.
    bool reopened = [this] {
        const QString path = store->filePath();
        store.reset();
        store = std::move(Store::Context::open(path, Store::Context::Options { 10 }).value());
        return true;
    }();
    QString journals = dir.filePath(QStringLiteral("data/Lumkett.store-pending"));
    int beforeSaves = 0;
    MoveBookkeeping books { *store, clock, journals, [this] { ++beforeSaves; } };

    RecordRow row(const QString& name, bool reusesOpen = true)
    {
        RecordRow r;
        r.fileName = name;
        r.sourcePath = QStringLiteral("/home/u/Downloads/") + name;
        r.destinationPath = QStringLiteral("/home/u/Documents/") + name;
        r.ruleName = QStringLiteral("Documents");
        r.tagsAdded = QStringLiteral("work");
        r.movedFileID = 42;
        r.reusesOpen = reusesOpen;
        return r;
    }

    QString writeJournal()
    {
        const Engine::MoveJournal journal = Engine::MoveJournal::make();
        EXPECT_TRUE(journal.write(journals).ok());
        return journal.id;
    }
};

} // namespace

TEST(MoveBookkeeping, RowsBecomeRecordsAndAFilesOpenRecordIsReused)
{
    BookkeepingFixture fx;
    auto* waiting = new Store::MoveRecord(QStringLiteral("a.pdf"), QStringLiteral("/home/u/Downloads/a.pdf"),
                                          QString(), QString());
    waiting->setStatus(Store::MoveStatus::skipped);
    waiting->setSkipReason(Engine::SkipReason::moveFailed);
    waiting->setNote(QStringLiteral("Put back after Tidewren was stopped. a.pdf was taken."));
    waiting->setSeenSize(12);
    fx.store->insert(waiting);
    // A follower never takes over a record, even one with its source.
    auto* otherOpen = new Store::MoveRecord(QStringLiteral("c.pdf"), QStringLiteral("/home/u/Downloads/c.pdf"),
                                            QString(), QString());
    otherOpen->setStatus(Store::MoveStatus::leftInPlace);
    fx.store->insert(otherOpen);
    ASSERT_TRUE(fx.store->save());

    RecordRow renamed = fx.row(QStringLiteral("b.pdf"));
    renamed.note = QStringLiteral("Renamed to b 2.pdf, b.pdf already existed");
    const QDateTime now = fx.clock.now().addSecs(60);
    const auto recorded = fx.books.record(
        { fx.row(QStringLiteral("a.pdf")), renamed, fx.row(QStringLiteral("c.pdf"), false) }, now);

    ASSERT_EQ(recorded.records.size(), 3);
    EXPECT_EQ(recorded.records.at(0), waiting);
    EXPECT_EQ(recorded.reusedSources, QStringList { QStringLiteral("/home/u/Downloads/a.pdf") });
    EXPECT_EQ(statusOf(waiting), QStringLiteral("moved/"));
    EXPECT_EQ(waiting->seenSize(), 0);
    EXPECT_EQ(waiting->note(), QStringLiteral("Put back after Tidewren was stopped. a.pdf was taken."))
        << "what recovery noted stays";
    EXPECT_NE(recorded.records.at(2), otherOpen);
    for (Store::MoveRecord* record : recorded.records) {
        EXPECT_EQ(record->date(), now);
        EXPECT_EQ(record->ruleName(), QStringLiteral("Documents"));
        EXPECT_EQ(record->tagsAdded(), QStringLiteral("work"));
        EXPECT_EQ(record->movedFileID(), 42);
        EXPECT_EQ(record->destinationPath(), QStringLiteral("/home/u/Documents/") + record->fileName());
    }
    EXPECT_EQ(recorded.records.at(1)->note(), renamed.note);

    ASSERT_TRUE(fx.store->save());
    EXPECT_EQ(fx.store->count<Store::MoveRecord>(), 4);
    EXPECT_EQ(fx.store->count<Store::MoveRecord>(Store::statusIs(Store::MoveStatus::moved)), 3);

    // Records other jobs write after that count at the next batch: a scan's
    // new skipped record is reused, one that left the open ones is not.
    auto* scanned = new Store::MoveRecord(QStringLiteral("d.pdf"), QStringLiteral("/home/u/Downloads/d.pdf"),
                                          QString(), QString());
    scanned->setStatus(Store::MoveStatus::skipped);
    fx.store->insert(scanned);
    otherOpen->setStatus(Store::MoveStatus::undone);
    const auto later = fx.books.record({ fx.row(QStringLiteral("d.pdf")), fx.row(QStringLiteral("c.pdf")) }, now);
    ASSERT_EQ(later.records.size(), 2);
    EXPECT_EQ(later.records.at(0), scanned);
    EXPECT_NE(later.records.at(1), otherOpen);
    EXPECT_EQ(later.reusedSources, QStringList { QStringLiteral("/home/u/Downloads/d.pdf") });
    EXPECT_EQ(statusOf(otherOpen), QStringLiteral("undone/"));
}

TEST(MoveBookkeeping, FindsTheDeepestWatchedFolderAndFollowsTheFolders)
{
    BookkeepingFixture fx;
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    Store::WatchedFolder* inner = fx.addFolder(QStringLiteral("Downloads/Inner"));
    const QString link = fx.dir.filePath(QStringLiteral("Link"));
    ASSERT_TRUE(QFile::link(downloads->path(), link));

    EXPECT_EQ(fx.books.folderHolding(downloads->path() + QStringLiteral("/a.pdf")), downloads);
    EXPECT_EQ(fx.books.folderHolding(inner->path() + QStringLiteral("/deeper/a.pdf")), inner);
    EXPECT_EQ(fx.books.folderHolding(fx.dir.filePath(QStringLiteral("Elsewhere/a.pdf"))), nullptr);
    // A path through a link, with its real path resolved by the caller.
    EXPECT_EQ(fx.books.folderHolding(link + QStringLiteral("/a.pdf"), downloads->path() + QStringLiteral("/a.pdf")),
              downloads);

    // Folders added, moved and removed are found as they are now.
    EXPECT_EQ(fx.books.folders(), (QList<Store::WatchedFolder*> { downloads, inner }));
    Store::WatchedFolder* elsewhere = fx.addFolder(QStringLiteral("Elsewhere"));
    EXPECT_EQ(fx.books.folders(), (QList<Store::WatchedFolder*> { downloads, inner, elsewhere }));
    EXPECT_EQ(fx.books.folderHolding(fx.dir.filePath(QStringLiteral("Elsewhere/a.pdf"))), elsewhere);
    elsewhere->setPath(fx.dir.makeFolder(QStringLiteral("Moved")));
    EXPECT_EQ(fx.books.folderHolding(fx.dir.filePath(QStringLiteral("Elsewhere/a.pdf"))), nullptr);
    EXPECT_EQ(fx.books.folderHolding(fx.dir.filePath(QStringLiteral("Moved/a.pdf"))), elsewhere);
    fx.store->remove(inner);
    EXPECT_EQ(fx.books.folders(), (QList<Store::WatchedFolder*> { downloads, elsewhere }));
    EXPECT_EQ(fx.books.folderHolding(fx.dir.filePath(QStringLiteral("Downloads/Inner/a.pdf"))), downloads);
}

// A batch journal covers several sets: it outlives commits until the last of
// them is taken, and goes only with a commit after that.
TEST(MoveBookkeeping, ASharedJournalGoesWithTheCommitAfterItsLastSet)
{
    BookkeepingFixture fx;
    const QString batch = fx.writeJournal();
    const QString single = fx.writeJournal();
    fx.books.shareJournal(batch, 3);
    fx.books.takeJournal(batch);
    fx.books.takeJournal(single);
    fx.books.takeJournal(batch);
    const auto removed = [&fx] { waitForRemovals(fx.books); };
    EXPECT_TRUE(fx.books.commit());
    removed();
    EXPECT_EQ(namesIn(fx.journals), QStringList { batch + QStringLiteral(".json") });
    EXPECT_EQ(fx.books.uncommittedJournals(), 1);
    EXPECT_EQ(fx.beforeSaves, 1);

    fx.books.takeJournal(batch);
    EXPECT_FALSE(fx.books.isShared(batch));
    EXPECT_EQ(namesIn(fx.journals).size(), 1) << "not before the commit";
    EXPECT_TRUE(fx.books.commit());
    removed();
    EXPECT_TRUE(namesIn(fx.journals).isEmpty());
    EXPECT_EQ(fx.books.uncommittedJournals(), 0);
}

TEST(MoveBookkeeping, GroupsCommitWhenFullAndAFailedCommitKeepsTheJournals)
{
    BookkeepingFixture fx;
    const QString id = fx.writeJournal();
    const QString connection = QUuid::createUuid().toString();
    {
        // Another program holds the store's write lock.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        other.setDatabaseName(fx.store->filePath());
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QSignalSpy problem(&fx.books, &MoveBookkeeping::saveProblemChanged);

        fx.books.takeJournal(id);
        fx.books.record({ fx.row(QStringLiteral("a.pdf")) }, fx.clock.now());
        fx.books.finished(MoveBookkeeping::kGroupSets - 1);
        EXPECT_EQ(problem.count(), 0) << "the group is not full yet";
        fx.books.finished(1);
        // The full group commits on the store's writer thread, which tells
        // of the failure from the event loop.
        EXPECT_TRUE(TestSupport::settle([&fx] { return fx.books.saveProblem().has_value(); }));
        EXPECT_EQ(problem.count(), 1);
        EXPECT_EQ(namesIn(fx.journals).size(), 1);
        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    }
    QSqlDatabase::removeDatabase(connection);
    fx.clock.advance(MoveBookkeeping::kSaveRetry);
    EXPECT_FALSE(fx.books.saveProblem().has_value());
    waitForRemovals(fx.books);
    EXPECT_FALSE(fx.store->hasChanges());
    EXPECT_EQ(fx.store->count<Store::MoveRecord>(), 1);
    EXPECT_TRUE(namesIn(fx.journals).isEmpty());
}

// A full group commits, and the next group starts afresh: the sets after it
// wait for their own group (one commit, one flush, for many sets), which
// its span ends when no more come.
TEST(MoveBookkeeping, AGroupStartsAfreshAfterEachCommit)
{
    BookkeepingFixture fx;
    const QString storePath = fx.store->filePath();
    const auto committed = [&storePath] {
        return Store::Reader::count(storePath, Store::Model::moveRecord, Store::statusIs(Store::MoveStatus::moved))
            .value_or(-1);
    };
    const QString first = fx.writeJournal();
    fx.books.record({ fx.row(QStringLiteral("full.pdf")) }, fx.clock.now());
    fx.books.takeJournal(first);
    fx.books.finished(MoveBookkeeping::kGroupSets);
    ASSERT_TRUE(TestSupport::settle([&] { return committed() == 1; }));
    waitForRemovals(fx.books);
    EXPECT_EQ(fx.beforeSaves, 1);
    EXPECT_TRUE(namesIn(fx.journals).isEmpty());

    const QString next = fx.writeJournal();
    for (int i = 0; i < 3; ++i) {
        fx.books.record({ fx.row(QStringLiteral("next %1.pdf").arg(i)) }, fx.clock.now());
        fx.books.finished(1);
    }
    fx.books.takeJournal(next);
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.beforeSaves, 1) << "each set committed on its own";
    EXPECT_EQ(committed(), 1);

    fx.clock.advance(MoveBookkeeping::kGroupSpan);
    EXPECT_EQ(fx.beforeSaves, 2);
    EXPECT_TRUE(TestSupport::settle([&] { return committed() == 4; })) << committed();
    waitForRemovals(fx.books);
    EXPECT_TRUE(namesIn(fx.journals).isEmpty());
}

// A folder watched through a link is found by the real path of what the
// link leads to now: after a mount or a move the engine reads the links
// again, so a file sorted into the folder by its real path counts as handled
// there, and the folder's next scan leaves it alone.
TEST(MoveBookkeeping, AFolderBehindALinkIsFoundWhereTheLinkLeadsNow)
{
    EngineFixture fx;
    const QString before = fx.dir.makeFolder(QStringLiteral("Disk1/Inbox"));
    const QString after = fx.dir.makeFolder(QStringLiteral("Disk2/Inbox"));
    const QString link = fx.dir.filePath(QStringLiteral("Inbox"));
    ASSERT_TRUE(QFile::link(before, link));
    Store::WatchedFolder* inbox = fx.addFolder(QStringLiteral("Inbox"), false);
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    downloads->setPaused(true);
    fx.addRule(downloads, QStringLiteral("Inbox"), QStringLiteral("pdf"), after);
    Sort::SortEngine& engine = fx.makeEngine();
    ASSERT_EQ(engine.watchedFolder(before + QStringLiteral("/a.pdf")), inbox);

    // The link now leads elsewhere, as a volume mounted over its target would.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(after, link));
    engine.refreshFolders();
    writeAt(downloads->path() + QStringLiteral("/a.pdf"), contentsFor(QStringLiteral("a"), 64));
    EXPECT_EQ(QCoro::waitFor(sortAll(engine, downloads)), 1);
    const QString placed = after + QStringLiteral("/a.pdf");
    ASSERT_TRUE(existsAt(placed));
    EXPECT_TRUE(engine.handledSet(*inbox).contains(Engine::Sorter::fileNumber(placed).value_or(0)));

    fx.scan(inbox);
    ASSERT_EQ(fx.records().size(), 1);
    EXPECT_EQ(statusOf(fx.records().first()), QStringLiteral("moved/"));
    EXPECT_EQ(engine.watchedFolder(before + QStringLiteral("/b.pdf")), nullptr);
}
