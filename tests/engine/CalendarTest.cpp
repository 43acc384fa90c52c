#include "engine/Calendar.h"

#include <gtest/gtest.h>

using Engine::Calendar;

namespace {

const Calendar berlin = Calendar::gregorian(QTimeZone("Europe/Berlin"));

QDateTime utc(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

// 30 March 2025: Berlin's clocks go from 02:00 to 03:00.
TEST(Calendar, AWallClockTimeInTheSpringGapIsTheMomentAfterIt)
{
    EXPECT_EQ(berlin.moment(2025, 3, 30, 2, 30), utc(3, 30, 1, 30)); // 03:30 summer time
    EXPECT_EQ(berlin.moment(2025, 3, 30, 3, 30), utc(3, 30, 1, 30));
    EXPECT_EQ(berlin.moment(2025, 3, 30, 1, 30), utc(3, 30, 0, 30));
    EXPECT_FALSE(berlin.moment(2025, 2, 30).isValid());

    // A day before a moment that the gap swallowed yesterday is still yesterday.
    const QDateTime dayAfter = berlin.moment(2025, 3, 31, 2, 30);
    EXPECT_EQ(berlin.addDays(dayAfter, -1), utc(3, 30, 1, 30));
    EXPECT_EQ(berlin.addDays(berlin.moment(2025, 3, 29, 2, 30), 1), utc(3, 30, 1, 30));
    EXPECT_EQ(berlin.addDays(dayAfter, 1), berlin.moment(2025, 4, 1, 2, 30));
}
