#include "tests/sort/RecordFixture.h"
#include "tests/support/LockedStore.h"
#include "tests/support/StoreReadBack.h"

using namespace SortTest;

namespace {

Engine::Sorter::FileEntry entryFor(const QString& path)
{
    return Engine::Sorter::FileEntry { Engine::Text::lastComponent(path), path,
                                       Engine::Sorter::fileNumber(path).value_or(0),
                                       QFileInfo(path).size() };
}

} // namespace

TEST(LeaveTest, LeavingFilesAndTakingItBack)
{
    EngineFixture fx;
    fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString a = fx.dir.write(QStringLiteral("Downloads/a.txt"), "aaa");
    const QString b = fx.dir.write(QStringLiteral("Downloads/b.txt"), "bbbb");
    const QString c = fx.dir.write(QStringLiteral("Downloads/c.txt"), "cc");
    auto* open = new Store::MoveRecord(QStringLiteral("b.txt"), b, QStringLiteral("/x/b.txt"), QStringLiteral("Docs"));
    open->setStatus(Store::MoveStatus::skipped);
    open->setSkipReason(Engine::SkipReason::moveFailed);
    open->setNote(QStringLiteral("It failed."));
    fx.store->insert(open);
    fx.store->save();

    const auto left = engine.leaveInPlace(QList { entryFor(a), entryFor(b), entryFor(c) });
    ASSERT_EQ(left.size(), 3);
    EXPECT_TRUE(left[0].created);
    EXPECT_FALSE(left[1].created);
    EXPECT_EQ(left[1].record, open);
    EXPECT_TRUE(left[2].created);
    for (const auto& entry : left) {
        EXPECT_EQ(entry.record->status(), Store::MoveStatus::leftInPlace);
        EXPECT_EQ(entry.record->skipReason(), Engine::SkipReason::noRule);
        EXPECT_EQ(entry.record->destinationPath(), QString());
        EXPECT_EQ(entry.record->ruleName(), QString());
        EXPECT_EQ(entry.record->note(), QString());
    }
    EXPECT_EQ(engine.leftSizes(), (QHash<QString, qint64> { { a, 3 }, { b, 4 }, { c, 2 } }));
    EXPECT_EQ(engine.unsortedGeneration(), 1);
    EXPECT_FALSE(fx.store->hasChanges());

    engine.undoLeaveInPlace(left);
    EXPECT_EQ(fx.records(), QList<Store::MoveRecord*> { open });
    EXPECT_EQ(open->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(open->skipReason(), Engine::SkipReason::noRule);
    EXPECT_TRUE(engine.leftSizes().isEmpty());
    EXPECT_EQ(engine.unsortedGeneration(), 2);
}

TEST(LeaveTest, LeavingARecordAgainRefreshesItsSize)
{
    EngineFixture fx;
    Sort::SortEngine& engine = fx.makeEngine();
    const QString path = fx.dir.write(QStringLiteral("Downloads/log.txt"), "12345");
    auto* record = movedRecord(*fx.store, QStringLiteral("log.txt"), path, QString());
    record->setStatus(Store::MoveStatus::skipped);
    engine.leaveInPlace(record);
    EXPECT_EQ(record->seenSize(), 5);
    fx.dir.write(QStringLiteral("Downloads/log.txt"), "1234567890");
    engine.leaveInPlace(record);
    EXPECT_EQ(record->seenSize(), 10);
    EXPECT_EQ(engine.leftSizes().value(path), 10);
    EXPECT_EQ(record->ruleName(), QStringLiteral("Pictures")); // other fields kept
}

TEST(LeaveTest, SortAgainTakesTheFileOutOfItsFolderHandledSet)
{
    EngineFixture fx;
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString path = fx.dir.write(QStringLiteral("Downloads/deep/report.pdf"), "r");
    const auto left = engine.leaveInPlace(entryFor(path));
    const quint64 number = *Engine::Sorter::fileNumber(path);
    engine.handled().markHandled({ number }, *downloads);
    fx.clock.advance(std::chrono::minutes(5));

    EXPECT_TRUE(engine.sortAgain(left.record));
    EXPECT_EQ(left.record->status(), Store::MoveStatus::skipped);
    EXPECT_EQ(left.record->date(), fx.clock.now());
    EXPECT_FALSE(engine.leftSizes().contains(path));
    EXPECT_FALSE(engine.handledSet(*downloads).contains(number));
    EXPECT_FALSE(fx.store->hasChanges());

    QFile::remove(path);
    EXPECT_FALSE(engine.sortAgain(left.record));
    EXPECT_EQ(engine.undoProblems().value(left.record->id()),
              QStringLiteral("Tidewren can’t find report.pdf. It was moved or renamed."));
}

namespace {

Store::MoveRecord* leftRecord(Store::Context& store, const QString& path, qint64 size)
{
    auto* record = new Store::MoveRecord(Engine::Text::lastComponent(path), path, QString(), QString());
    record->setStatus(Store::MoveStatus::leftInPlace);
    record->setSkipReason(Engine::SkipReason::noRule);
    record->setSeenSize(size);
    store.insert(record);
    return record;
}

} // namespace

// The sizes of the files left in place come from the store file on a worker,
// as path and size alone: a History of thousands of them costs the GUI thread
// no records.
TEST(LeaveTest, SizesLeftInPlaceAreReadOnAWorkerWithoutTheirRecords)
{
    EngineFixture fx;
    const QString storePath = fx.store->filePath();
    QList<Store::PersistentID> ids;
    for (const auto& [path, size] : QList<std::pair<QString, qint64>> {
             { QStringLiteral("/d/a.txt"), 10 }, { QStringLiteral("/d/a.txt"), 20 }, { QStringLiteral("/d/b.txt"), 5 } })
        ids.append(leftRecord(*fx.store, path, size)->id());
    auto* waiting = new Store::MoveRecord(QStringLiteral("c.txt"), QStringLiteral("/d/c.txt"), QString(), QString());
    waiting->setStatus(Store::MoveStatus::skipped);
    waiting->setSeenSize(9);
    fx.store->insert(waiting);
    ASSERT_TRUE(fx.store->save());
    // As at the next start: a store that has made no record yet.
    fx.store.reset();
    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened);
    fx.store = std::move(reopened.value());

    Sort::SortEngine& engine = fx.makeEngine();
    engine.reloadLeftInPlace();
    // A worker may be done before the call returns: only the records left
    // unread tell that the sizes came from the file.
    ASSERT_TRUE(fx.settle([&] { return !engine.leftSizesLoading(); }));
    // The later record of a path wins.
    EXPECT_EQ(engine.leftSizes(), (QHash<QString, qint64> { { QStringLiteral("/d/a.txt"), 20 },
                                                            { QStringLiteral("/d/b.txt"), 5 } }));
    for (const Store::PersistentID& id : std::as_const(ids))
        EXPECT_EQ(fx.store->registered<Store::MoveRecord>(id), nullptr);
}

// Files left, or left again, while the worker still reads keep what they
// were left with once its answer is in; a record not yet committed is read
// from the records at once, as the store file does not have it.
TEST(LeaveTest, SizesLeftWhileTheWorkerReadsHoldAfterIt)
{
    EngineFixture fx;
    const QString a = fx.dir.write(QStringLiteral("Downloads/a.txt"), "aaa");
    const QString b = fx.dir.write(QStringLiteral("Downloads/b.txt"), "bbbb");
    const QString c = fx.dir.write(QStringLiteral("Downloads/c.txt"), "cc");
    Store::MoveRecord* recordA = leftRecord(*fx.store, a, 3);
    leftRecord(*fx.store, b, 4);
    ASSERT_TRUE(fx.store->save());
    Sort::SortEngine& engine = fx.makeEngine();

    engine.reloadLeftInPlace();
    fx.dir.write(QStringLiteral("Downloads/a.txt"), "aaaaaaaaa");
    engine.leaveInPlace(recordA);
    engine.leaveInPlace(entryFor(c));
    ASSERT_TRUE(fx.settle([&] { return !engine.leftSizesLoading(); }));
    const QHash<QString, qint64> expected { { a, 9 }, { b, 4 }, { c, 2 } };
    EXPECT_EQ(engine.leftSizes(), expected);

    const QString d = fx.dir.write(QStringLiteral("Downloads/d.txt"), "ddddd");
    leftRecord(*fx.store, d, 5);
    ASSERT_TRUE(fx.store->hasChanges());
    engine.reloadLeftInPlace();
    EXPECT_FALSE(engine.leftSizesLoading());
    EXPECT_EQ(engine.leftSizes(), (QHash<QString, qint64> { { a, 9 }, { b, 4 }, { c, 2 }, { d, 5 } }));
}

namespace {

// Every field leaving writes, of each record the store holds.
QStringList recordFacts(EngineFixture& fx)
{
    QStringList facts;
    for (const Store::MoveRecord* record : fx.records())
        facts << QStringList { record->fileName(), record->statusRaw(), record->skipReasonRaw(),
                               record->destinationPath(), record->ruleName(), record->note(),
                               record->date().toString(Qt::ISODateWithMs), QString::number(record->seenSize()) }
                     .join(QLatin1Char('|'));
    return facts;
}

// The commit a window makes: the store saved, or the change taken back, each
// refusal counted.
Sort::SortEngine::Commit countingRefusals(EngineFixture& fx, int& refused)
{
    return [&fx, &refused](const std::function<void()>& takeBack) {
        if (fx.store->save())
            return true;
        ++refused;
        takeBack();
        return false;
    };
}

} // namespace

// A leave, or its undo, that the store does not keep is taken back whole:
// the records and the sizes left are as the store holds them, and the
// Unsorted page has nothing new to show.
TEST(LeaveTest, ALeaveOrItsUndoTheStoreDoesNotKeepIsTakenBackWhole)
{
    EngineFixture fx;
    const QString storePath = fx.store->filePath();
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath, Store::Context::Options { 10 }).value());
    fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString a = fx.dir.write(QStringLiteral("Downloads/a.txt"), "aaa");
    const QString b = fx.dir.write(QStringLiteral("Downloads/b.txt"), "bbbb");
    const QString c = fx.dir.write(QStringLiteral("Downloads/c.txt"), "cc");
    auto* failed
        = new Store::MoveRecord(QStringLiteral("b.txt"), b, QStringLiteral("/x/b.txt"), QStringLiteral("Docs"));
    failed->setStatus(Store::MoveStatus::skipped);
    failed->setSkipReason(Engine::SkipReason::moveFailed);
    failed->setNote(QStringLiteral("It failed."));
    fx.store->insert(failed);
    // c was left at two bytes and has grown since.
    Store::MoveRecord* grown = leftRecord(*fx.store, c, 2);
    ASSERT_TRUE(fx.store->save());
    engine.reloadLeftInPlace();
    fx.dir.write(QStringLiteral("Downloads/c.txt"), "ccccc");
    // As a running program has them: the open rows are known, so a store
    // that cannot be written is not asked for them.
    ASSERT_TRUE(fx.store->openMoveRecords({ a }).has_value());
    ASSERT_TRUE(fx.settle([&] { return fx.store->openRowsKnown(); }));

    int refused = 0;
    const Sort::SortEngine::Commit commit = countingRefusals(fx, refused);
    const QStringList stored = recordFacts(fx);
    const QHash<QString, qint64> leftBefore { { c, 2 } };
    ASSERT_EQ(engine.leftSizes(), leftBefore);
    const qint64 generation = engine.unsortedGeneration();

    {
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());
        fx.clock.advance(std::chrono::minutes(1));
        EXPECT_TRUE(engine.leaveInPlace(QList { entryFor(a), entryFor(b), entryFor(c) }, commit).isEmpty());
        EXPECT_FALSE(engine.leaveInPlace(failed, commit));
        EXPECT_EQ(refused, 2);
        EXPECT_EQ(engine.leftSizes(), leftBefore);
        EXPECT_EQ(engine.unsortedGeneration(), generation);
        ASSERT_TRUE(other.release());
    }
    EXPECT_EQ(recordFacts(fx), stored);
    EXPECT_EQ(grown->seenSize(), 2);

    // Left for good; then its undo is not kept.
    const QList<Sort::SortEngine::LeftFile> left = engine.leaveInPlace(QList { entryFor(a), entryFor(b) }, commit);
    ASSERT_EQ(left.size(), 2);
    const QStringList leftStored = recordFacts(fx);
    const QHash<QString, qint64> leftSizes = engine.leftSizes();
    EXPECT_EQ(leftSizes.size(), 3);
    {
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());
        EXPECT_FALSE(engine.undoLeaveInPlace(left, commit));
        EXPECT_EQ(refused, 3);
        EXPECT_FALSE(left.first().record->isDeleted()) << "the record made for leaving is the store's again";
        EXPECT_EQ(engine.leftSizes(), leftSizes);
        ASSERT_TRUE(other.release());
    }
    EXPECT_EQ(recordFacts(fx), leftStored);
    ASSERT_TRUE(fx.store->save());
    EXPECT_EQ(TestSupport::readBack(storePath, QStringLiteral("SELECT COUNT(*) FROM MoveRecord WHERE statusRaw = "
                                                              "'leftInPlace'")),
              QVariant(3));

    // With room again the undo goes through.
    EXPECT_TRUE(engine.undoLeaveInPlace(left, commit));
    EXPECT_EQ(engine.leftSizes(), leftBefore);
    EXPECT_EQ(refused, 3);
}

// A leave taken back as not kept, whose record's removal the store wrote all
// the same (a save said to fail after it had written): the store holds no
// record of the file, so it is not left in place either.
TEST(LeaveTest, ALeaveUndoneAfterAllIsNotRememberedAsLeft)
{
    EngineFixture fx;
    fx.addFolder(QStringLiteral("Downloads"));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString a = fx.dir.write(QStringLiteral("Downloads/a.txt"), "aaa");
    const Sort::SortEngine::Commit saves = [&](const std::function<void()>&) { return fx.store->save(); };
    const QList<Sort::SortEngine::LeftFile> left = engine.leaveInPlace(QList { entryFor(a) }, saves);
    ASSERT_EQ(left.size(), 1);
    ASSERT_TRUE(left.first().created);
    ASSERT_EQ(engine.leftSizes().value(a, -1), 3);

    EXPECT_FALSE(engine.undoLeaveInPlace(left, [&](const std::function<void()>& takeBack) {
        EXPECT_TRUE(fx.store->save());
        takeBack();
        return false;
    }));
    EXPECT_EQ(TestSupport::readBack(fx.store->filePath(), QStringLiteral("SELECT COUNT(*) FROM MoveRecord")),
              QVariant(0));
    EXPECT_FALSE(engine.leftSizes().contains(a)) << "a file the store holds no record of is remembered as left";
}

// Sort Again that the store does not keep is taken back whole: the record,
// the size left and the folder's handled set are as the store holds them,
// and no scan sorts the file; with room again it goes through.
TEST(LeaveTest, ASortAgainTheStoreDoesNotKeepIsTakenBackWhole)
{
    EngineFixture fx;
    const QString storePath = fx.store->filePath();
    fx.store.reset();
    fx.store = std::move(Store::Context::open(storePath, Store::Context::Options { 10 }).value());
    Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
    fx.addRule(downloads, QStringLiteral("Documents"), QStringLiteral("pdf"), fx.dir.filePath(QStringLiteral("Documents")));
    Sort::SortEngine& engine = fx.makeEngine();
    const QString path = fx.dir.write(QStringLiteral("Downloads/report.pdf"), "report");
    const auto left = engine.leaveInPlace(entryFor(path));
    const quint64 number = *Engine::Sorter::fileNumber(path);
    engine.handled().markHandled({ number }, *downloads);
    engine.flushAndSave();
    ASSERT_FALSE(fx.store->hasChanges());
    const QStringList stored = recordFacts(fx);
    const QSet<quint64> handledStored = Store::WatchedFolder::handledSetFrom(downloads->handledData());
    ASSERT_TRUE(handledStored.contains(number));
    int refused = 0;
    const Sort::SortEngine::Commit commit = countingRefusals(fx, refused);
    fx.clock.advance(std::chrono::minutes(5));
    const qint64 generation = engine.unsortedGeneration();
    {
        TestSupport::LockedStore other(storePath);
        ASSERT_TRUE(other.locked());
        EXPECT_FALSE(engine.sortAgain(left.record, commit));
        EXPECT_EQ(refused, 1);
        ASSERT_TRUE(other.release());
    }
    EXPECT_EQ(recordFacts(fx), stored);
    EXPECT_EQ(engine.leftSizes().value(path, -1), 6);
    EXPECT_TRUE(engine.handledSet(*downloads).contains(number));
    EXPECT_EQ(Store::WatchedFolder::handledSetFrom(downloads->handledData()), handledStored);
    EXPECT_EQ(engine.unsortedGeneration(), generation);
    // Time for any scan to find the file ready: none was asked for.
    for (int i = 0; i < 3; ++i)
        fx.advance(std::chrono::seconds(3));
    EXPECT_TRUE(existsAt(path)) << "the file was sorted";

    EXPECT_TRUE(engine.sortAgain(left.record, commit));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(left.record->status(), Store::MoveStatus::skipped);
    EXPECT_FALSE(engine.handledSet(*downloads).contains(number));
}
