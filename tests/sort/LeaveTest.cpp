#include "tests/sort/RecordFixture.h"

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
