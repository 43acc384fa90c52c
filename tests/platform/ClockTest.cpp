#include "tests/support/FakeClock.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(FakeClock, FiresInOrderAndOnlyForLiveContexts)
{
    TestSupport::FakeClock clock;
    QObject owner;
    QStringList fired;
    clock.schedule(2000ms, &owner, [&] { fired << QStringLiteral("two"); });
    clock.schedule(1000ms, &owner, [&] { fired << QStringLiteral("one"); });
    auto* gone = new QObject;
    clock.schedule(500ms, gone, [&] { fired << QStringLiteral("never"); });
    delete gone;
    const auto cancelled = clock.schedule(1500ms, &owner, [&] { fired << QStringLiteral("cancelled"); });
    clock.cancel(cancelled);

    clock.advance(1999ms);
    EXPECT_EQ(fired, QStringList { QStringLiteral("one") });
    clock.advance(1ms);
    EXPECT_EQ(fired, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
}

TEST(FakeClock, WallClockDeadlinesFireAfterSleep)
{
    TestSupport::FakeClock clock;
    QObject owner;
    bool fired = false;
    clock.scheduleAt(clock.now().addSecs(3600), &owner, [&] { fired = true; });
    clock.jumpWallClock(3599s);
    EXPECT_FALSE(fired);
    clock.jumpWallClock(1s);
    EXPECT_TRUE(fired);
}
