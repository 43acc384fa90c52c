#include "tests/sort/RecordFixture.h"

#include "tests/support/FakePressure.h"

#include "app/sort/Detached.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace SortTest;
using Platform::MemoryEvent;
using Platform::ThermalState;
using Level = Sort::SortEngine::MemoryLevel;

namespace {

struct PressureFixture : EngineFixture {
    PressureFixture()
    {
        Sort::SortEngine& e = makeEngine();
        e.observePressure();
    }
};

QCoro::Task<> waitAndCount(Sort::SortEngine& engine, int& resumed)
{
    co_await engine.waitForCalm();
    ++resumed;
}

// Tells when the worker thread that set it ends.
struct ThreadEnd {
    std::atomic<bool>* ended = nullptr;
    ~ThreadEnd()
    {
        if (ended)
            ended->store(true);
    }
};
thread_local ThreadEnd t_threadEnd;

} // namespace

TEST(PressureTest, WorkPriorityDropsWhenSavingPowerOrRunningHot)
{
    PressureFixture fx;
    struct Case {
        bool lowPower;
        ThermalState heat;
        Sort::WorkPriority expected;
    };
    for (const Case& c : { Case { false, ThermalState::nominal, Sort::WorkPriority::utility },
                           Case { false, ThermalState::fair, Sort::WorkPriority::utility },
                           Case { false, ThermalState::serious, Sort::WorkPriority::background },
                           Case { false, ThermalState::critical, Sort::WorkPriority::background },
                           Case { true, ThermalState::nominal, Sort::WorkPriority::background } }) {
        fx.power.set(c.lowPower);
        fx.thermal.set(c.heat);
        EXPECT_EQ(fx.engine->workPriority(), c.expected) << int(c.heat) << c.lowPower;
    }
}

TEST(PressureTest, MemoryEventsSetTheLevelAndWakeEveryWaiterOnce)
{
    PressureFixture fx;
    int resumed = 0;
    auto first = waitAndCount(*fx.engine, resumed);
    auto second = waitAndCount(*fx.engine, resumed);
    EXPECT_EQ(fx.engine->calmWaiterCount(), 2);

    fx.memory.send(MemoryEvent::warning | MemoryEvent::critical);
    EXPECT_EQ(fx.engine->memoryLevel(), Level::critical);
    EXPECT_EQ(fx.engine->calmWaiterCount(), 0);
    ASSERT_TRUE(fx.settle([&] { return resumed == 2; }));

    auto third = waitAndCount(*fx.engine, resumed);
    fx.memory.send(MemoryEvent::warning);
    EXPECT_EQ(fx.engine->memoryLevel(), Level::warning);
    fx.memory.send(MemoryEvent::normal);
    EXPECT_EQ(fx.engine->memoryLevel(), Level::normal);
    ASSERT_TRUE(fx.settle([&] { return resumed == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 3);

    auto fourth = waitAndCount(*fx.engine, resumed);
    fx.thermal.set(ThermalState::serious);
    ASSERT_TRUE(fx.settle([&] { return resumed == 4; }));
}

TEST(PressureTest, ScansPutOffUnderCriticalMemoryRunWhenItEases)
{
    PressureFixture fx;
    fx.addFolder(QStringLiteral("Downloads"));
    const QString file = fx.dir.write(QStringLiteral("Downloads/a.txt"), "new");
    fx.engine->setMemoryLevel(Level::critical);
    fx.engine->scheduleScan(fx.dir.filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(fx.settle([&] { return !fx.engine->deferredScans().isEmpty(); }));
    EXPECT_EQ(fx.engine->deferredScans(), QSet<QString> { fx.dir.filePath(QStringLiteral("Downloads")) });
    fx.engine->setMemoryLevel(Level::critical); // still critical: still put off
    EXPECT_EQ(fx.engine->deferredScans().size(), 1);
    EXPECT_TRUE(fx.settleEngine());
    EXPECT_EQ(fx.recordOf(file), nullptr);
    fx.engine->setMemoryLevel(Level::normal);
    EXPECT_TRUE(fx.engine->deferredScans().isEmpty());
    EXPECT_TRUE(fx.settleEngine());
    // The scan that was put off has run: the file was seen.
    EXPECT_NE(fx.recordOf(file), nullptr);
}

TEST(PressureTest, ReliefAfterWorkIsCoalesced)
{
    PressureFixture fx;
    const int before = fx.clock.pendingTimers();
    fx.engine->scheduleRelief(1);
    fx.clock.advance(std::chrono::seconds(2));
    fx.engine->scheduleRelief(1);
    EXPECT_EQ(fx.clock.pendingTimers(), before + 1);
    fx.clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(fx.clock.pendingTimers(), before + 1);
    // Handed back; and once more at rest, five seconds later.
    fx.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(fx.clock.pendingTimers(), before + 1);
    fx.clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(fx.clock.pendingTimers(), before);

    // Work before the hand-back at rest puts it after the next relief.
    fx.engine->scheduleRelief(1);
    fx.clock.advance(std::chrono::seconds(5));
    fx.clock.advance(std::chrono::seconds(2));
    fx.engine->scheduleRelief(1);
    EXPECT_EQ(fx.clock.pendingTimers(), before + 1);
    fx.clock.advance(std::chrono::seconds(5));
    fx.clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(fx.clock.pendingTimers(), before);
}

// Once a burst has settled, idle workers end at the hand-back at rest (what
// their threads keep goes with them); a pool whose work still runs keeps its
// thread, and after a few files the workers stay.
TEST(PressureTest, ASettledBurstEndsIdleWorkersAndLeavesBusyOnes)
{
    PressureFixture fx;
    ASSERT_TRUE(fx.settleEngine());
    std::atomic<bool> idleEnded = false;
    std::atomic<bool> busyEnded = false;
    Sort::detached(Sort::WorkPriority::userInitiated, [&] { t_threadEnd.ended = &idleEnded; }).waitForFinished();
    // The thread is idle once it is back in its pool, a moment after its work.
    ASSERT_TRUE(fx.settle([] { return Sort::workPool(Sort::WorkPriority::userInitiated).activeThreadCount() == 0; }));

    fx.engine->scheduleRelief(2);
    fx.engine->scheduleRelief(1);
    fx.clock.advance(std::chrono::seconds(10));
    EXPECT_FALSE(idleEnded.load()) << "three files are no burst";

    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;
    bool release = false;
    QFuture<void> busy = Sort::detached(Sort::WorkPriority::userInitiated, Sort::WorkLane::lengthy, [&] {
        t_threadEnd.ended = &busyEnded;
        std::unique_lock lock(mutex);
        started = true;
        wake.notify_all();
        wake.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return started; });
    }
    fx.engine->scheduleRelief(400);
    fx.engine->scheduleRelief(100);
    fx.clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(idleEnded.load()) << "not before the hand-back at rest";
    fx.clock.advance(std::chrono::seconds(5));
    // A thread's own destructors run as it exits, just after it is joined.
    EXPECT_TRUE(fx.settle([&] { return idleEnded.load(); }));
    EXPECT_FALSE(busyEnded.load());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    busy.waitForFinished();
}

// Work that runs for longer than the relief's delay (a long link of the
// chain) has not settled: what it still uses is given back after it.
TEST(PressureTest, WorkUnderWayPutsOffItsSettling)
{
    TestSupport::FakeClock clock { QDateTime::currentDateTimeUtc() };
    Sort::WorkPressure pressure(clock);
    bool underWay = true;
    pressure.setWorkUnderWay([&underWay] { return underWay; });
    QSignalSpy settled(&pressure, &Sort::WorkPressure::workSettled);
    pressure.scheduleRelief(1);
    clock.advance(std::chrono::seconds(5));
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(settled.count(), 0);
    underWay = false;
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(settled.count(), 1);
}

TEST(PressureTest, MemoryWarningWritesHandledSetsAndDropsTheirCache)
{
    PressureFixture fx;
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    fx.engine->handled().markHandled({ 11, 12 }, *folder);
    EXPECT_TRUE(folder->handledData().isEmpty());
    fx.memory.send(MemoryEvent::warning);
    EXPECT_EQ(Store::WatchedFolder::handledSetFrom(folder->handledData()), (QSet<quint64> { 11, 12 }));
    EXPECT_FALSE(fx.store->hasChanges());
    // The cache is read again from the folder.
    folder->setHandledData(Store::WatchedFolder::handledDataFrom({ 13 }));
    EXPECT_EQ(fx.engine->handledSet(*folder), QSet<quint64> { 13 });
}

TEST(PressureTest, AMemoryWarningWhileAFileIsOnTheChainKeepsItsHandledMark)
{
    // Relief empties the cached sets while the file is on the chain; once
    // done it must still be stored as handled, or the next scan tags it again.
    PressureFixture fx;
    Store::WatchedFolder* folder = fx.addFolder(QStringLiteral("Downloads"));
    Store::Rule* rule = fx.addRule(folder, QStringLiteral("Tag"), QStringLiteral("pdf"), QString(),
                                   QStringLiteral("keep"));
    rule->setTagsRaw(QStringLiteral("work"));
    fx.store->save();
    const QString pdf = fx.dir.write(QStringLiteral("Downloads/Report.pdf"), "report");
    const quint64 number = *Engine::Sorter::fileNumber(pdf);
    fx.scan(folder);
    bool warned = false;
    QObject::connect(fx.engine.get(), &Sort::SortEngine::scanFinished, fx.engine.get(), [&] {
        if (!warned && !fx.engine->chain().isIdle()) {
            warned = true;
            fx.memory.send(MemoryEvent::warning);
        }
    });
    fx.advance(std::chrono::seconds(2));
    ASSERT_TRUE(warned);
    EXPECT_TRUE(Store::WatchedFolder::handledSetFrom(folder->handledData()).contains(number));
    fx.scan(folder);
    fx.advance(std::chrono::seconds(2));
    ASSERT_EQ(fx.records().size(), 1);
    EXPECT_EQ(fx.engine->sortedFiles(), 1);
}
