/*
 * Checks what an engine reports about itself: its counts, folder status, pause, paths and
 * watchers. The fixture owns the store, the clock and the engine, so a test can prepare rows, make
 * an engine over them and read back its answers. An engine can be made again over the same store,
 * which shows what is taken from the stored rows. Only the last test starts the engine, and it has
 * to let the work settle before it looks at the watchers.
 */
#include "tests/sort/EngineFixture.h"

#include <QDir>

#include "platform/MountWatcher.h"

using namespace SortTest;
using Store::FolderStatus;
using Sort::SortEngine;

TEST(SortEngineState, CountsComeFromTheFirstTallyRowAndNoneIsMadeBeforeCounting)
{
    EngineFixture f;
    {
        SortEngine& engine = f.makeEngine();
        EXPECT_EQ(engine.sortedFiles(), 0);
        EXPECT_EQ(engine.countingSince(), std::nullopt);
        EXPECT_EQ(f.store->count<Store::Tally>(), 0);
    }
    auto* first = new Store::Tally();
    first->setSorted(7);
    const QDateTime since(QDate(2025, 1, 2), QTime(3, 4), Qt::UTC);
    first->setSince(since);
    f.store->insert(first);
    auto* second = new Store::Tally();
    second->setSorted(99);
    f.store->insert(second);
    f.store->save();

    // A second engine over the same store takes up the stored counts. It reads 7 from the first
    // row; the 99 in the second is neither used nor added.
    SortEngine& engine = f.makeEngine();
    EXPECT_EQ(engine.sortedFiles(), 7);
    EXPECT_EQ(engine.countingSince(), since);
}

TEST(SortEngineState, StatusPauseAndSmallOperations)
{
    EngineFixture f;
    SortEngine& engine = f.makeEngine();

    // Never watched: answered from the paused flag alone, even when missing.
    Store::WatchedFolder* gone = f.addFolder(QStringLiteral("Gone"), false);
    EXPECT_EQ(engine.status(*gone), FolderStatus::watching);
    gone->setPaused(true);
    EXPECT_EQ(engine.status(*gone), FolderStatus::paused);

    // A pause in the past is no pause and keeps its value.
    const QDateTime past = f.clock.now().addSecs(-5);
    engine.setPausedUntil(past);
    EXPECT_FALSE(engine.isPaused());
    EXPECT_EQ(engine.pausedUntil(), past);
    engine.setPausedUntil(f.clock.now().addSecs(3600));
    EXPECT_TRUE(engine.isPaused());

    EXPECT_EQ(SortEngine::appendSentence(QStringLiteral("B."), QString()), QStringLiteral("B."));
    EXPECT_EQ(SortEngine::appendSentence(QString(), QStringLiteral("A.")), QStringLiteral("A."));
    // The second argument goes in front: "B." with "A." gives "A. B.". An empty side adds no
    // space.
    EXPECT_EQ(SortEngine::appendSentence(QStringLiteral("B."), QStringLiteral("A.")), QStringLiteral("A. B."));

    // A file that does not exist has size 0, the same answer as for an empty one.
    EXPECT_EQ(SortEngine::fileSize(f.dir.filePath(QStringLiteral("nothing"))), 0);
    EXPECT_EQ(SortEngine::fileSize(f.dir.write(QStringLiteral("five.txt"), "12345")), 5);

    const QString store = f.dir.filePath(QStringLiteral("data/Lumkett.store"));
    EXPECT_EQ(engine.storePath(), store);
    EXPECT_EQ(engine.journalFolder(), store + QStringLiteral("-pending"));
    EXPECT_EQ(engine.dateBackupFolder(), store + QStringLiteral("-dates"));
}

TEST(SortEngineState, StartTwiceInstallsObserversOnceAndWatchesAgain)
{
    EngineFixture f;
    Store::WatchedFolder* folder = f.addFolder(QStringLiteral("In"));
    SortEngine& engine = f.makeEngine();
    engine.start();
    engine.start();
    ASSERT_TRUE(f.settleEngine());
    EXPECT_EQ(engine.findChildren<Platform::MountWatcher*>().size(), 1);
    EXPECT_EQ(engine.watchers().count(folder->path()), 1u);
    EXPECT_EQ(engine.status(*folder), FolderStatus::watching);
}
