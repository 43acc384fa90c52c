/*
 * Checks how NameDate::find turns a file name into a moment with an origin, or into nothing. The
 * parameterised tests run once per time zone: the fixture supplies the zone, a Gregorian calendar
 * and a fixed "now", and each table row becomes the expected result in that zone. Two plain tests
 * at the end look at the list of patterns and at a local time that the clocks skip.
 */
#include "engine/NameDate.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

// A row may stop after the seconds: the defaults then mean local time and the origin fileName.
struct NameCase {
    const char* name;
    // year 0: no date expected.
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    DateOrigin origin = DateOrigin::fileName;
    bool utc = false;
};

class NameDateInZone : public ::testing::TestWithParam<const char*> {
protected:
    QTimeZone zone() const { return QTimeZone(QByteArray(GetParam())); }
    Calendar calendar() const { return Calendar::gregorian(zone()); }
    // Fixed, so that results do not depend on the day the tests run. It is 14:00 in Berlin and
    // 21:00 in Tokyo.
    QDateTime now() const { return QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC); }

    // The parts are read in the row's zone: 10:15 on 15 March 2024 means 09:15 UTC in Berlin but
    // 01:15 UTC in Tokyo.
    std::optional<NameDate::Found> expected(const NameCase& c) const
    {
        if (c.year == 0)
            return std::nullopt;
        const QTimeZone in = c.utc ? QTimeZone::utc() : zone();
        return NameDate::Found { QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), in),
            c.origin };
    }
};

// GoogleTest allows no slash in a test name, so only the part after it is kept: "Europe/Berlin"
// becomes "Berlin".
std::string zoneCaseName(const ::testing::TestParamInfo<const char*>& zone)
{
    return QString::fromLatin1(zone.param).section(QLatin1Char('/'), 1).toStdString();
}

} // namespace

TEST_P(NameDateInZone, ReadsTheNamingSchemes)
{
    // The number after WA counts as seconds from noon: 0007 gives 12:00:07, and 99999 seconds are
    // 27:46:39, which ends at 15:46:39 the next day. The PXL row expects whole seconds, without
    // the 123 milliseconds in its name.
    const NameCase cases[] = {
        { "IMG-20240315-WA0007.jpg", 2024, 3, 15, 12, 0, 7, DateOrigin::whatsApp },
        { "VID-20240315-WA0000.mp4", 2024, 3, 15, 12, 0, 0, DateOrigin::whatsApp },
        // The counter may carry the moment into the next day.
        { "IMG-20240315-WA99999.jpg", 2024, 3, 16, 15, 46, 39, DateOrigin::whatsApp },
        { "WhatsApp Image 2024-03-15 at 14.05.09.jpeg", 2024, 3, 15, 14, 5, 9 },
        { "WhatsApp Image 2024-03-15 at 2.05.09 PM (2).jpeg", 2024, 3, 15, 14, 5, 9 },
        { "PXL_20240315_101500123.jpg", 2024, 3, 15, 10, 15, 0, DateOrigin::fileName, true },
        { "Screenshot 2024-03-15 at 2.05.09\u202FPM.png", 2024, 3, 15, 14, 5, 9 },
        { "Screenshot 2024-03-15 at 2.05.09\u202FAM.png", 2024, 3, 15, 2, 5, 9 },
        { "Screenshot 2024-03-15 at 12.05.09\u202FAM.png", 2024, 3, 15, 0, 5, 9 },
        { "Screenshot 2024-03-15 at 12.05.09\u202FPM.png", 2024, 3, 15, 12, 5, 9 },
        { "Screenshot 2024-03-15 at 2.05.09 p.m..png", 2024, 3, 15, 14, 5, 9 },
        // The first scheme that matches decides: its impossible hour is not passed on.
        { "Screenshot 2024-03-15 at 13.05.09 PM.png", 0, 0, 0, 0, 0, 0 },
        { "Skærmbillede 2024-03-15 kl. 10.15.00.png", 2024, 3, 15, 10, 15, 0 },
        { "Capture d\u2019écran 2024-03-15 à 10:15:00.png", 2024, 3, 15, 10, 15, 0 },
        { "Captura de pantalla 2024-03-15 a las 10.15.00.png", 2024, 3, 15, 10, 15, 0 },
        { "screenshot_20240315-101500.png", 2024, 3, 15, 10, 15, 0 },
        { "Screenshot_2024-03-15-10-15-00.png", 2024, 3, 15, 10, 15, 0 },
        { "signal-2024-03-15-101500_002.jpeg", 2024, 3, 15, 10, 15, 0 },
        { "DJI_20240315101500_0001_D.JPG", 2024, 3, 15, 10, 15, 0 },
        { "photo_2024-03-15_10-15-00.jpg", 2024, 3, 15, 10, 15, 0 },
        { "photo_12@05-03-2024_10-15-00.jpg", 2024, 3, 5, 10, 15, 0 },
        { "20240315_101500.jpg", 2024, 3, 15, 10, 15, 0 },
        { "IMG_20240315_101500.jpg", 2024, 3, 15, 10, 15, 0 },
        { "IMG_20240231_101010.jpg", 0, 0, 0, 0, 0, 0 },
        { "20241301_101010.jpg", 0, 0, 0, 0, 0, 0 },
        { "IMG-19891231-WA0001.jpg", 0, 0, 0, 0, 0, 0 },
        // Two days after "now".
        { "IMG_20260603_120000.jpg", 0, 0, 0, 0, 0, 0 },
        { "IMG_1234.JPG", 0, 0, 0, 0, 0, 0 },
        { "Photo 2024.jpg", 0, 0, 0, 0, 0, 0 },
        { "", 0, 0, 0, 0, 0, 0 },
        // Digits of another script match \d but name no date.
        { "IMG_\u0662\u0660\u0662\u0664\u0660\u0663\u0661\u0665_101500.jpg", 0, 0, 0, 0, 0, 0 },
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(NameDate::find(QString::fromUtf8(c.name), calendar(), now()), expected(c)) << c.name;
}

TEST_P(NameDateInZone, ADateWithinOneDayAfterNowCounts)
{
    // The name holds local time, so the moment is moved into the zone before it is formatted. In
    // Berlin it becomes IMG_20260602_140000.jpg.
    const QDateTime tomorrow = now().addSecs(86'400).toTimeZone(zone());
    const QString name = QStringLiteral("IMG_") + tomorrow.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".jpg");
    EXPECT_EQ(NameDate::find(name, calendar(), now()), (NameDate::Found { tomorrow, DateOrigin::fileName }));
    // Exactly 86,400 seconds ahead still counts and one second more does not, so the limit itself
    // is included.
    const QString later = QStringLiteral("IMG_") + tomorrow.addSecs(1).toString(QStringLiteral("yyyyMMdd_HHmmss"))
        + QStringLiteral(".jpg");
    EXPECT_EQ(NameDate::find(later, calendar(), now()), std::nullopt);
}

TEST_P(NameDateInZone, NamesAreGregorianWhateverTheUsersCalendar)
{
    // Only the calendar system changes; the zone stays, so the expected moment is the same as for
    // a Gregorian user.
    Calendar persian = calendar();
    persian.system = QCalendar(QCalendar::System::Jalali);
    const auto found = NameDate::find(QStringLiteral("IMG_20240315_101500.jpg"), persian, now());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->moment, QDateTime(QDate(2024, 3, 15), QTime(10, 15), zone()));
}

INSTANTIATE_TEST_SUITE_P(Zones, NameDateInZone, ::testing::Values("Europe/Berlin", "Asia/Tokyo"),
    zoneCaseName);

TEST(NameDate, ShapesAreTriedInOrder)
{
    // Fatal on a mismatch, so that front() and back() are never called on an empty list.
    ASSERT_EQ(NameDate::shapes().size(), 12u);
    EXPECT_TRUE(NameDate::shapes().front().pattern.startsWith(QLatin1String("^(?:IMG|VID|AUD|PTT|STK|DOC)-")));
    // The literal "a la(s)" is escaped into the screenshot pattern.
    EXPECT_TRUE(NameDate::shapes().back().pattern.contains(QLatin1String("a la\\(s\\)")));
}

TEST(NameDate, ATimeTheClocksSkipMovesForward)
{
    // Clocks in Berlin went from 02:00 to 03:00 on 31 March 2024.
    const Calendar berlin = Calendar::gregorian(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
    const auto found = NameDate::find(QStringLiteral("IMG_20240331_023000.jpg"), berlin,
        QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    ASSERT_TRUE(found);
    // QDateTime compares instants, whatever their zones: the skipped 02:30 becomes 03:30 summer
    // time, which is 01:30 UTC.
    EXPECT_EQ(found->moment, QDateTime(QDate(2024, 3, 31), QTime(1, 30), Qt::UTC));
}
