/*
 * Checks timers on a fake clock that is moved by hand and on the system clock in real time. On the
 * fake clock a test schedules callbacks first, then advances, sleeps or steps the wall clock, and
 * reads what the callbacks recorded. The system clock test has to wait for its timers instead. In
 * both, a cancelled timer and one whose context object is destroyed must stay silent.
 */
#include "tests/support/FakeClock.h"
#include "tests/support/Wait.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;

TEST(FakeClock, FiresInOrderAndOnlyForLiveContexts)
{
    TestSupport::FakeClock clock;
    QObject owner;
    QStringList fired;
    clock.schedule(2000ms, &owner, [&] { fired << QStringLiteral("two"); });
    clock.schedule(1000ms, &owner, [&] { fired << QStringLiteral("one"); });
    // Due at 500 ms, before the other timers, so it would be the first entry in the list if
    // deleting its context did not drop it.
    auto* gone = new QObject;
    clock.schedule(500ms, gone, [&] { fired << QStringLiteral("never"); });
    delete gone;
    const auto cancelled = clock.schedule(1500ms, &owner, [&] { fired << QStringLiteral("cancelled"); });
    clock.cancel(cancelled);

    // Stops one millisecond short of the second timer: 1000 ms has passed, 2000 ms has not. The
    // next step of 1 ms reaches 2000 exactly, which must already count as due.
    clock.advance(1999ms);
    EXPECT_EQ(fired, QStringList { QStringLiteral("one") });
    clock.advance(1ms);
    EXPECT_EQ(fired, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
}

TEST(FakeClock, SleepAndWallClockStepsMoveOnlyTheirClocks)
{
    // What each kind of timer due in an hour has done after each event.
    struct Case {
        const char* name;
        std::function<void(TestSupport::FakeClock&)> event;
        bool monotonic, throughSleep, wall;
    };
    const Case cases[] = {
        { "an hour awake", [](auto& c) { c.advance(3600s); }, true, true, true },
        { "an hour asleep", [](auto& c) { c.sleep(3600s); }, false, true, true },
        { "wall clock set an hour on", [](auto& c) { c.stepWallClock(3600s); }, false, false, true },
        { "wall clock set back, then an hour awake",
            [](auto& c) {
                // The wall timer aims at start + 3600 s. After the step back the clock reads start
                // - 3600 s, and an hour awake brings it just to start, still an hour short.
                c.stepWallClock(-3600s);
                c.advance(3600s);
            },
            true, true, false },
        { "59 minutes asleep", [](auto& c) { c.sleep(3599s); }, false, false, false },
    };
    for (const Case& c : cases) {
        TestSupport::FakeClock clock;
        QObject owner;
        bool monotonic = false, throughSleep = false, wall = false;
        clock.schedule(3600s, &owner, [&] { monotonic = true; });
        clock.scheduleThroughSleep(3600s, &owner, [&] { throughSleep = true; });
        // The target is a fixed time taken before the event, so a later step of the wall clock
        // changes how long is left.
        clock.scheduleAt(clock.now().addSecs(3600), &owner, [&] { wall = true; });
        c.event(clock);
        EXPECT_EQ(monotonic, c.monotonic) << c.name;
        EXPECT_EQ(throughSleep, c.throughSleep) << c.name;
        EXPECT_EQ(wall, c.wall) << c.name;
    }
}

TEST(SystemClock, TimersThroughSleepFireAndCancel)
{
    Platform::Clock& clock = Platform::Clock::system();
    QObject owner;
    // Each timer adds its own amount, so a wrong total tells which one fired: 102 means the
    // cancelled one, 1002 the one without an owner.
    int fired = 0;
    clock.scheduleThroughSleep(0ms, &owner, [&] { ++fired; });
    clock.scheduleThroughSleep(5ms, &owner, [&] { ++fired; });
    const auto cancelled = clock.scheduleThroughSleep(1ms, &owner, [&] { fired += 100; });
    clock.cancel(cancelled);
    {
        // A timer whose owner goes first never fires.
        QObject gone;
        clock.scheduleThroughSleep(0ms, &gone, [&] { fired += 1000; });
    }
    EXPECT_TRUE(TestSupport::settle([&] { return fired >= 2; }));
    // The condition is never true, so this uses up the whole wait and gives a stray timer time to
    // show itself.
    TestSupport::settle([] { return false; }, 20);
    EXPECT_EQ(fired, 2);
}
