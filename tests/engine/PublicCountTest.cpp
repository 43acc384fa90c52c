/*
 * Checks a counter that gathers amounts while it is on, tells how much is due for sending, and
 * takes off what was sent. Moments are worked out from one fixed UTC time, so the clock does not
 * matter.
 */
#include "engine/PublicCount.h"

#include <gtest/gtest.h>

using Engine::PublicCount;

namespace {

const QDateTime kNow(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC);

} // namespace

TEST(PublicCount, KeepsPendingOnlyWhileOnAndNeverNegative)
{
    EXPECT_EQ(PublicCount(false, 5).pending(), 0);
    EXPECT_EQ(PublicCount(true, -3).pending(), 0);
    PublicCount count(true, 7);
    // Switching off drops the 7 for good; switching on again starts from 0.
    count.setOn(false);
    EXPECT_EQ(count.pending(), 0);
    count.add(4); // switched off: not counted
    count.setOn(true);
    EXPECT_EQ(count.pending(), 0);
    count.add(0);
    count.add(-2);
    EXPECT_EQ(count.pending(), 0);
    count.add(3);
    EXPECT_EQ(count.pending(), 3);
}

TEST(PublicCount, IsDueAFullDayAfterTheLastSend)
{
    struct Case {
        const char* name;
        std::optional<QDateTime> lastSent;
        qint64 pending;
        std::optional<qint64> due;
    };
    // The day's limit is inclusive: due at 86,400 s, not at 86,399. One send carries at most
    // 100,000, so of 100,001 one waits.
    const Case cases[] = {
        { "never sent", std::nullopt, 12, 12 },
        { "exactly 86,400 s", kNow.addSecs(-86400), 12, 12 },
        { "one second less", kNow.addSecs(-86399), 12, std::nullopt },
        { "last send in the future", kNow.addSecs(3600), 12, std::nullopt },
        { "nothing pending", std::nullopt, 0, std::nullopt },
        { "more than a send carries", kNow.addSecs(-2 * 86400), 100001, 100000 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PublicCount(true, c.pending, c.lastSent).due(kNow), c.due);
    }
    EXPECT_EQ(PublicCount(false, 0).due(kNow), std::nullopt);
    // A clock set back: due again a day after the future date, not before.
    const PublicCount ahead(true, 5, kNow.addSecs(3600));
    EXPECT_EQ(ahead.due(kNow.addSecs(86399 + 3600)), std::nullopt);
    EXPECT_EQ(ahead.due(kNow.addSecs(86400 + 3600)), 5);
}

TEST(PublicCount, SentTakesOffOnlyTheAmountSent)
{
    PublicCount count(true, 100005, kNow.addSecs(-2 * 86400));
    count.sent(100000, kNow);
    EXPECT_EQ(count.pending(), 5);
    EXPECT_EQ(count.lastSent(), kNow);
    count.setOn(false); // switched off while a send was in flight
    // Switching off has already emptied the count, so taking off 5 must stop at 0 and not reach
    // -5.
    count.sent(5, kNow);
    EXPECT_EQ(count.pending(), 0);
}
