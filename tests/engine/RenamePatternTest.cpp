/*
 * Pins down how a rename pattern becomes a file name and how a date becomes a destination folder.
 * The cases feed fixed moments and an explicit calendar zone to RenamePattern and folderFor and
 * compare whole strings, so neither the machine's clock nor its zone plays a part. A table covers
 * tokens and the separators around them, and later tests cover zone changes, the counter's search
 * for a free stem and the year and month folders. Taken stems are faked with lambdas that count
 * how often they are asked.
 */
#include "engine/RenamePattern.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace Engine;

namespace {

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

const Calendar berlin = Calendar::gregorian(QTimeZone("Europe/Berlin"));
// Reads berlin, so it must stay below it: globals in one file are initialised from top to bottom.
// Month, day, hour and second have one digit to show the zero padding, as in 2024-03-07 and
// 093005.
const QDateTime morning = berlin.moment(2024, 3, 7, 9, 30, 5);

// A null model means the photo names no camera, which is a different input from a model made of
// blanks. The table expects both to leave the token empty.
std::optional<QString> camera(const char* model)
{
    return model ? std::optional<QString>(QString::fromUtf8(model)) : std::nullopt;
}

TEST(RenamePattern, EachTokenAndTheRulesAroundThem)
{
    // A token without a value takes a neighbouring separator with it: with no camera, "IMG
    // {camera} {date}" keeps one space, not two. If only separators remain, as with "---", the old
    // stem stays. Unknown or wrongly cased tokens such as {Date} stay as typed, and text that
    // {name} brings in is not expanded again. Slashes and colons become hyphens, so "A:B" gives
    // "A-B".
    const struct {
        const char* pattern;
        const char* name;
        const char* camera;
        const char* result;
    } cases[] = {
        { "{date} {name}", "Scan.PDF", nullptr, "2024-03-07 Scan.PDF" },
        { "{year}/{month} {name}", "Scan.pdf", nullptr, "2024-03 Scan.pdf" },
        { "{time}", "Scan.pdf", nullptr, "093005.pdf" },
        { "{year}{month}", "a.txt", nullptr, "202403.txt" },
        { "{counter}", "a.txt", nullptr, "001.txt" },
        { "{camera} {date}", "IMG_1.jpg", nullptr, "2024-03-07.jpg" },
        { "IMG {camera} {date}", "IMG_1.jpg", nullptr, "IMG 2024-03-07.jpg" },
        { "{camera}-{date}", "IMG_1.jpg", nullptr, "2024-03-07.jpg" },
        { "{camera}{camera}", "IMG_1.jpg", nullptr, "IMG_1.jpg" },
        { "{camera} {date}", "IMG_1.jpg", "Canon EOS R8", "Canon EOS R8 2024-03-07.jpg" },
        { "{camera} {date}", "IMG_1.jpg", "   ", "2024-03-07.jpg" },
        { "{camera}", "IMG_1.jpg", " : ", "IMG_1.jpg" },
        { "{camera}", "IMG_1.jpg", "A:B", "A-B.jpg" },
        { "{camera}", "IMG_1.jpg", "Model/X", "Model-X.jpg" },
        { "{camera}", "IMG_1.jpg", nullptr, "IMG_1.jpg" },
        { "---", "a.txt", nullptr, "a.txt" },
        { "_ _", "a.txt", nullptr, "a.txt" },
        { "   ", "a.txt", nullptr, "a.txt" },
        { "", "a.txt", nullptr, "a.txt" },
        { "{name}", "archive.tar.gz", nullptr, "archive.tar.gz" },
        { "{name}", "README", nullptr, "README" },
        { "{title} {date}", "doc.pdf", nullptr, "{title} 2024-03-07.pdf" },
        { "{Date}", "doc.pdf", nullptr, "{Date}.pdf" },
        { "  {name}  ", "doc.pdf", nullptr, "doc.pdf" },
        { "{name}", "a{date}b.pdf", nullptr, "a{date}b.pdf" },
        { "at 10:30 {name}", "doc.pdf", nullptr, "at 10-30 doc.pdf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RenamePattern::apply(str(c.pattern), str(c.name), morning, berlin, camera(c.camera)), str(c.result))
            << c.pattern << " / " << c.name;
}

TEST(RenamePattern, TimeAndDateInTheCalendarsZone)
{
    const QDateTime evening = berlin.moment(2024, 3, 7, 23, 15, 0);
    EXPECT_EQ(RenamePattern::apply(str("{time}"), str("a.jpg"), evening, berlin, {}), str("231500.jpg"));
    // 23:15 in Berlin in March is 22:15 UTC and 07:15 the next morning in Tokyo, so the same
    // moment must give 8 March here.
    const Calendar tokyo = Calendar::gregorian(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(RenamePattern::apply(str("{date}"), str("a.jpg"), evening, tokyo, {}), str("2024-03-08.jpg"));
}

TEST(RenamePattern, CounterSkipsTakenStemsUpTo999)
{
    int calls = 0;
    const QSet<QString> taken { str("Scan 001"), str("Scan 002") };
    const RenamePattern::StemTest someTaken = [&](const QString& stem) {
        ++calls;
        return taken.contains(stem);
    };
    EXPECT_EQ(RenamePattern::apply(str("Scan {counter}"), str("x.pdf"), morning, berlin, {}, someTaken), str("Scan 003.pdf"));
    // Stems 001 and 002 are refused and 003 is accepted, which makes three questions and no more.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(RenamePattern::apply(str("Scan {counter}"), str("x.pdf"), morning, berlin, {}), str("Scan 001.pdf"));

    calls = 0;
    const RenamePattern::StemTest allTaken = [&](const QString&) {
        ++calls;
        return true;
    };
    // The search gives up at 999 and uses that number although the test called it taken, so a
    // returned name is no proof that the name is free.
    EXPECT_EQ(RenamePattern::apply(str("Scan {counter}"), str("x.pdf"), morning, berlin, {}, allTaken), str("Scan 999.pdf"));
    EXPECT_EQ(calls, 999);

    // Without "{counter}" the test is never asked.
    calls = 0;
    EXPECT_EQ(RenamePattern::apply(str("Scan"), str("x.pdf"), morning, berlin, {}, allTaken), str("Scan.pdf"));
    EXPECT_EQ(calls, 0);
    // Here the number is passed in directly. Three digits are a minimum width, not a limit, so
    // 1000 is not cut.
    EXPECT_EQ(RenamePattern::expand(1000, {}, str("{counter}"), DateParts(morning, berlin), str("x.pdf")), str("1000"));
}

TEST(SubfolderPattern, FolderForADate)
{
    const QDateTime date = berlin.moment(2024, 3, 7);
    EXPECT_EQ(folderFor(SubfolderPattern::none, str("/home/me/Documents"), date, berlin), str("/home/me/Documents"));
    EXPECT_EQ(folderFor(SubfolderPattern::year, str("/home/me/Documents"), date, berlin), str("/home/me/Documents/2024"));
    // The base folder ends in a slash here, and the result must not contain a double one.
    EXPECT_EQ(folderFor(SubfolderPattern::yearMonth, str("/home/me/Documents/"), date, berlin),
        str("/home/me/Documents/2024/2024-03"));

    // 23:30 on New Year's Eve in Berlin is already New Year in Tokyo.
    const QDateTime lateEve = berlin.moment(2024, 12, 31, 23, 30);
    const Calendar tokyo = Calendar::gregorian(QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(folderFor(SubfolderPattern::yearMonth, str("/d"), lateEve, tokyo), str("/d/2025/2025-01"));
    EXPECT_EQ(folderFor(SubfolderPattern::yearMonth, str("/d"), lateEve, berlin), str("/d/2024/2024-12"));

    EXPECT_EQ(fromRaw<SubfolderPattern>(str("yearMonth")), SubfolderPattern::yearMonth);
    // Raw values are matched with their exact case, and an unknown one gives an empty result
    // instead of a default pattern.
    EXPECT_FALSE(fromRaw<SubfolderPattern>(str("YearMonth")));
    EXPECT_EQ(label(SubfolderPattern::yearMonth), str("Year and month"));
}

} // namespace
