/*
 * Checks how a condition is matched against the facts of a file, how it is worded for the user,
 * how it is stored as JSON, and which names count as partial downloads. Most matching cases are
 * rows of one table, run by a parameterized test; each row carries the facts it is matched
 * against, made by small builders that start from a bare name and add one fact. Dates are judged
 * against a fixed moment in a fixed time zone, so the results do not depend on when or where the
 * tests run. The other tests walk through tables of their own, where the expected text or answer
 * stands beside its input.
 */
#include "engine/Condition.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Engine;
using Field = Condition::Field;
using Comparison = Condition::Comparison;

namespace {

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

// Has to stand above `now`: objects at namespace scope in one file are initialized in the order
// they are defined, and `now` is computed through this calendar.
const Calendar berlin = Calendar::gregorian(QTimeZone("Europe/Berlin"));

// Noon is the default so that a case giving only a date stays far from midnight and cannot slip
// into another day or year. The cases about the turn of the year pass an hour and minute of their
// own.
QDateTime berlinTime(int year, int month, int day, int hour = 12, int minute = 0)
{
    return berlin.moment(year, month, day, hour, minute);
}

// Makes "this year" 2025 in Berlin. 1 January 2025 at 00:05 there is still 31 December 2024, 23:05
// in UTC, so the case thisYearValueIgnored holds only if the year is taken in the calendar's zone.
const QDateTime now = berlinTime(2025, 6, 15);

// One row of the table: the condition's three parts, the facts it is matched against and the
// expected answer.
struct FactsCase {
    // Also becomes the test's name, so it must be unique in the table and made of letters, digits
    // and underscores only; GoogleTest rejects other names.
    const char* label;
    Field field;
    Comparison comparison;
    // The value as a user might type it, with its spaces, dots and letter case; the test hands it
    // over unchanged.
    const char* value;
    FileFacts facts;
    bool holds;
};

// Leaves the date, the sources and the text as FileFacts starts them. The cases "thisYearNoDate"
// and "inYearNoDate" rely on that: without a date, neither date comparison may hold.
FileFacts named(const char* name)
{
    return FileFacts(QString::fromUtf8(name));
}

FileFacts addedOn(const QDateTime& date)
{
    FileFacts facts = named("photo.jpg");
    facts.dateAdded = date;
    return facts;
}

FileFacts withText(const char* text)
{
    FileFacts facts = named("scan.pdf");
    facts.pdfText = QString::fromUtf8(text);
    return facts;
}

// An empty list is a case too: "contains" then has no entry to look in and must not hold. With two
// entries, one that contains the value is enough.
FileFacts withSources(QStringList sources)
{
    FileFacts facts = named("statement.pdf");
    facts.sources = std::move(sources);
    return facts;
}

// GoogleTest finds this by the argument's type, so it has to be in the namespace of FactsCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const FactsCase& c, std::ostream* os)
{
    *os << c.label;
}

class ConditionOnFacts : public testing::TestWithParam<FactsCase> { };

// The moment and the calendar are handed to matches() instead of being read from the system, which
// is what keeps the year cases stable.
TEST_P(ConditionOnFacts, Holds)
{
    const FactsCase& c = GetParam();
    const Condition condition { c.field, c.comparison, QString::fromUtf8(c.value) };
    EXPECT_EQ(condition.matches(c.facts, now, berlin), c.holds) << c.label;
}

// Many rows come in pairs that mark a border. One leading dot is dropped from an extension: ".pdf"
// matches report.pdf, "..pdf" leaves ".pdf" and does not. A lone "." therefore equals the missing
// extension of README, while a value of spaces equals nothing. A year may have spaces before it, a
// sign and leading zeros, so " +02024" is 2024, but "20 24" and a number too long for an integer
// match no file. A comparison that its field does not offer, such as "contains" for a kind, does
// not hold.
INSTANTIATE_TEST_SUITE_P(Cases, ConditionOnFacts,
    testing::Values(
        FactsCase { "extensionUpperCaseValue", Field::fileExtension, Comparison::equals, "PDF", named("report.pdf"), true },
        FactsCase { "extensionMixedCaseName", Field::fileExtension, Comparison::equals, "PDF", named("REPORT.Pdf"), true },
        FactsCase { "extensionLeadingDot", Field::fileExtension, Comparison::equals, ".pdf", named("report.pdf"), true },
        FactsCase { "extensionTwoDots", Field::fileExtension, Comparison::equals, "..pdf", named("report.pdf"), false },
        FactsCase { "extensionPrefixNotEqual", Field::fileExtension, Comparison::equals, "pd", named("report.pdf"), false },
        FactsCase { "extensionPrefixContained", Field::fileExtension, Comparison::contains, "pd", named("report.pdf"), true },
        FactsCase { "extensionLastOnly", Field::fileExtension, Comparison::equals, "gz", named("backup.tar.gz"), true },
        FactsCase { "extensionNotDoubled", Field::fileExtension, Comparison::equals, "tar.gz", named("backup.tar.gz"), false },
        FactsCase { "loneDotEqualsNoExtension", Field::fileExtension, Comparison::equals, ".", named("README"), true },
        FactsCase { "loneDotNotOtherExtension", Field::fileExtension, Comparison::equals, ".", named("report.pdf"), false },
        FactsCase { "loneDotContainsNothing", Field::fileExtension, Comparison::contains, ".", named("README"), false },
        FactsCase { "extensionTrimmedValue", Field::fileExtension, Comparison::equals, " \tpdf ", named("a.pdf"), true },
        FactsCase { "nameEqualsStem", Field::name, Comparison::equals, "invoice", named("Invoice.pdf"), true },
        FactsCase { "nameEqualsNotNumbered", Field::name, Comparison::equals, "invoice", named("Invoice 2.pdf"), false },
        FactsCase { "nameContains", Field::name, Comparison::contains, "voice", named("Invoice 2.pdf"), true },
        FactsCase { "nameInnerDots", Field::name, Comparison::equals, "invoice.final", named("Invoice.final.PDF"), true },
        FactsCase { "nameComposedAccent", Field::name, Comparison::equals, "caf\u00e9", named("Cafe\u0301.txt"), true },
        FactsCase { "spacesOnlyValue", Field::name, Comparison::contains, "   ", named("a b.txt"), false },
        FactsCase { "spacesOnlyExtension", Field::fileExtension, Comparison::equals, "   ", named("README"), false },
        FactsCase { "kindDisplayName", Field::kind, Comparison::equals, "Image", named("photo.jpg"), true },
        FactsCase { "kindRawValue", Field::kind, Comparison::equals, "image", named("photo.JPG"), true },
        FactsCase { "kindPaddedUpper", Field::kind, Comparison::equals, " PDF ", named("report.pdf"), true },
        FactsCase { "kindUnknownWord", Field::kind, Comparison::equals, "photo", named("photo.jpg"), false },
        FactsCase { "kindPlural", Field::kind, Comparison::equals, "images", named("photo.jpg"), false },
        FactsCase { "kindContainsNotAllowed", Field::kind, Comparison::contains, "pdf", named("report.pdf"), false },
        FactsCase { "textIgnoresCase", Field::pdfText, Comparison::contains, "iban", withText("Your IBAN is DE12"), true },
        FactsCase { "textEmpty", Field::pdfText, Comparison::contains, "iban", withText(""), false },
        FactsCase { "textEqualsNotAllowed", Field::pdfText, Comparison::equals, "iban", withText("iban"), false },
        FactsCase { "sourceSecondEntry", Field::source, Comparison::contains, "bank",
            withSources({ str("https://cdn.example.com/x"), str("https://MyBank.example/statements") }), true },
        FactsCase { "sourceNone", Field::source, Comparison::contains, "bank", withSources({}), false },
        FactsCase { "thisYearNoDate", Field::dateAdded, Comparison::isThisYear, "", named("photo.jpg"), false },
        FactsCase { "thisYearValueIgnored", Field::dateAdded, Comparison::isThisYear, "abc", addedOn(berlinTime(2025, 1, 1, 0, 5)), true },
        FactsCase { "thisYearLastYear", Field::dateAdded, Comparison::isThisYear, "", addedOn(berlinTime(2024, 12, 31, 23, 55)), false },
        FactsCase { "inYearLastDay", Field::dateAdded, Comparison::isInYear, "2024", addedOn(berlinTime(2024, 12, 31, 23, 30)), true },
        FactsCase { "inYearNextYear", Field::dateAdded, Comparison::isInYear, "2024", addedOn(berlinTime(2025, 1, 1, 0, 30)), false },
        FactsCase { "inYearSignAndZeros", Field::dateAdded, Comparison::isInYear, " +02024", addedOn(berlinTime(2024, 5, 1)), true },
        FactsCase { "inYearShort", Field::dateAdded, Comparison::isInYear, "24", addedOn(berlinTime(2024, 5, 1)), false },
        FactsCase { "inYearLetters", Field::dateAdded, Comparison::isInYear, "2024a", addedOn(berlinTime(2024, 5, 1)), false },
        FactsCase { "inYearInnerSpace", Field::dateAdded, Comparison::isInYear, "20 24", addedOn(berlinTime(2024, 5, 1)), false },
        FactsCase { "inYearLoneSign", Field::dateAdded, Comparison::isInYear, "-", addedOn(berlinTime(2024, 5, 1)), false },
        FactsCase { "inYearOverflow", Field::dateAdded, Comparison::isInYear, "99999999999999999999", addedOn(berlinTime(2024, 5, 1)), false },
        FactsCase { "inYearNoDate", Field::dateAdded, Comparison::isInYear, "2024", named("photo.jpg"), false }),
    [](const testing::TestParamInfo<FactsCase>& param) { return std::string(param.param.label); });

// With only a name to go by, conditions on the date, the source or the contents do not hold, even
// where the real file might meet them. README has no extension and falls under the kind "other".
TEST(Condition, BareNameSeesOnlyNameExtensionAndKind)
{
    const struct {
        Condition condition;
        const char* name;
        bool holds;
    } cases[] = {
        { { Field::fileExtension, Comparison::equals, str("jpg") }, "PHOTO.JPG", true },
        { { Field::name, Comparison::contains, str("scan") }, "Scan 3.pdf", true },
        { { Field::kind, Comparison::equals, str("archive") }, "backup.zip", true },
        { { Field::kind, Comparison::equals, str("other") }, "README", true },
        { { Field::dateAdded, Comparison::isThisYear, QString() }, "photo.jpg", false },
        { { Field::source, Comparison::contains, str("http") }, "photo.jpg", false },
        { { Field::pdfText, Comparison::contains, str("a") }, "report.pdf", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.condition.matchesFileName(str(c.name)), c.holds) << c.name;
}

// The flag picks the plain or the negated wording. A kind is shown by its display name only when
// the value is exactly a raw kind: "pdf" becomes "PDF", while " pdf" is shown as typed, which
// gives the two spaces in "Kind is  pdf". A value that the comparison does not take, like "abc"
// for this year, is left out.
TEST(Condition, SummariesInBothForms)
{
    const struct {
        Condition condition;
        bool holds;
        const char* text;
    } cases[] = {
        { { Field::fileExtension, Comparison::equals, str("pdf") }, true, "Extension is pdf" },
        { { Field::fileExtension, Comparison::equals, str("pdf") }, false, "Extension is not pdf" },
        { { Field::name, Comparison::contains, str("copy") }, false, "Name does not contain copy" },
        { { Field::kind, Comparison::equals, str("pdf") }, true, "Kind is PDF" },
        { { Field::kind, Comparison::equals, str("pdf") }, false, "Kind is not PDF" },
        { { Field::kind, Comparison::equals, str("PDF") }, false, "Kind is not PDF" },
        { { Field::kind, Comparison::equals, str(" pdf") }, true, "Kind is  pdf" },
        { { Field::pdfText, Comparison::contains, str("IBAN") }, true, "Contents contains IBAN" },
        { { Field::source, Comparison::contains, str("bank") }, false, "Downloaded from does not contain bank" },
        { { Field::dateAdded, Comparison::isInYear, str("2023") }, false, "Date added is not in year 2023" },
        { { Field::dateAdded, Comparison::isThisYear, QString() }, true, "Date added is this year" },
        { { Field::dateAdded, Comparison::isThisYear, str("abc") }, false, "Date added is not this year" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.condition.summary(c.holds), str(c.text));
}

TEST(Condition, FieldsAndComparisonsTables)
{
    // A new field has to be counted here as well.
    EXPECT_EQ(allCases<Field>().size(), 6);
    EXPECT_EQ(title(Field::pdfText), str("Contents"));
    EXPECT_EQ(title(Field::source), str("Downloaded from"));
    EXPECT_EQ(comparisons(Field::dateAdded), (QList<Comparison> { Comparison::isThisYear, Comparison::isInYear }));
    EXPECT_EQ(comparisons(Field::kind), (QList<Comparison> { Comparison::equals }));
    EXPECT_FALSE(takesValue(Comparison::isThisYear));
    EXPECT_TRUE(takesValue(Comparison::isInYear));
    // Raw words are matched exactly, letter case included: the stored word is "equals".
    EXPECT_FALSE(fromRaw<Comparison>(str("Equals")));
    // Equal conditions must hash alike, or a hash table would keep both.
    EXPECT_EQ(qHash(Condition { Field::name, Comparison::equals, str("a") }),
        qHash(Condition { Field::name, Comparison::equals, str("a") }));
    // Equality looks at the value as typed, although matching ignores case: "a" and "A" find the
    // same names but are two conditions.
    EXPECT_NE((Condition { Field::name, Comparison::equals, str("a") }),
        (Condition { Field::name, Comparison::equals, str("A") }));
}

// Values come back just as typed: " .PDF " keeps its spaces, dot and capitals, since tidying
// belongs to matching and not to storing. Quotes, an accent and a line break test the escaping.
TEST(Condition, JsonRoundTrip)
{
    const QList<Condition> conditions {
        { Field::fileExtension, Comparison::equals, str(" .PDF ") },
        { Field::source, Comparison::contains, str("bank \"quoted\" \u00e9\n") },
        { Field::dateAdded, Comparison::isThisYear, QString() },
    };
    EXPECT_EQ(decodeConditions(encodeConditions(conditions)), conditions);

    // The member names and words are checked literally because lists already stored use them;
    // after a renaming those lists would read as empty.
    const QJsonObject object = conditions.first().toJson();
    EXPECT_EQ(object.value(str("field")).toString(), str("fileExtension"));
    EXPECT_EQ(object.value(str("comparison")).toString(), str("equals"));
    EXPECT_EQ(object.value(str("value")).toString(), str(" .PDF "));

    // Member order carries no meaning.
    EXPECT_EQ(decodeConditions(R"([{"value":"x","comparison":"contains","field":"name"}])"),
        (QList<Condition> { { Field::name, Comparison::contains, str("x") } }));
    EXPECT_TRUE(decodeConditions("[]").isEmpty());
}

// One bad entry empties the whole list, as in the row whose first condition is sound and whose
// second has the unknown comparison "startsWith". Keeping only the readable entries would give a
// list that means something else. A missing value and a value that is a number are bad entries
// too.
TEST(Condition, UndecodableStoredListReadsAsEmpty)
{
    const char* const stored[] = {
        "",
        "not json",
        R"({"field":"name","comparison":"equals","value":"x"})",
        R"([{"field":"name","comparison":"equals","value":"x"},{"field":"name","comparison":"startsWith","value":"x"}])",
        R"([{"field":"Name","comparison":"equals","value":"x"}])",
        R"([{"field":"name","comparison":"equals"}])",
        R"([{"field":"name","comparison":"equals","value":5}])",
        R"([{"field":"name","comparison":"equals","value":"x"},"x"])",
    };
    for (const char* data : stored)
        EXPECT_TRUE(decodeConditions(QByteArray(data)).isEmpty()) << data;
    EXPECT_FALSE(Condition::fromJson(QJsonValue(str("name"))));
}

// Only the last extension counts, in any letter case, and a whole path may be given. It must match
// in full, so "partial" and "tmpl" are not taken for "part" and "tmp"; the name "tmp" has no
// extension at all.
TEST(PartialDownload, ExtensionsInAnyCase)
{
    const struct {
        const char* name;
        bool partial;
    } cases[] = {
        { "Movie.mp4.crdownload", true },
        { "setup.PART", true },
        { "notes.tmp", true },
        { "Clip.OPDOWNLOAD", true },
        { "file.download", true },
        { "/home/me/Downloads/file.part", true },
        { "report.partial", false },
        { "notes.tmpl", false },
        { "tmp", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PartialDownload::isPartial(str(c.name)), c.partial) << c.name;
    // Each of the five extensions has a row above that expects true; a sixth should get one too.
    EXPECT_EQ(PartialDownload::extensions().size(), 5);
}

} // namespace
