/*
 * Pins down the small building blocks for file names and values: splitting, trimming, comparing
 * and sorting names, count phrases, date parts, file digests and enums stored as text. The tests
 * share no state, so each can run alone. Most compare a result with a fixed value; the larger
 * sorting test instead compares two ways of sorting with each other. The enum test brings its own
 * enum and table, which have to stand before it.
 */
#include "engine/DateParts.h"
#include "engine/Digest.h"
#include "engine/RawEnum.h"
#include "engine/Text.h"
#include "engine/Words.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Engine;

TEST(Text, ExtensionAndStem)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* stem;
    };
    // The last dot divides the name, so archive.tar.gz gives gz and archive.tar. A dot at the very
    // start or end divides nothing: the extension is empty and the stem is the whole name, dot
    // included, so no character gets lost.
    const Case cases[] = {
        { "report.pdf", "pdf", "report" },
        { "archive.tar.gz", "gz", "archive.tar" },
        { "README", "", "README" },
        { "Scan.PDF", "PDF", "Scan" },
        { ".profile", "", ".profile" },
        { "trailing.", "", "trailing." },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::extension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension)) << c.name;
        EXPECT_EQ(Text::stem(QString::fromUtf8(c.name)), QString::fromUtf8(c.stem)) << c.name;
    }
    // extension keeps the case of the name, as the table shows with PDF; this variant is the one
    // to compare with.
    EXPECT_EQ(Text::lowerExtension(QStringLiteral("Scan.PDF")), QStringLiteral("pdf"));
    EXPECT_EQ(Text::lastComponent(QStringLiteral("/home/me/Downloads/")), QStringLiteral("Downloads"));
    // Dropping the closing slash, as for the folder above, would leave nothing of the root, so it
    // stays as it is.
    EXPECT_EQ(Text::lastComponent(QStringLiteral("/")), QStringLiteral("/"));
}

TEST(Text, TrimsSpacesAndTabsButNotLineBreaks)
{
    EXPECT_EQ(Text::trimmed(QStringLiteral(" \t invoice \t")), QStringLiteral("invoice"));
    // A line break at either end is part of the name and has to survive.
    EXPECT_EQ(Text::trimmed(QStringLiteral("\ninvoice\n")), QStringLiteral("\ninvoice\n"));
    // No-break, thin and ideographic spaces are spaces too.
    EXPECT_EQ(Text::trimmed(QStringLiteral("\u00A0invoice\u2009\u3000")), QStringLiteral("invoice"));
}

TEST(Text, CaseInsensitiveIsLocaleFree)
{
    EXPECT_TRUE(Text::equalsIgnoringCase(QStringLiteral("INVOICE"), QStringLiteral("invoice")));
    // Letters beyond ASCII must fold too, and the match may lie in the middle of the text.
    EXPECT_TRUE(Text::containsIgnoringCase(QStringLiteral("My ÄRZTE bill"), QStringLiteral("ärzte")));
    EXPECT_EQ(Text::lower(QStringLiteral("TITLE")), QStringLiteral("title")); // no Turkish dotless i
}

TEST(Text, NameOrderComparesNumbersByValue)
{
    // Compared character by character, "File 10" would come before "file 2", both for the capital
    // F and for 1 before 2.
    QStringList names { QStringLiteral("File 10"), QStringLiteral("file 2"), QStringLiteral("File 1") };
    Text::sortNames(names);
    EXPECT_EQ(names, (QStringList { QStringLiteral("File 1"), QStringLiteral("file 2"), QStringLiteral("File 10") }));
}

TEST(Text, SortingByNameKeysKeepsTheNameOrder)
{
    // Numbers by value, case and accents ignored at first, names taken as
    // equal kept in the order given.
    QStringList names { QStringLiteral("File 10.pdf"), QStringLiteral("file 2.pdf"), QStringLiteral("File 1.pdf"),
        QStringLiteral("résumé.pdf"), QStringLiteral("Resume.pdf"), QStringLiteral("resume.pdf"),
        QStringLiteral("IMG_0009.jpg"), QStringLiteral("IMG_10.jpg"), QStringLiteral("img_9.JPG"), QString(),
        QStringLiteral("Zebra"), QStringLiteral("äpfel"), QStringLiteral("Apfel"), QStringLiteral("2024-03-01 a"),
        QStringLiteral("2024-3-1 a"), QStringLiteral("日本") };
    QStringList compared = names;
    // The reference order comes from comparing pairs directly. The sort has to be stable, since
    // names taken as equal must stay in the order given, and sortByName is held to the same.
    std::stable_sort(compared.begin(), compared.end(), Text::nameLess);
    QList<QString> keyed = names;
    // The written return type makes the lambda hand out a reference to the list's own name;
    // without it each call would return a copy.
    Text::sortByName(keyed, [](const QString& name) -> const QString& { return name; });
    EXPECT_EQ(QStringList(keyed), compared);
    // Two sorts that agree could still both be wrong, so one pair is checked on its own: 2 before
    // 10.
    EXPECT_LT(compared.indexOf(QStringLiteral("file 2.pdf")), compared.indexOf(QStringLiteral("File 10.pdf")));
    // The list holds an empty name as well, and even that one needs a key that isn't empty.
    for (const QString& name : std::as_const(names))
        EXPECT_FALSE(Text::nameKey(name).isEmpty()) << qPrintable(name);
}

TEST(Text, NumberedNames)
{
    // The number goes before the extension, so the file keeps its type; without an extension it
    // goes at the end.
    EXPECT_EQ(Text::numberedName(QStringLiteral("Report.pdf"), 2), QStringLiteral("Report 2.pdf"));
    EXPECT_EQ(Text::numberedName(QStringLiteral("README"), 3), QStringLiteral("README 3"));
}

TEST(Words, FileCountPhrase)
{
    EXPECT_EQ(Words::files(1), QStringLiteral("1 file"));
    EXPECT_EQ(Words::files(0), QStringLiteral("0 files"));
    // Only exactly 1 takes the singular; -1 doesn't.
    EXPECT_EQ(Words::files(-1), QStringLiteral("-1 files"));
    EXPECT_EQ(Words::files(1234), QStringLiteral("1,234 files"));
}

TEST(DateParts, PaddedInCalendarZone)
{
    // Half an hour before midnight at the end of a year, so that a change of zone changes the day,
    // the month and the year together.
    const QDateTime moment(QDate(2024, 12, 31), QTime(23, 30, 5), Qt::UTC);
    const DateParts utc(moment, Calendar::gregorian(QTimeZone::utc()));
    EXPECT_EQ(utc.year, QStringLiteral("2024"));
    EXPECT_EQ(utc.month, QStringLiteral("12"));
    EXPECT_EQ(utc.time, QStringLiteral("233005"));
    // Berlin is one hour ahead of UTC in winter: 23:30:05 on 31 December 2024 becomes 00:30:05 on
    // 1 January 2025.
    const DateParts berlin(moment, Calendar::gregorian(QTimeZone("Europe/Berlin")));
    EXPECT_EQ(berlin.year, QStringLiteral("2025"));
    EXPECT_EQ(berlin.month, QStringLiteral("01"));
    EXPECT_EQ(berlin.day, QStringLiteral("01"));
    EXPECT_EQ(berlin.time, QStringLiteral("003005"));
    const DateParts early(QDateTime(QDate(987, 3, 7), QTime(9, 0), Qt::UTC), Calendar::gregorian(QTimeZone::utc()));
    // Padded to four digits, so that years sort correctly as text.
    EXPECT_EQ(early.year, QStringLiteral("0987"));
}

TEST(Digest, Sha256OfFileOrNothing)
{
    TestSupport::TempDir dir;
    // value_or turns a missing digest into an empty string, so a failed read shows up as an
    // ordinary mismatch.
    EXPECT_EQ(Digest::ofFile(dir.write(QStringLiteral("abc"), "abc")).value_or(QString()),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A file that can't be read gives no value, which differs from the digest of an empty file.
    EXPECT_FALSE(Digest::ofFile(dir.filePath(QStringLiteral("missing"))).has_value());
}

namespace {
enum class Colour { red, darkBlue };
} // namespace

// The specialisation has to be seen before the first use of the table for Colour, and it can't
// stand in the unnamed namespace, because RawTable belongs to Engine.
template <>
struct Engine::RawTable<Colour> {
    static constexpr std::array<RawCase<Colour>, 2> cases { { { Colour::red, "red" }, { Colour::darkBlue, "darkBlue" } } };
};

TEST(RawEnum, ReadsExactlyAndListsInTableOrder)
{
    EXPECT_EQ(Engine::fromRaw<Colour>(QStringLiteral("darkBlue")), Colour::darkBlue);
    // Case counts when reading: one capital letter too many and there is no value, not the nearest
    // match.
    EXPECT_FALSE(Engine::fromRaw<Colour>(QStringLiteral("DarkBlue")).has_value());
    EXPECT_EQ(Engine::rawValue(Colour::red), QStringLiteral("red"));
    EXPECT_EQ(Engine::allCases<Colour>(), (QList<Colour> { Colour::red, Colour::darkBlue }));
}
