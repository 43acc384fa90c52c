/*
 * Checks moving one skipped file on request. Each test stores a skipped record, hands it with a
 * target folder to sortSkippedNow, waits for the coroutine, then compares that same record object
 * with what is on disk. The outcome has to land in the existing record, whether the move succeeds
 * or fails. Where the journal folder is expected to be empty, waitForRemovals runs first, so that
 * a removal still under way is not taken for a leftover.
 */
#include "tests/sort/RecordFixture.h"

#include <QCoroTask>

using namespace SortTest;

namespace {

// Stores and saves a record for a file no scan has seen, so a test can start directly from the
// skipped state. The reason is noRule even when a rule name is passed. The tests never delete the
// record they get back; it has been handed to the store.
Store::MoveRecord* skipped(Store::Context& store, const QString& path, const QString& rule = QString())
{
    auto* record = new Store::MoveRecord(Engine::Text::lastComponent(path), path, QString(), rule);
    record->setStatus(Store::MoveStatus::skipped);
    record->setSkipReason(Engine::SkipReason::noRule);
    store.insert(record);
    store.save();
    return record;
}

} // namespace

TEST(MoveOnceTest, PhotoSetMovesTogetherIntoTheChosenFolder)
{
    // Each pass builds its own fixture, so files, records and counters start afresh. With sets on,
    // all three IMG_7 files move; with sets off, only the raw file named by the record does.
    for (const bool sets : { true, false }) {
        EngineFixture fx;
        fx.settings->setBool(QStringLiteral("photo.sets"), sets);
        fx.addFolder(QStringLiteral("Downloads"));
        Store::WatchedFolder* pictures = fx.addFolder(QStringLiteral("Pictures"));
        Sort::SortEngine& engine = fx.makeEngine();
        const QString raw = fx.dir.write(QStringLiteral("Downloads/IMG_7.ARW"), "raw");
        fx.dir.write(QStringLiteral("Downloads/IMG_7.JPG"), "jpg");
        fx.dir.write(QStringLiteral("Downloads/IMG_7.xmp"), "xmp");
        // Only the raw file has a record beforehand. With sets on, the move itself must add the
        // other two, taking the count from one to three.
        Store::MoveRecord* record = skipped(*fx.store, raw);

        // Nothing here creates Trips, so the move has to make the folder.
        const QString target = fx.dir.filePath(QStringLiteral("Pictures/Trips"));
        EXPECT_TRUE(QCoro::waitFor(engine.sortSkippedNow(record, target)));

        const QStringList expected = sets
            ? QStringList { QStringLiteral("IMG_7.ARW"), QStringLiteral("IMG_7.JPG"), QStringLiteral("IMG_7.xmp") }
            : QStringList { QStringLiteral("IMG_7.ARW") };
        EXPECT_EQ(namesIn(target), expected);
        const QList<Store::MoveRecord*> records = fx.records();
        ASSERT_EQ(records.size(), expected.size());
        EXPECT_EQ(record->status(), Store::MoveStatus::moved);
        EXPECT_EQ(record->ruleName(), QStringLiteral("Moved once"));
        EXPECT_FALSE(record->skipReason().has_value());
        EXPECT_EQ(record->note(), QString());
        EXPECT_NE(record->movedFileID(), 0);
        // A set ID is present exactly when sets are on; a file moved alone keeps it empty.
        EXPECT_EQ(record->setID().isEmpty(), !sets);
        for (const Store::MoveRecord* r : records) {
            EXPECT_EQ(r->status(), Store::MoveStatus::moved);
            EXPECT_EQ(r->setID(), record->setID());
            // The target lies inside the watched Pictures folder, so the arrivals must be marked
            // handled there, or a scan of it could take them for new files. Marks are kept by file
            // number, read here at the destination.
            EXPECT_TRUE(engine.handledSet(*pictures).contains(*Engine::Sorter::fileNumber(r->destinationPath())));
        }
        EXPECT_EQ(engine.sortedFiles(), expected.size());
        waitForRemovals(engine.bookkeeping());
        EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
        // One request counts once, whether it moved three files or one.
        EXPECT_EQ(engine.unsortedGeneration(), 1);
    }
}

TEST(MoveOnceTest, TakenNameGetsANumberAndANote)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    Store::MoveRecord* record = skipped(*fx.store, fx.dir.write(QStringLiteral("Downloads/bill.pdf"), "new"));
    // The differing contents show which file ended up under which name: the one already there
    // keeps bill.pdf, and the newcomer takes the number 2.
    fx.dir.write(QStringLiteral("Bills/bill.pdf"), "old");
    EXPECT_TRUE(QCoro::waitFor(engine.sortSkippedNow(record, fx.dir.filePath(QStringLiteral("Bills")))));
    EXPECT_EQ(record->note(), QStringLiteral("Renamed to bill 2.pdf"));
    EXPECT_EQ(TestSupport::readAll(fx.dir.filePath(QStringLiteral("Bills/bill 2.pdf"))), QByteArray("new"));
    EXPECT_EQ(TestSupport::readAll(fx.dir.filePath(QStringLiteral("Bills/bill.pdf"))), QByteArray("old"));
}

TEST(MoveOnceTest, FileGoneSinceItWasSkipped)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString path = fx.dir.write(QStringLiteral("Downloads/gone.pdf"));
    // The rule name is given so that the test can tell a failed move leaves it alone, where a
    // successful one replaces it with "Moved once".
    Store::MoveRecord* record = skipped(*fx.store, path, QStringLiteral("Docs"));
    QFile::remove(path);
    const QString target = fx.dir.makeFolder(QStringLiteral("Docs"));
    EXPECT_FALSE(QCoro::waitFor(engine.sortSkippedNow(record, target)));
    EXPECT_EQ(fx.records(), QList<Store::MoveRecord*> { record });
    EXPECT_EQ(record->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(record->skipReason(), Engine::SkipReason::moveFailed);
    // The intended destination is recorded although nothing arrived there.
    EXPECT_EQ(record->destinationPath(), target + QStringLiteral("/gone.pdf"));
    EXPECT_EQ(record->ruleName(), QStringLiteral("Docs"));
    EXPECT_EQ(record->note(), QStringLiteral("Tidewren can't find gone.pdf. It was moved or renamed after sorting."));
    waitForRemovals(engine.bookkeeping());
    EXPECT_TRUE(namesIn(engine.journalFolder()).isEmpty());
}

TEST(MoveOnceTest, MovesRunOneAfterAnotherInLinkOrder)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    Store::MoveRecord* first = skipped(*fx.store, fx.dir.write(QStringLiteral("Downloads/x.pdf"), "first"));
    // Both files share a name, so the numbering reveals the order: whichever moves first gets
    // x.pdf, the other x 2.pdf.
    Store::MoveRecord* second = skipped(*fx.store, fx.dir.write(QStringLiteral("Inbox/x.pdf"), "second"));
    const QString target = fx.dir.filePath(QStringLiteral("Docs"));
    auto a = engine.sortSkippedNow(first, target);
    auto b = engine.sortSkippedNow(second, target);
    // The second task is waited for first on purpose: the order must come from the calls to
    // sortSkippedNow, not from who is awaited. A QCoro task can't be copied, hence std::move.
    EXPECT_TRUE(QCoro::waitFor(std::move(b)));
    EXPECT_TRUE(QCoro::waitFor(std::move(a)));
    EXPECT_EQ(TestSupport::readAll(target + QStringLiteral("/x.pdf")), QByteArray("first"));
    EXPECT_EQ(TestSupport::readAll(target + QStringLiteral("/x 2.pdf")), QByteArray("second"));
}

// A journal that cannot be written moves nothing; the record says so, and
// promises no try that nothing makes: "Move once…" is tried again only when
// the user asks.
TEST(MoveOnceTest, AJournalThatCannotBeWrittenMovesNothingAndPromisesNoRetry)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString path = fx.dir.write(QStringLiteral("Downloads/bill.pdf"), "bill");
    Store::MoveRecord* record = skipped(*fx.store, path);
    // Where the journal folder belongs, a file: nothing can be written there.
    QDir(engine.journalFolder()).removeRecursively();
    writeAt(engine.journalFolder(), "in the way");
    const QString target = fx.dir.makeFolder(QStringLiteral("Bills"));
    EXPECT_FALSE(QCoro::waitFor(engine.sortSkippedNow(record, target)));
    EXPECT_EQ(TestSupport::readAll(path), QByteArray("bill"));
    EXPECT_TRUE(namesIn(target).isEmpty());
    EXPECT_EQ(record->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(record->skipReason(), Engine::SkipReason::moveFailed);
    EXPECT_TRUE(record->note().startsWith(QStringLiteral("Not moved: Tidewren notes each move in ")))
        << record->note().toStdString();
    EXPECT_TRUE(record->note().endsWith(QStringLiteral(" The file stays where it is."))) << record->note().toStdString();
    // The failure must already be saved, not just set on the record in memory.
    EXPECT_FALSE(fx.store->hasChanges());
}
