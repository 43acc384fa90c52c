/*
 * Checks the wording helpers behind the rule editor and the list of planned moves by comparing
 * whole strings and values, with no widget on screen. Two parameterized suites run tables of
 * cases, one for what a condition becomes when its field changes and one for the example sentence
 * of a draft; plain tests cover hints, tokens, preview lines, problems and outcomes. Dates come
 * from one fixed moment and calendar, so expected text such as 2026-05-14 does not depend on the
 * day of the run.
 */
#include "app/rules/PlannedMoveList.h"
#include "app/rules/RuleEditorTexts.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Ui;
using Field = Engine::Condition::Field;
using Comparison = Engine::Condition::Comparison;

namespace {

// Expected texts hold characters such as → and ✦, so the bytes are decoded as UTF-8.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Built before main runs. The moment below is made from this calendar, so the two must stay in
// this order.
const Engine::Calendar berlin = Engine::Calendar::gregorian(QTimeZone("Europe/Berlin"));
const QDateTime may = berlin.moment(2026, 5, 14, 14, 25, 30);

// One row of the table: the condition before, the field picked, and the whole condition expected
// after. As all of it is compared, a leftover value or comparison fails the case too.
struct FieldCase {
    const char* name;
    Engine::Condition before;
    Field field;
    Engine::Condition after;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const FieldCase& c, std::ostream* out)
{
    *out << c.name;
}

class FieldChange : public ::testing::TestWithParam<FieldCase> { };

TEST_P(FieldChange, ResetsComparisonAndValue)
{
    EXPECT_EQ(RuleEditorTexts::fieldChanged(GetParam().before, GetParam().field), GetParam().after);
}

// The field picked sets the new comparison and value, not what stood there before: "zip" turns
// into "pdf" for the kind, and "scan" is dropped for the contents although the comparison stays
// "contains". The lambda makes each row's name part of the test's name, so names must be unique
// and made of plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Fields, FieldChange,
    ::testing::Values(
        FieldCase { "ExtensionToName", { Field::fileExtension, Comparison::equals, s("pdf") }, Field::name,
            { Field::name, Comparison::equals, {} } },
        FieldCase { "ToKindGivesPdf", { Field::fileExtension, Comparison::equals, s("zip") }, Field::kind,
            { Field::kind, Comparison::equals, s("pdf") } },
        FieldCase { "ToDateAddedGivesThisYear", { Field::name, Comparison::contains, s("x") }, Field::dateAdded,
            { Field::dateAdded, Comparison::isThisYear, {} } },
        FieldCase { "ToContentsClearsEvenWhenContains", { Field::name, Comparison::contains, s("scan") },
            Field::pdfText, { Field::pdfText, Comparison::contains, {} } },
        FieldCase { "ToSource", { Field::pdfText, Comparison::contains, s("scan") }, Field::source,
            { Field::source, Comparison::contains, {} } },
        // "contains" is allowed for extensions, yet the field's default wins.
        FieldCase { "NameContainsToExtensionGoesBackToEquals", { Field::name, Comparison::contains, s("x") },
            Field::fileExtension, { Field::fileExtension, Comparison::equals, {} } }),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(RuleEditorTexts, ValueHints)
{
    EXPECT_EQ(RuleEditorTexts::valueHint(Field::fileExtension), s("pdf"));
    EXPECT_EQ(RuleEditorTexts::valueHint(Field::name), s("faktura"));
    EXPECT_EQ(RuleEditorTexts::valueHint(Field::pdfText), s("faktura"));
    EXPECT_EQ(RuleEditorTexts::valueHint(Field::dateAdded), s("2026"));
    // Only the presence of a hint is checked for the source, so its wording may change without
    // breaking this test.
    EXPECT_FALSE(RuleEditorTexts::valueHint(Field::source).isEmpty());
}

TEST(RuleEditorTexts, TokensGoAtTheEndOneSpaceApart)
{
    // Nothing to keep apart: an empty pattern gets the token without a space before it.
    EXPECT_EQ(RuleEditorTexts::insertToken({}, s("{date}")), s("{date}"));
    EXPECT_EQ(RuleEditorTexts::insertToken(s("{date}"), s("{year}")), s("{date} {year}"));
    // A space already at the end is not doubled, while any other ending gets one, the hyphen in
    // the next line included.
    EXPECT_EQ(RuleEditorTexts::insertToken(s("Scan "), s("{year}")), s("Scan {year}"));
    EXPECT_EQ(RuleEditorTexts::insertToken(s("Scan-"), s("{counter}")), s("Scan- {counter}"));

    // Compared as a list, so the order of the items is fixed as well as their number.
    QStringList tokens;
    for (const RuleEditorTexts::InsertItem& item : RuleEditorTexts::insertItems())
        tokens << item.token;
    EXPECT_EQ(tokens,
        (QStringList { s("{date}"), s("{year}"), s("{month}"), s("{time}"), s("{name}"), s("{counter}"),
            s("{camera}"), s("{title}") }));
    // By the list just checked the last item is {title}. An item added after it would move these
    // two checks onto the new one.
    EXPECT_TRUE(RuleEditorTexts::insertItems().constLast().needsLanguageModel);
    EXPECT_TRUE(RuleEditorTexts::insertItems().constLast().dividerBefore);
}

// One draft and the sentence expected for it. An empty destination means none was chosen, and an
// empty pattern means the file keeps its name.
struct ExampleCase {
    const char* name;
    Engine::RuleAction action;
    const char* destination;
    Engine::SubfolderPattern subfolder;
    const char* pattern;
    const char* expected;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const ExampleCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExampleSentence : public ::testing::TestWithParam<ExampleCase> { };

TEST_P(ExampleSentence, SaysWhatHappensToInvoicePdf)
{
    const ExampleCase& c = GetParam();
    // Only the four fields the cases vary are set; the rest of the draft keeps its defaults.
    Store::RuleDraft draft;
    draft.action = c.action;
    draft.destination = s(c.destination);
    draft.subfolder = c.subfolder;
    draft.renamePattern = s(c.pattern);
    EXPECT_EQ(RuleEditorTexts::exampleText(draft, may, berlin), s(c.expected));
}

// The path starts at the destination's last folder: /home/u/Invoices by year and month gives
// Invoices/2026/2026-05/Invoice.pdf. A pattern replaces the name but not the extension, so {date}
// gives 2026-05-14.pdf, and a slash at the end of the destination must not add an empty folder.
INSTANTIATE_TEST_SUITE_P(Drafts, ExampleSentence,
    ::testing::Values(
        ExampleCase { "KeepWithoutPattern", Engine::RuleAction::keep, "", Engine::SubfolderPattern::none, "",
            "Example: Invoice.pdf → renamed Invoice.pdf" },
        ExampleCase { "MoveWithoutDestination", Engine::RuleAction::move, "", Engine::SubfolderPattern::year, "",
            "Choose a destination to see an example." },
        ExampleCase { "MoveYearMonth", Engine::RuleAction::move, "/home/u/Invoices",
            Engine::SubfolderPattern::yearMonth, "", "Example: Invoice.pdf → Invoices/2026/2026-05/Invoice.pdf" },
        ExampleCase { "MoveTrailingSlash", Engine::RuleAction::move, "/home/u/Invoices/",
            Engine::SubfolderPattern::year, "{date}", "Example: Invoice.pdf → Invoices/2026/2026-05-14.pdf" },
        ExampleCase { "Copy", Engine::RuleAction::copy, "/srv/Scans", Engine::SubfolderPattern::none, "",
            "Example: Invoice.pdf → copied to Scans/Invoice.pdf" },
        ExampleCase { "TitleShownAsSparkle", Engine::RuleAction::move, "/home/u/Docs", Engine::SubfolderPattern::none,
            "{title} {year}", "Example: Invoice.pdf → Docs/✦ title 2026.pdf" },
        ExampleCase { "Camera", Engine::RuleAction::keep, "", Engine::SubfolderPattern::none, "{camera} {counter}",
            "Example: Invoice.pdf → renamed Canon EOS R8 001.pdf" }),
    [](const auto& tested) { return std::string(tested.param.name); });

// A move that keeps the file's name. Action, reason and followers stay at their defaults, and the
// tests below expect the default action to be worded as a plain move.
Sort::PlannedMove plan(const QString& name, const QString& folder = s("/home/u/Docs/2026"))
{
    Sort::PlannedMove move;
    move.file = { name, s("/home/u/Downloads/") + name, 1, 10 };
    move.folder = folder;
    move.fileName = name;
    return move;
}

TEST(RuleEditorTexts, PreviewResultLine)
{
    EXPECT_EQ(RuleEditorTexts::previewResultLine({}, s("Downloads")), s("No file in Downloads matches."));
    // Without a folder name the sentence says "the folder" and leaves no gap.
    EXPECT_EQ(RuleEditorTexts::previewResultLine({}, {}), s("No file in the folder matches."));
    EXPECT_EQ(RuleEditorTexts::previewResultLine({ plan(s("a.pdf")) }, s("Downloads")),
        s("1 file matches. Nothing is moved."));
    // The line counts entries, so one move repeated 1234 times is enough to reach the plural and
    // the thousands separator.
    const QList<Sort::PlannedMove> many(1234, plan(s("a.pdf")));
    EXPECT_EQ(RuleEditorTexts::previewResultLine(many, s("Downloads")), s("1,234 files match. Nothing is moved."));

    EXPECT_EQ(RuleEditorTexts::previewTooltip(s("Downloads")),
        s("Show which files in Downloads match now. Nothing is moved."));
    EXPECT_EQ(RuleEditorTexts::previewTooltip({}), s("Show which files in the folder match now. Nothing is moved."));
}

TEST(RuleEditorTexts, NonMatchLineTakesOnlyTheFirstFile)
{
    using Entry = Engine::Sorter::FileEntry;
    const Entry a { s("a.txt"), s("/d/a.txt"), 1, 1 };
    const Entry b { s("b.txt"), s("/d/b.txt"), 2, 1 };
    // The reason has no full stop of its own; the finished line adds it.
    const Engine::MatchReason reason { s("PDFs"), false, s("Extension is not pdf"), false };

    // The line needs a file and a reason stored under that file's path. With either absent there
    // is no line at all, rather than one without its example.
    EXPECT_EQ(RuleEditorTexts::nonMatchLine({}, { { a.path, reason } }), std::nullopt);
    EXPECT_EQ(RuleEditorTexts::nonMatchLine({ a }, {}), std::nullopt);
    // A later file's reason is never used in place of the first one's.
    EXPECT_EQ(RuleEditorTexts::nonMatchLine({ a, b }, { { b.path, reason } }), std::nullopt);
    EXPECT_EQ(RuleEditorTexts::nonMatchLine({ a }, { { a.path, reason } }),
        s("1 file does not match. For example a.txt: Extension is not pdf."));
    // Both files are counted, although only a.txt has a reason.
    EXPECT_EQ(RuleEditorTexts::nonMatchLine({ a, b }, { { a.path, reason } }),
        s("2 files do not match. For example a.txt: Extension is not pdf."));
}

TEST(RuleEditorTexts, ProblemLinesWaitForTheFirstSave)
{
    // All four texts are filled in, yet the fourth has no place in the lines expected below, even
    // once they are shown.
    const Store::RuleProblems problems { s("Give the rule a name."), s("Type what to look for."),
        s("Choose a destination folder."), s("Add a watched folder first.") };
    EXPECT_EQ(RuleEditorTexts::problemLines(problems, false), RuleEditorTexts::ProblemLines {});
    EXPECT_EQ(RuleEditorTexts::problemLines(problems, true),
        (RuleEditorTexts::ProblemLines { problems.name, problems.condition, problems.destination }));
}

TEST(PlannedMoveText, OutcomeByAction)
{
    // Two folders at most are named before the file: /home/u/Documents/Invoices/2026 shortens to
    // Invoices/2026. A {title} still open in the name is drawn as ✦ title.
    Sort::PlannedMove move = plan(s("scan.pdf"), s("/home/u/Documents/Invoices/2026"));
    move.fileName = s("{title} 2026.pdf");
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ Invoices/2026/✦ title 2026.pdf"));
    move.action = Engine::RuleAction::copy;
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ copy to Invoices/2026/✦ title 2026.pdf"));
    // A kept file stays where it is, so its outcome names no folder. The reason follows after a
    // dot; in the tooltip it stands on a line of its own under the full path.
    move.action = Engine::RuleAction::keep;
    move.fileName = s("Scan 001.pdf");
    move.reason = s("Date from the name");
    EXPECT_EQ(PlannedMoveText::outcome(move), s("→ renamed Scan 001.pdf · Date from the name"));
    EXPECT_EQ(PlannedMoveText::tooltip(move), s("/home/u/Documents/Invoices/2026/Scan 001.pdf\nDate from the name"));

    Sort::PlannedMove photo = plan(s("IMG_1.heic"), s("/p/Photos"));
    // Followers are listed by extension in the order given here, and the spelling differs by kind:
    // dng is shown in capitals, xmp is not.
    photo.followers = { { s("IMG_1.dng"), s("/d/IMG_1.dng"), 2, 1 }, { s("IMG_1.xmp"), s("/d/IMG_1.xmp"), 3, 1 } };
    EXPECT_EQ(PlannedMoveText::outcome(photo), s("→ p/Photos/IMG_1.heic · with DNG, xmp"));

    // Without a folder to start from only the name is shown. With /home/u the text is the path
    // below it, so /home/u/Downloads/IMG_1.heic gives Downloads/IMG_1.heic.
    EXPECT_EQ(PlannedMoveText::fileText(photo, std::nullopt), s("IMG_1.heic"));
    EXPECT_EQ(PlannedMoveText::fileText(photo, s("/home/u")), s("Downloads/IMG_1.heic"));
}

} // namespace
