/*
 * Checks how DocumentDate picks one date out of a text: which spellings and years count, when a
 * label wins over an earlier date, and which word stands before a position. The parameterised
 * tests run in each listed time zone and pass in a fixed current time, so the expected years do
 * not shift as real time goes on.
 */
#include "engine/DocumentDate.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

struct DocumentCase {
    const char* text;
    // 0 when no date is expected.
    int year;
    int month;
    int day;
};

class DocumentDateInZone : public ::testing::TestWithParam<const char*> {
protected:
    QTimeZone zone() const { return QTimeZone(QByteArray(GetParam())); }
    Calendar calendar() const { return Calendar::gregorian(zone()); }
    // The current year is 2026, so the year limit is 2027.
    QDateTime now() const { return QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC); }
    // The day starts in the zone under test, so a result begun at midnight UTC would not compare
    // equal.
    std::optional<QDateTime> day(int year, int month, int dayOfMonth) const
    {
        if (year == 0)
            return std::nullopt;
        return QDate(year, month, dayOfMonth).startOfDay(zone());
    }
};

QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

// GoogleTest allows only letters, digits and underscores in these names, so the part after the
// slash is used: Europe/Berlin becomes Berlin.
std::string zoneCaseName(const ::testing::TestParamInfo<const char*>& zone)
{
    return QString::fromLatin1(zone.param).section(QLatin1Char('/'), 1).toStdString();
}

} // namespace

TEST_P(DocumentDateInZone, FindsTheDocumentsOwnDate)
{
    // Numeric dates read day first. A two-digit year may reach the limit, so 27 gives 2027, while
    // 28 yields neither 2028 nor 1928 but no date, and 95 means 1995. Mixed separators, impossible
    // days and dates that run on into more digits are refused.
    const DocumentCase cases[] = {
        { "Invoice date: 15.03.2024 Total 120 EUR Due date: 14.04.2024", 2024, 3, 15 },
        { "Due: 2024-04-14", 2024, 4, 14 },
        { "Printed 01.02.2025\nDato: 5. januar 2024", 2024, 1, 5 },
        // The line break keeps the first date from its label, so the later labelled one wins.
        { "Invoice date:\n15.03.2024\nDate: 20.03.2024", 2024, 3, 20 },
        { "Date (2024-03-15) and later Dated: 2024-04-01", 2024, 4, 1 },
        { "05/03/24", 2024, 3, 5 },
        { "05/03/27", 2027, 3, 5 },
        { "05/03/28", 0, 0, 0 },
        { "05/03/95", 1995, 3, 5 },
        { "15-03/2024", 0, 0, 0 },
        { "31.02.2024", 0, 0, 0 },
        { "2028-01-01", 0, 0, 0 },
        { "1989-12-31", 0, 0, 0 },
        { "12.03.2024.5", 0, 0, 0 },
        { "2024-03-15/2", 0, 0, 0 },
        { "March 5th, 2024", 2024, 3, 5 },
        { "Jan. 5 2024", 2024, 1, 5 },
        { "5. januar 2024", 2024, 1, 5 },
        { "5 Sept. 2024", 2024, 9, 5 },
        { "MARCH 5, 2024", 2024, 3, 5 },
        { "Faktura 7. mai 2025, forfall 21. mai 2025", 2025, 5, 7 },
        { "no date in here", 0, 0, 0 },
        { "", 0, 0, 0 },
    };
    for (const DocumentCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(DocumentDate::find(text, now(), calendar()), day(c.year, c.month, c.day)) << c.text;
    }
}

TEST_P(DocumentDateInZone, LabelReachesThirtyNineUnits)
{
    // The bare date comes first as a fallback: 39 spaces leave 15.03.2024 labelled, and a 40th
    // makes the search return 2024-01-01 instead.
    const QString before = QStringLiteral("Ref 2024-01-01. Date");
    EXPECT_EQ(DocumentDate::find(before + spaces(39) + QStringLiteral("15.03.2024"), now(), calendar()),
        day(2024, 3, 15));
    EXPECT_EQ(DocumentDate::find(before + spaces(40) + QStringLiteral("15.03.2024"), now(), calendar()),
        day(2024, 1, 1));
}

TEST_P(DocumentDateInZone, CandidatesComeInPatternOrderWithTheirLocations)
{
    // The three dates stand in the reverse of the expected candidate order, so sorting by position
    // would fail here. firstDate() goes by position and picks 5 March, the last candidate.
    const QString text = QStringLiteral("On 5 March 2024, see 01.02.2024 and 2024-02-03.");
    const QList<DocumentDate::Found> found = DocumentDate::candidates(text, now(), calendar());
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0], (DocumentDate::Found { text.indexOf(QLatin1String("2024-02-03")), *day(2024, 2, 3) }));
    EXPECT_EQ(found[1], (DocumentDate::Found { text.indexOf(QLatin1String("01.02")), *day(2024, 2, 1) }));
    EXPECT_EQ(found[2], (DocumentDate::Found { 3, *day(2024, 3, 5) }));
    EXPECT_EQ(DocumentDate::firstDate(text, now(), calendar()), day(2024, 3, 5));
}

TEST_P(DocumentDateInZone, DatesAreGregorianWhateverTheUsersCalendar)
{
    Calendar persian = calendar();
    // Year 2024 of this calendar lies some six centuries after the Gregorian one, so reading the
    // text through it could not give the expected day.
    persian.system = QCalendar(QCalendar::System::Jalali);
    EXPECT_EQ(DocumentDate::find(QStringLiteral("Date: 15.03.2024"), now(), persian), day(2024, 3, 15));
}

INSTANTIATE_TEST_SUITE_P(Zones, DocumentDateInZone, ::testing::Values("Europe/Berlin", "America/New_York"),
    zoneCaseName);

TEST(DocumentDate, WordBeforeStaysOnItsLine)
{
    const QString text = QStringLiteral("Due date: 14.04\nX 15.03");
    EXPECT_EQ(DocumentDate::wordBefore(text.indexOf(QLatin1String("14")), text), QStringLiteral("date"));
    EXPECT_EQ(DocumentDate::wordBefore(text.indexOf(QLatin1String("X")), text), std::nullopt);
    EXPECT_EQ(DocumentDate::wordBefore(text.indexOf(QLatin1String("15")), text), QStringLiteral("x"));
    EXPECT_EQ(DocumentDate::wordBefore(0, text), std::nullopt);
    // Letters outside the basic plane are no letters here; the word before them is found.
    const QString emoji = QStringLiteral("Født \U0001F600 1");
    // The emoji takes two QChars, so the digit's position is counted from the end.
    EXPECT_EQ(DocumentDate::wordBefore(emoji.size() - 1, emoji), QStringLiteral("født"));
}
