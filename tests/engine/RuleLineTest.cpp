/*
 * Checks the short texts that describe a sorting rule and its use: the condition clause, the
 * action, the time since the last use and whether that is too long ago, plus the choice of a
 * remembered sidebar entry. The functions get the home folder, the current moment and the calendar
 * as arguments, so each expectation is a fixed value. Most tests look at the edges where the
 * wording or the answer changes.
 */
#include "engine/RuleLine.h"

#include <gtest/gtest.h>

using namespace Engine;

TEST(RuleLine, IfClause)
{
    struct Case {
        const char* conditions;
        const char* clause;
    };
    // A lone list is cut after three values: five extensions give three and "2 more", while
    // exactly three stay whole. Conditions joined by "and" or "or" are not shortened, so "a, b, c,
    // d or Kind is PDF" keeps all its values. Just the first letter of the clause is lowered, also
    // beyond ASCII, as "É" shows.
    const Case cases[] = {
        { "Extension is pdf, docx, txt, rtf, pages", "if extension is pdf, docx, txt and 2 more" },
        { "Extension is pdf, docx, txt, rtf", "if extension is pdf, docx, txt and 1 more" },
        { "Extension is pdf, docx, txt", "if extension is pdf, docx, txt" },
        { "Kind is PDF and Name contains scan", "if kind is PDF and Name contains scan" },
        { "Name is a, b, c, d or Kind is PDF", "if name is a, b, c, d or Kind is PDF" },
        { "", "if " },
        { "Émile, a, b, c", "if émile, a, b and 1 more" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleLine::ifClause(QString::fromUtf8(c.conditions)), QString::fromUtf8(c.clause)) << c.conditions;
}

TEST(RuleLine, ActionText)
{
    const QString home = QStringLiteral("/Users/me");
    const QStringList workTax { QStringLiteral("work"), QStringLiteral("tax") };
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("move"), QStringLiteral("/Users/me/Documents/Invoices"), home,
                  QStringLiteral("Year"), workTax),
        QStringLiteral("move to ~/Documents/Invoices/Year \u00B7 tagged work, tax"));
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("copy"), QStringLiteral("/Volumes/Archive/Scans"), home, {}, {}),
        QStringLiteral("copy to /Volumes/Archive/Scans"));
    // Keeping a file in its folder ignores both the destination and the subfolder, so neither may
    // show up in the text.
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("keep"), QStringLiteral("/Users/me/x"), home, QStringLiteral("Year"), {}),
        QStringLiteral("rename in place"));
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("keep"), {}, home, {}, workTax),
        QStringLiteral("rename in place \u00B7 tagged work, tax"));
    // A slash at the end of the home folder must not stop the match, and the home folder itself
    // shortens to a bare tilde.
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("move"), QStringLiteral("/Users/me"), QStringLiteral("/Users/me/"), {}, {}),
        QStringLiteral("move to ~"));
    // "/Users/meg" starts with the same letters as "/Users/me" but is another folder. The match
    // has to end at a path separator.
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("move"), QStringLiteral("/Users/meg/Files"), home, {}, {}),
        QStringLiteral("move to /Users/meg/Files"));
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("move"), QStringLiteral("/Users/me/A"), QString(), {}, {}),
        QStringLiteral("move to /Users/me/A"));
    // An unknown action word is worded as a move.
    EXPECT_EQ(RuleLine::actionText(QStringLiteral("bogus"), QStringLiteral("/x"), home, {}, {}),
        QStringLiteral("move to /x"));
}

// Midnights in the calendar's zone are counted, not hours. From 29 March 23:00 to 31 March 00:30
// only 24.5 hours pass, because the clocks skip one, yet the answer is 2 days.
TEST(RuleUse, AgoInWholeCalendarDays)
{
    const Calendar calendar = Calendar::gregorian(QTimeZone("Europe/Berlin"));
    const QDateTime justAfterMidnight = calendar.moment(2025, 3, 10, 0, 0, 10);
    EXPECT_EQ(RuleUse::ago(calendar.moment(2025, 3, 9, 23, 50), justAfterMidnight, calendar),
        QStringLiteral("yesterday"));
    struct Case {
        int daysBack;
        const char* text;
    };
    // Both sides of each change of unit are covered, and parts are dropped: 59 / 7 gives 8 weeks
    // and 719 / 30 gives 23 months. 720 days already read as 2 years, which fits a year of twelve
    // 30-day months and not one of 365 days. A last use in the future counts as today.
    const Case cases[] = {
        { -1, "today" }, { 0, "today" }, { 1, "yesterday" }, { 2, "2 days ago" }, { 13, "13 days ago" },
        { 14, "2 weeks ago" }, { 59, "8 weeks ago" }, { 60, "2 months ago" }, { 719, "23 months ago" },
        { 720, "2 years ago" }, { 3650, "10 years ago" },
    };
    const QDateTime now = calendar.moment(2025, 3, 10, 9, 0);
    for (const Case& c : cases)
        EXPECT_EQ(RuleUse::ago(calendar.addDays(now, -c.daysBack), now, calendar), QString::fromUtf8(c.text))
            << c.daysBack;
    // Across the change to summer time (30 March) a day is still one day.
    EXPECT_EQ(RuleUse::ago(calendar.moment(2025, 3, 29, 23, 0), calendar.moment(2025, 3, 31, 0, 30), calendar),
        QStringLiteral("2 days ago"));
}

TEST(RuleUse, UsageLineAndStaleness)
{
    const Calendar calendar = Calendar::gregorian(QTimeZone("Europe/Berlin"));
    const QDateTime now = calendar.moment(2025, 3, 10, 9, 0);
    EXPECT_EQ(RuleUse::text(1234, calendar.addDays(now, -3), now, calendar), QStringLiteral("1,234 sorted \u00B7 3 days ago"));
    // A count of zero or a missing date is each enough for this text, whatever the other value
    // says.
    EXPECT_EQ(RuleUse::text(0, now, now, calendar), QStringLiteral("Not used yet"));
    EXPECT_EQ(RuleUse::text(5, std::nullopt, now, calendar), QStringLiteral("Not used yet"));

    EXPECT_FALSE(RuleUse::isStale(std::nullopt, now, 30));
    // The limit itself is still fresh: exactly 30 days is not stale, one second more is. A rule
    // without a last use is not stale either.
    EXPECT_FALSE(RuleUse::isStale(now.addSecs(-30 * 86400), now, 30));
    EXPECT_TRUE(RuleUse::isStale(now.addSecs(-30 * 86400 - 1), now, 30));
}

TEST(SidebarMemory, RestoresOnlyValidChoices)
{
    const QStringList valid { QStringLiteral("general") };
    const QString fallback = QStringLiteral("general");
    EXPECT_EQ(SidebarMemory::restore(QStringLiteral("about"), valid, fallback), fallback);
    EXPECT_EQ(SidebarMemory::restore(std::nullopt, valid, fallback), fallback);
    // The comparison respects case, so "General" is refused. The fallback comes back as given,
    // even though "x" is not in the valid list.
    EXPECT_EQ(SidebarMemory::restore(QStringLiteral("General"), valid, QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(SidebarMemory::restore(QStringLiteral("general"), valid, QStringLiteral("x")), QStringLiteral("general"));
}
