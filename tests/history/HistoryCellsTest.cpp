// The History table's column widths and When texts, as tables.

#include "app/history/HistoryColumns.h"
#include "app/history/HistoryWhen.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <numeric>

using namespace Qt::StringLiterals;
using Ui::HistoryColumns::Limits;

namespace {

// File, Status, Moved To, Rule, When as the page gives them (the file name's
// column with room for two levels of indent).
const std::array<Limits, 5> limits { { { 180, 240, 0 }, { 84, 96, 120 }, { 90, 128, 0 }, { 64, 96, 0 }, { 44, 110, 0 } } };

} // namespace

struct ColumnsCase {
    int room;
    std::array<int, 5> expected;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const ColumnsCase& c, std::ostream* out)
{
    *out << "room " << c.room;
}

class HistoryColumnsWidths : public ::testing::TestWithParam<ColumnsCase> { };

TEST_P(HistoryColumnsWidths, FileNameIsTheLastToGiveRoomUpAndAmongTheFirstToTakeIt)
{
    const auto widths = Ui::HistoryColumns::widths(GetParam().room, limits);
    EXPECT_EQ(widths, GetParam().expected);
    for (size_t column = 0; column < widths.size(); ++column) {
        EXPECT_GE(widths[column], limits[column].minimum) << column;
        if (limits[column].maximum > 0) {
            EXPECT_LE(widths[column], limits[column].maximum) << column;
        }
    }
    const int total = std::accumulate(widths.begin(), widths.end(), 0);
    const int minimums = 180 + 84 + 90 + 64 + 44;
    EXPECT_EQ(total, std::max(GetParam().room, minimums)) << "fills the room, never less than the minimums";
}

INSTANTIATE_TEST_SUITE_P(Table, HistoryColumnsWidths,
    ::testing::Values(
        // Ideal widths to the pixel.
        ColumnsCase { 670, { 240, 96, 128, 96, 110 } },
        // Less room: the rule gives first, then where the file went, then the time.
        ColumnsCase { 640, { 240, 96, 128, 66, 110 } },
        ColumnsCase { 560, { 240, 96, 90, 64, 70 } },
        ColumnsCase { 480, { 198, 84, 90, 64, 44 } },
        // Less than every minimum: each keeps its minimum, the file name in view first.
        ColumnsCase { 300, { 180, 84, 90, 64, 44 } },
        // More room: the file name and where it went take most, the status stops at its limit.
        ColumnsCase { 1100, { 403, 120, 290, 177, 110 } }),
    [](const ::testing::TestParamInfo<ColumnsCase>& each) { return "Room" + std::to_string(each.param.room); });

// A column that keeps less than its ideal width gives that room first, before
// any other column goes below its ideal; then the others give as before.
TEST(HistoryColumnsKept, TheFileNameGivesItsExtraRoomBeforeAnyShortTextIsCut)
{
    std::array<Limits, 5> keeping = limits;
    keeping[0].kept = 200;
    const std::pair<int, std::array<int, 5>> cases[] = {
        { 670, { 240, 96, 128, 96, 110 } },
        { 640, { 210, 96, 128, 96, 110 } },
        { 630, { 200, 96, 128, 96, 110 } },
        { 600, { 200, 96, 128, 66, 110 } },
        // Below what the others hold at their minimums the name gives the rest.
        { 470, { 188, 84, 90, 64, 44 } },
    };
    for (const auto& [room, expected] : cases)
        EXPECT_EQ(Ui::HistoryColumns::widths(room, keeping), expected) << room;
}

TEST(HistoryWhen, FollowsTheLocalesOrderWithoutTheYear)
{
    // 09:41 in Berlin, the tests' time zone.
    const QDateTime date(QDate(2024, 3, 5), QTime(9, 41), QTimeZone("Europe/Berlin"));
    struct Case {
        QLocale locale;
        QString timeOnly;
        QString full;
    };
    const QList<Case> cases {
        { QLocale(QLocale::English, QLocale::UnitedStates), u"9:41\u202FAM"_s, u"Tue, Mar 5, 9:41\u202FAM"_s },
        { QLocale(QLocale::English, QLocale::UnitedKingdom), u"09:41"_s, u"Tue, 5 Mar, 09:41"_s },
        { QLocale(QLocale::German, QLocale::Germany), u"09:41"_s, u"Di., 5. März, 09:41"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.locale.name()));
        EXPECT_EQ(Ui::HistoryWhen::text(date, true, c.locale), c.timeOnly);
        const QString full = Ui::HistoryWhen::text(date, false, c.locale);
        EXPECT_EQ(full, c.full);
        EXPECT_FALSE(full.contains(u"2024"_s));
    }
}
