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

// The system's own reading of the pressure file, woken by triggers fired by
// hand: a stall trigger the kernel fires with no stall it accounts (a loaded
// machine, a virtual machine) holds nothing back; a critical level the
// kernel's figures confirm holds the move back, yet a new file shows as
// waiting at once, and moves as soon as the figures read calm.
TEST(PressureTest, ANewFileWaitsInHistoryUnderConfirmedPressureAndMovesWhenItEnds)
{
    struct Case {
        const char* name;
        std::optional<MemoryEvent> fired;
        QByteArray atTrigger;    // the file's figures when the trigger fires
        QByteArray windowLater;  // and a window later
        Level level;             // taken at the trigger
        Level levelLater;        // and a window later
        bool movedLater;         // the file moved a window after it was first seen
    };
    const auto f = TestSupport::pressureFile;
    const QList<Case> cases {
        { "no trigger", std::nullopt, f(0, 0, 0, 0), f(0, 0, 0, 0), Level::normal, Level::normal, true },
        { "fired with no stall accounted", MemoryEvent::critical, f(0, 0, 1000, 10), f(0.01, 0, 1200, 13),
          Level::normal, Level::normal, true },
        { "warning the figures confirm", MemoryEvent::warning, f(9, 1, 500'000, 1000), f(12, 1, 800'000, 1000),
          Level::warning, Level::warning, true },
        { "critical the figures confirm", MemoryEvent::critical, f(30, 12, 5'000'000, 2'000'000),
          f(30, 14, 5'400'000, 2'300'000), Level::critical, Level::critical, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture fx;
        TestSupport::FakePressureTriggers triggers;
        const QString psi = fx.dir.write(QStringLiteral("pressure/memory"), f(0, 0, 0, 0));
        Platform::PsiMemoryPressure source(fx.clock, psi, triggers);
        Sort::SortEngine& engine = fx.makeEngine();
        engine.setPressureSources(&fx.thermal, &fx.power, &source);
        engine.observePressure();
        Store::WatchedFolder* downloads = fx.addFolder(QStringLiteral("Downloads"));
        fx.addRule(downloads, QStringLiteral("Text"), QStringLiteral("txt"), fx.dir.makeFolder(QStringLiteral("Text")));

        fx.dir.write(QStringLiteral("pressure/memory"), c.atTrigger);
        if (c.fired)
            triggers.fire(*c.fired);
        EXPECT_EQ(engine.memoryLevel(), c.level);

        const QString file = fx.dir.write(QStringLiteral("Downloads/notes.txt"), "new");
        fx.scan(downloads);
        Store::MoveRecord* row = fx.recordOf(file);
        ASSERT_NE(row, nullptr) << "listed and shown as waiting at once";
        EXPECT_EQ(statusOf(row), QStringLiteral("skipped/stillWriting"));
        EXPECT_EQ(row->skipReasonText(), QStringLiteral("Still copying. Tidewren tries again when it's done."));

        fx.dir.write(QStringLiteral("pressure/memory"), c.windowLater);
        fx.advance(std::chrono::seconds(2));
        EXPECT_EQ(engine.memoryLevel(), c.levelLater);
        EXPECT_EQ(QFile::exists(file), !c.movedLater);
        if (!c.movedLater) {
            EXPECT_EQ(statusOf(fx.recordOf(file)), QStringLiteral("skipped/stillWriting"));
            EXPECT_EQ(engine.deferredScans(), QSet<QString> { downloads->path() });
        }

        // The totals stop growing: calm at the next look, and the file moves.
        fx.advance(std::chrono::seconds(2));
        EXPECT_EQ(engine.memoryLevel(), Level::normal);
        EXPECT_TRUE(engine.deferredScans().isEmpty());
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(QFile::exists(fx.dir.filePath(QStringLiteral("Text/notes.txt"))));
        EXPECT_EQ(statusOf(fx.recordOf(file)), QStringLiteral("moved/"));
    }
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
