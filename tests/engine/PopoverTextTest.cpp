/*
 * Checks the short texts about watched folders, waiting items, ages, file types and paths, then
 * the day headings and sections of a history. Several tests run a table of inputs against the
 * exact text expected. The current moment is passed in and the history calendar has a fixed zone,
 * so results depend neither on the clock nor on the machine's zone. Month names do follow the
 * default locale, and the expected ones are English except in the test that switches to German for
 * one call.
 */
#include "engine/DefaultRule.h"
#include "engine/HistoryDay.h"
#include "engine/PopoverText.h"

#include <gtest/gtest.h>

using namespace Engine;

// No active folder means "Paused" before the counts are compared, so -1 of -1 is paused and not
// "all". Equal counts name the folders, in the singular for 1. A negative total is shown as 0, and
// numbers carry no thousands separator.
TEST(PopoverText, WatchingLine)
{
    struct Case {
        qint64 active;
        qint64 total;
        const char* text;
    };
    const Case cases[] = {
        { 0, 3, "Paused" },
        { -1, -1, "Paused" },
        { 1, 1, "Watching 1 folder" },
        { 3, 3, "Watching 3 folders" },
        { 2, 3, "Watching 2 of 3" },
        { 2, -4, "Watching 2 of 0" },
        { 1234, 2000, "Watching 1234 of 2000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverText::watching(c.active, c.total), QString::fromUtf8(c.text)) << c.active << " " << c.total;
}

// Zero or less gives no value at all instead of an empty text, and the verb follows the count.
TEST(PopoverText, NeedYou)
{
    EXPECT_FALSE(PopoverText::needYou(0).has_value());
    EXPECT_FALSE(PopoverText::needYou(-2).has_value());
    EXPECT_EQ(PopoverText::needYou(1), QStringLiteral("1 needs you"));
    EXPECT_EQ(PopoverText::needYou(1234), QStringLiteral("1234 need you"));
}

// Ages are whole units rounded down: 3'599'000 ms is 59 min 59 s and reads "59 min ago", one
// second more reads "1 h ago", and 25 hours read "1 d ago".
TEST(PopoverText, AgeBands)
{
    const QDateTime now(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);
    struct Case {
        qint64 msecsBack;
        const char* text;
    };
    const Case cases[] = {
        { 59'900, "just now" },
        { 60'000, "1 min ago" },
        { 3'599'000, "59 min ago" },
        { 3'600'000, "1 h ago" },
        { 86'399'000, "23 h ago" },
        { 25 * 3'600'000LL, "1 d ago" },
        { 9 * 86'400'000LL, "9 d ago" },
        { -10'000, "just now" },
    };
    // The offset is subtracted, so the case of -10'000 lies ten seconds after now; a future moment
    // reads "just now".
    for (const Case& c : cases)
        EXPECT_EQ(PopoverText::ago(now.addMSecs(-c.msecsBack), now), QString::fromUtf8(c.text)) << c.msecsBack;
    // An invalid date has no age and reads the same as a fresh one.
    EXPECT_EQ(PopoverText::ago(QDateTime(), now), QStringLiteral("just now"));
}

// The extension is read without regard to case. Raw formats share the label RAW, and jpg and jpeg
// share JPEG, while HEIC and HEIF stay apart; other extensions are put in capitals.
TEST(PopoverText, TypeLabelsAndSetTitle)
{
    struct Case {
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        { "DSC01.ARW", "RAW" }, { "a.rw2", "RAW" }, { "photo.JPEG", "JPEG" }, { "b.jpg", "JPEG" },
        { "c.HEIC", "HEIC" }, { "a.heif", "HEIF" }, { "IMG.xmp", "XMP" }, { "clip.mov", "MOV" }, { "README", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverText::typeLabel(QString::fromUtf8(c.name)), QString::fromUtf8(c.label)) << c.name;

    // The title is the lead's base name, a middle dot, and one label per file in the order given.
    EXPECT_EQ(PopoverText::setTitle(QStringLiteral("IMG_0042.CR3"),
                  { QStringLiteral("IMG_0042.CR3"), QStringLiteral("IMG_0042.JPG"), QStringLiteral("IMG_0042.xmp") }),
        QStringLiteral("IMG_0042 \u00B7 RAW, JPEG, XMP"));
    EXPECT_EQ(PopoverText::setTitle(QStringLiteral("IMG_1.HEIC"), { QStringLiteral("IMG_1.HEIC") }),
        QStringLiteral("IMG_1 \u00B7 HEIC"));
    // With no files the dot goes too, so that the title does not end in a separator.
    EXPECT_EQ(PopoverText::setTitle(QStringLiteral("IMG_1.HEIC"), {}), QStringLiteral("IMG_1"));
    // Equal labels are not merged: two JPEG files are listed as two.
    EXPECT_EQ(PopoverText::setTitle(QStringLiteral("a.jpg"), { QStringLiteral("a.jpg"), QStringLiteral("A.JPG") }),
        QStringLiteral("a \u00B7 JPEG, JPEG"));
}

// The path is cut to the part below the base and then to its last max components, with an ellipsis
// only when some were dropped. Invoices/2024/a.pdf has three: a max of 2 drops Invoices, a max of
// 3 keeps all. A path outside the base counts from the root; Downloadsx shares the base's letters
// but is another folder, so it is shown as Users/me/Downloadsx/a.pdf. Empty components between
// slashes do not count.
TEST(PopoverText, ShortPath)
{
    struct Case {
        const char* path;
        const char* base;
        qint64 max;
        const char* text;
    };
    const Case cases[] = {
        { "/Users/me/Downloads/Invoices/2024/a.pdf", "/Users/me/Downloads", 2, "\u2026/2024/a.pdf" },
        { "/Users/me/Downloads/Invoices/2024/a.pdf", "/Users/me/Downloads", 3, "Invoices/2024/a.pdf" },
        { "/Users/me/Downloads/Invoices/2024/a.pdf", "/Users/me/Downloads/", 3, "Invoices/2024/a.pdf" },
        { "/Volumes/Disk/a.pdf", "/Users/me/Downloads", 2, "\u2026/Disk/a.pdf" },
        { "/Users/me/Downloads", "/Users/me/Downloads", 2, "" },
        { "/Users/me/Downloads", "/Users/me/Downloads/", 2, "" },
        { "/Users/me/Downloads/a.pdf", "/Users/me/Downloads", 0, "" },
        { "/Users/me/Downloadsx/a.pdf", "/Users/me/Downloads", 5, "Users/me/Downloadsx/a.pdf" },
        { "/Users/me/Downloads//x//", "/Users/me/Downloads", 2, "x" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PopoverText::shortPath(QString::fromUtf8(c.path), QString::fromUtf8(c.base), c.max),
            QString::fromUtf8(c.text))
            << c.path << " in " << c.base;
}

namespace {

// Monday 10 March 2025, 00:00:30 in Berlin: just after midnight, at the start
// of a week that begins on Monday.
struct HistoryFixture : ::testing::Test {
    // Not const, because tests set the first weekday; each test gets a fresh fixture, so a change
    // does not reach the next one.
    Calendar calendar = Calendar::gregorian(QTimeZone("Europe/Berlin"));
    // The month comes last so that it can default to March: at(28, 9, 0, 0, 2) is 28 February at
    // 09:00.
    QDateTime at(int day, int hour, int minute = 0, int second = 0, int month = 3) const
    {
        return calendar.moment(2025, month, day, hour, minute, second);
    }
};

} // namespace

// Titles go by calendar days, not by time passed: 23:59:59 on Sunday is only 31 seconds before
// this now, yet it is "Yesterday". Today and yesterday are settled before the week, and the month
// is what remains.
TEST_F(HistoryFixture, DayTitlesAroundMidnightAndWeekStart)
{
    // Weekdays count from 1 for Sunday, so 2 is Monday.
    calendar.firstWeekday = 2; // Monday
    const QDateTime mondayJustAfterMidnight = at(10, 0, 0, 30);
    EXPECT_EQ(HistoryDay::title(at(9, 23, 59, 59), mondayJustAfterMidnight, calendar), QStringLiteral("Yesterday"));
    EXPECT_EQ(HistoryDay::title(at(10, 0), mondayJustAfterMidnight, calendar), QStringLiteral("Today"));
    EXPECT_EQ(HistoryDay::title(at(10, 22), mondayJustAfterMidnight, calendar), QStringLiteral("Today"));
    // Saturday before lies in the previous week.
    EXPECT_EQ(HistoryDay::title(at(8, 12), mondayJustAfterMidnight, calendar), QStringLiteral("March 2025"));

    const QDateTime thursdayNoon = at(13, 12);
    EXPECT_EQ(HistoryDay::title(at(10, 0, 0, 1), thursdayNoon, calendar), QStringLiteral("Earlier This Week"));
    EXPECT_EQ(HistoryDay::title(at(12, 8), thursdayNoon, calendar), QStringLiteral("Yesterday"));
    // One second before the Monday that starts the week, so the month is used.
    EXPECT_EQ(HistoryDay::title(at(9, 23, 59, 59), thursdayNoon, calendar), QStringLiteral("March 2025"));
    // Later this week but not today: not earlier than now, so the month.
    EXPECT_EQ(HistoryDay::title(at(15, 9), thursdayNoon, calendar), QStringLiteral("March 2025"));
    EXPECT_EQ(HistoryDay::title(at(28, 9, 0, 0, 2), thursdayNoon, calendar), QStringLiteral("February 2025"));

    // With weeks that start on Sunday the Sunday before belongs to this week.
    calendar.firstWeekday = 1;
    EXPECT_EQ(HistoryDay::title(at(9, 10), thursdayNoon, calendar), QStringLiteral("Earlier This Week"));
    EXPECT_EQ(HistoryDay::title(at(8, 23, 59, 59), thursdayNoon, calendar), QStringLiteral("March 2025"));
}

TEST_F(HistoryFixture, DaysFollowTheCalendarZone)
{
    // 23:30 UTC on 9 March is already 10 March in Berlin.
    const QDateTime lateUtc(QDate(2025, 3, 9), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(HistoryDay::title(lateUtc, at(10, 9), calendar), QStringLiteral("Today"));
    // The same two moments in UTC fall on 9 March at 23:30 and 10 March at 08:00, so the day
    // differs.
    EXPECT_EQ(HistoryDay::title(lateUtc, at(10, 9), Calendar::gregorian(QTimeZone::utc())),
        QStringLiteral("Yesterday"));
}

// A new section starts whenever the title changes from one item to the next, and equal titles
// further apart are not joined. The five dates therefore give four sections, with "Today" twice:
// the item at 08:00 comes after yesterday's.
TEST_F(HistoryFixture, SectionsKeepItemOrder)
{
    const QDateTime now = at(10, 12);
    const QList<QDateTime> dates { at(10, 11), at(10, 9), at(9, 20), at(10, 8), at(1, 8, 0, 0, 1) };
    const auto sections = HistoryDay::group(dates, [](const QDateTime& d) { return d; }, now, calendar);
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].title, QStringLiteral("Today"));
    EXPECT_EQ(sections[0].items, (QList<QDateTime> { at(10, 11), at(10, 9) }));
    EXPECT_EQ(sections[1].title, QStringLiteral("Yesterday"));
    EXPECT_EQ(sections[2].title, QStringLiteral("Today"));
    EXPECT_EQ(sections[3].title, QStringLiteral("January 2025"));
    EXPECT_TRUE(HistoryDay::group(QList<QDateTime> {}, [](const QDateTime& d) { return d; }, now, calendar).isEmpty());

    // Recency is judged from the title's text, not from a date.
    EXPECT_TRUE(HistoryDay::isRecent(QStringLiteral("Today")));
    EXPECT_TRUE(HistoryDay::isRecent(QStringLiteral("Yesterday")));
    EXPECT_FALSE(HistoryDay::isRecent(QStringLiteral("Earlier This Week")));
}

TEST_F(HistoryFixture, MonthTitleFollowsTheCurrentLocale)
{
    // The default locale belongs to the whole process. It must be saved before the switch and put
    // back right after the one call, or later tests would see German month names.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = HistoryDay::title(at(1, 8, 0, 0, 1), at(10, 12), calendar);
    QLocale::setDefault(saved);
    EXPECT_EQ(german, QStringLiteral("Januar 2025"));
    EXPECT_EQ(HistoryDay::title(at(1, 8, 0, 0, 1), at(10, 12), calendar), QStringLiteral("January 2025"));
}

// The extension is matched without regard to case. One that no template lists gets a rule made up
// from it, named in capitals, and a name without an extension gets none.
TEST(PopoverText, GroupOfAFileByExtension)
{
    const QList<DefaultRule>& all = DefaultRule::all();
    const std::optional<DefaultRule> music = PopoverText::group(QStringLiteral("song.MP3"), all);
    // An assertion that ends the test, since the lines below reach into the optional.
    ASSERT_TRUE(music.has_value());
    EXPECT_EQ(music->name, QStringLiteral("Music"));
    // Pins the size of the built-in Music list, so adding an extension there means changing this
    // number.
    EXPECT_EQ(music->extensions.size(), 10);

    const std::optional<DefaultRule> madeUp = PopoverText::group(QStringLiteral("x.zzz"), all);
    ASSERT_TRUE(madeUp.has_value());
    EXPECT_EQ(madeUp->name, QStringLiteral("ZZZ files"));
    EXPECT_EQ(madeUp->extensions, QStringList { QStringLiteral("zzz") });

    EXPECT_FALSE(PopoverText::group(QStringLiteral("Makefile"), all).has_value());
    // The first template that lists the extension wins.
    const QList<DefaultRule> overlapping { { QStringLiteral("First"), { QStringLiteral("a"), QStringLiteral("raw") } },
        { QStringLiteral("Second"), { QStringLiteral("raw") } } };
    EXPECT_EQ(PopoverText::group(QStringLiteral("x.RAW"), overlapping)->name, QStringLiteral("First"));
}
