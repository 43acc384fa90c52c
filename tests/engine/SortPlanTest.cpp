/*
 * Tests the step from a file's facts and an ordered list of rules to a plan: which rule decides,
 * which folder and name result, and which tags come along. It also checks the questions asked
 * beforehand, namely whether text, a title or photo data must be read at all. Two parameterised
 * suites cover text reading and the choice of date, and plain tests cover folders, tags and the
 * counter. Only the counter test looks at real folders; elsewhere the facts are made up and the
 * current moment is fixed.
 */
#include "engine/SortPlan.h"
#include "tests/engine/DecideFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Engine;
using namespace DecideFixtures;

namespace {

const Calendar berlin = Calendar::gregorian(QTimeZone("Europe/Berlin"));
// Fixed in 2025, a year that no other date in these tests uses, so a plan that fell back to the
// current moment shows it in its folder and name.
const QDateTime now = berlin.moment(2025, 6, 15, 10, 0);

// Takes the rule by value and returns the changed copy. Calls can therefore be nested with
// withPattern and disabled, and a rule shared by several checks stays as it was.
RuleSpec withDateSource(RuleSpec spec, DateSource source)
{
    spec.dateSource = source;
    return spec;
}

RuleSpec withPattern(RuleSpec spec, const char* pattern)
{
    spec.renamePattern = QString::fromUtf8(pattern);
    return spec;
}

struct NeedsTextCase {
    // Serves as the printed value and as the suffix of the test name, so it must be unique in its
    // suite and use only letters and digits.
    const char* label;
    QList<RuleSpec> rules;
    const char* fileName;
    bool needsText;
    friend void PrintTo(const NeedsTextCase& c, std::ostream* out) { *out << c.label; }
};

class NeedsTextCases : public ::testing::TestWithParam<NeedsTextCase> { };

} // namespace

TEST_P(NeedsTextCases, ReadsTextOnlyWhenARuleCanUseIt)
{
    const NeedsTextCase& c = GetParam();
    // Reading text is costly to do for nothing, so the answer should be true only if the text
    // could change which rule wins or what the winner produces.
    EXPECT_EQ(Sorter::needsText(facts(c.fileName), c.rules, now, berlin), c.needsText);
}

// Order matters: an extension rule that catches the PDF first makes a later text rule irrelevant.
// A text rule in front needs the text of a.pdf and a.jpg but not of a.zip. With all conditions
// required, a failed extension settles the matter, so a.jpeg needs no text. A rule that matches by
// extension still needs it for a document date or {title}. Disabled rules, rules without
// conditions and partial downloads ask for nothing.
INSTANTIATE_TEST_SUITE_P(Rules, NeedsTextCases,
    ::testing::Values(
        NeedsTextCase { "ExtensionRuleFirstCatchesPdf",
            { rule("Pdf", { extensionIs("pdf") }), rule("Invoices", { contentsContain("invoice") }) }, "a.pdf", false },
        NeedsTextCase { "TextRuleFirstForPdf",
            { rule("Invoices", { contentsContain("invoice") }), rule("Pdf", { extensionIs("pdf") }) }, "a.pdf", true },
        NeedsTextCase { "TextRuleFirstForJpeg",
            { rule("Invoices", { contentsContain("invoice") }), rule("Pdf", { extensionIs("pdf") }) }, "a.jpg", true },
        NeedsTextCase { "TextRuleFirstForZip",
            { rule("Invoices", { contentsContain("invoice") }), rule("Pdf", { extensionIs("pdf") }) }, "a.zip", false },
        NeedsTextCase { "MatchAnyTextOrName",
            { rule("Scans", { contentsContain("invoice"), nameContains("scan") }, false) }, "holiday.pdf", true },
        NeedsTextCase { "MatchAllExtensionAndTextForPdf",
            { rule("Invoices", { extensionIs("pdf"), contentsContain("invoice") }) }, "a.pdf", true },
        NeedsTextCase { "MatchAllExtensionAndTextForJpeg",
            { rule("Invoices", { extensionIs("pdf"), contentsContain("invoice") }) }, "a.jpeg", false },
        NeedsTextCase { "DocumentDateOfACaughtPdf",
            { withDateSource(rule("Pdf", { extensionIs("pdf") }), DateSource::document) }, "a.pdf", true },
        NeedsTextCase { "TitleInPattern",
            { withPattern(rule("Pdf", { extensionIs("pdf") }), "{title} {date}") }, "a.pdf", true },
        NeedsTextCase { "DisabledTextRule",
            { disabled(rule("Invoices", { contentsContain("invoice") })), rule("Pdf", { extensionIs("pdf") }) },
            "a.pdf", false },
        NeedsTextCase { "TextRuleWithoutConditionsOtherThanDate",
            { withDateSource(rule("Empty", {}), DateSource::document) }, "a.pdf", false },
        NeedsTextCase { "PartialDownload",
            { rule("Invoices", { contentsContain("invoice") }) }, "a.pdf.crdownload", false },
        NeedsTextCase { "NoRules", {}, "a.pdf", false }),
    [](const ::testing::TestParamInfo<NeedsTextCase>& param) { return std::string(param.param.label); });

TEST(SortPlan, PhotoAndSourceNeeds)
{
    const RuleSpec byCamera = withPattern(rule("Camera", { extensionIs("jpg") }), "{camera} {date}");
    const RuleSpec byTaken = withDateSource(rule("Taken", { extensionIs("jpg") }), DateSource::taken);
    // The {camera} token and the taken date are each enough on their own to need photo data.
    // Switching the rule off cancels both.
    EXPECT_TRUE(needsPhotoInfo(byCamera));
    EXPECT_TRUE(needsPhotoInfo(byTaken));
    EXPECT_FALSE(needsPhotoInfo(disabled(byCamera)));
    EXPECT_FALSE(needsPhotoInfo(disabled(byTaken)));
    EXPECT_FALSE(needsPhotoInfo(rule("Plain", { extensionIs("jpg") })));

    // Unlike the two other questions in this test, this one answers yes for a disabled rule as
    // well.
    EXPECT_TRUE(usesSource(disabled(rule("Bank", { extensionIs("pdf"), sourceContains("bank") }))));
    EXPECT_FALSE(usesSource(rule("Pdf", { extensionIs("pdf") })));

    EXPECT_TRUE(needsTextOrTitle(withPattern(rule("T", { extensionIs("pdf") }), "{title}")));
    EXPECT_FALSE(needsTextOrTitle(disabled(withPattern(rule("T", { extensionIs("pdf") }), "{title}"))));
    EXPECT_TRUE(needsTextOrTitle(rule("C", { contentsContain("x") })));
}

namespace {

struct DateCase {
    const char* label;
    DateSource source;
    FileFacts facts;
    QDateTime expected;
    friend void PrintTo(const DateCase& c, std::ostream* out) { *out << c.label; }
};

class PlanDateCases : public ::testing::TestWithParam<DateCase> { };

// The three leading dates are passed in the order added, taken, found. An empty one leaves that
// fact missing, which is how the cases force a fallback.
FileFacts photo(std::optional<QDateTime> added, std::optional<QDateTime> taken, std::optional<QDateTime> found,
    std::optional<QDateTime> document = std::nullopt)
{
    // The capital extension must still satisfy the rule for "jpg" and must come out unchanged in
    // the planned name.
    FileFacts f = FileFacts::fromName(QStringLiteral("Scan.JPG"));
    f.dateAdded = added;
    f.dateTaken = taken;
    f.foundDate = found;
    // The origin is set only together with a date, so the facts never claim a source for a date
    // that is missing.
    if (found)
        f.foundDateOrigin = DateOrigin::fileName;
    if (document) {
        // A document date is read from text, so the facts get some text along with it.
        f.pdfText = QStringLiteral("text");
        f.documentDate = document;
    }
    return f;
}

// Each of the four dates lies in a different year, so picking the wrong one changes the folder as
// well as the name.
const QDateTime added = berlin.moment(2023, 1, 2, 8, 0);
const QDateTime taken = berlin.moment(2021, 7, 4, 9, 30, 5);
const QDateTime found = berlin.moment(2022, 11, 30, 18, 0);
const QDateTime inText = berlin.moment(2020, 2, 29, 12, 0);

} // namespace

TEST_P(PlanDateCases, SubfolderAndNameUseTheChosenDate)
{
    const DateCase& c = GetParam();
    RuleSpec spec = withDateSource(withPattern(rule("Photos", { extensionIs("jpg") }), "{date} {name}"), c.source);
    spec.subfolder = SubfolderPattern::yearMonth;
    spec.destination = QStringLiteral("/Users/x/Archive");
    const std::optional<SortPlan> plan = SortPlan::make(c.facts, { spec }, now, berlin);
    ASSERT_TRUE(plan.has_value());
    // The expected strings are built from the same calendar the plan uses. For the taken date this
    // gives the folder /Users/x/Archive/2021/2021-07 and the name "2021-07-04 Scan.JPG".
    const DateParts parts(c.expected, berlin);
    EXPECT_EQ(plan->folder, QStringLiteral("/Users/x/Archive/") + parts.year + QLatin1Char('/') + parts.year
            + QLatin1Char('-') + parts.month);
    EXPECT_EQ(plan->fileName,
        parts.year + QLatin1Char('-') + parts.month + QLatin1Char('-') + parts.day + QStringLiteral(" Scan.JPG"));
    // Compares the full moment, since the folder and name above would hide a wrong time of day.
    EXPECT_EQ(planDate(c.source, c.facts, now), c.expected);
}

// A taken date falls back to the date found in the name, then to the added date, then to now. A
// document date goes straight to the added date and skips the found one. A missing added date goes
// to now, even when taken and found dates are there.
INSTANTIATE_TEST_SUITE_P(Sources, PlanDateCases,
    ::testing::Values(DateCase { "AddedPresent", DateSource::added, photo(added, taken, std::nullopt), added },
        DateCase { "AddedMissing", DateSource::added, photo(std::nullopt, taken, found), now },
        DateCase { "TakenPresent", DateSource::taken, photo(added, taken, std::nullopt), taken },
        DateCase { "TakenFallsBackToNameDate", DateSource::taken, photo(added, std::nullopt, found), found },
        DateCase { "TakenFallsBackToAdded", DateSource::taken, photo(added, std::nullopt, std::nullopt), added },
        DateCase { "TakenFallsBackToNow", DateSource::taken, photo(std::nullopt, std::nullopt, std::nullopt), now },
        DateCase { "DocumentPresent", DateSource::document, photo(added, taken, found, inText), inText },
        DateCase { "DocumentFallsBackToAdded", DateSource::document, photo(added, taken, found), added },
        DateCase { "DocumentFallsBackToNow", DateSource::document, photo(std::nullopt, taken, found), now }),
    [](const ::testing::TestParamInfo<DateCase>& param) { return std::string(param.param.label); });

TEST(SortPlan, FolderForEachAction)
{
    FileFacts f = facts("Scan.pdf");
    // The years in the expected folders come from this date; the current moment would give 2025.
    f.dateAdded = berlin.moment(2024, 3, 7, 9, 0);

    RuleSpec move = rule("Archive", { extensionIs("pdf") });
    move.destination = QStringLiteral("/Users/x/Archive");
    const struct {
        SubfolderPattern pattern;
        const char* folder;
    } subfolders[] = {
        { SubfolderPattern::none, "/Users/x/Archive" },
        { SubfolderPattern::year, "/Users/x/Archive/2024" },
        { SubfolderPattern::yearMonth, "/Users/x/Archive/2024/2024-03" },
    };
    for (const auto& c : subfolders) {
        // Just the subfolder changes between rounds, so a difference in the folder can come from
        // nothing else.
        move.subfolder = c.pattern;
        EXPECT_EQ(SortPlan::make(f, { move }, now, berlin)->folder, QString::fromUtf8(c.folder));
    }

    RuleSpec keep = withPattern(rule("Keep", { extensionIs("pdf") }), "{date} {name}");
    keep.action = RuleAction::keep;
    // Set on purpose: a file kept in place stays in the folder passed as the last argument, and no
    // year is appended. The new name still applies.
    keep.subfolder = SubfolderPattern::year;
    const std::optional<SortPlan> inPlace = SortPlan::make(f, { keep }, now, berlin, {}, QStringLiteral("/home/u/Downloads"));
    ASSERT_TRUE(inPlace.has_value());
    EXPECT_EQ(inPlace->folder, QStringLiteral("/home/u/Downloads"));
    EXPECT_EQ(inPlace->fileName, QStringLiteral("2024-03-07 Scan.pdf"));
    // Without that folder a keep rule has no place to put the result, so there is no plan.
    EXPECT_FALSE(SortPlan::make(f, { keep }, now, berlin).has_value());
}

TEST(SortPlan, FirstMatchDecidesAndTagsKeepTheirOrder)
{
    RuleSpec pdf = rule("Pdf", { extensionIs("pdf") });
    pdf.tags = { QStringLiteral("Work"), QStringLiteral("Tax") };
    const RuleSpec anyPdf = rule("Also", { kindIs("pdf") });
    // The switched-off copy in front is passed over and the enabled one at the end comes too late,
    // so the rule in the middle decides.
    const std::optional<SortPlan> plan = SortPlan::make(facts("a.pdf"), { disabled(anyPdf), pdf, anyPdf }, now, berlin);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->rule.name, QStringLiteral("Pdf"));
    // Lists compare element by element, so this also fails if the tags are sorted or swapped.
    EXPECT_EQ(plan->tags, (QStringList { QStringLiteral("Work"), QStringLiteral("Tax") }));
    EXPECT_EQ(plan->fileName, QStringLiteral("a.pdf"));

    EXPECT_FALSE(SortPlan::make(facts("a.zip"), { pdf }, now, berlin).has_value());
    // The name ends in .part, a download still in progress, so no plan is made.
    EXPECT_FALSE(SortPlan::make(facts("a.pdf.part"), { pdf }, now, berlin).has_value());
}

TEST(SortPlan, CounterSkipsStemsTakenInTheDestination)
{
    TestSupport::TempDir dir;
    RuleSpec scans = withPattern(rule("Scans", { extensionIs("pdf") }), "Scan {counter}");

    // This folder is not created. A missing destination has no taken stems, so counting starts at
    // 001.
    scans.destination = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(SortPlan::make(facts("x.pdf"), { scans }, now, berlin)->fileName, QStringLiteral("Scan 001.pdf"));

    scans.destination = dir.makeFolder(QStringLiteral("lower"));
    // Differs from the wanted stem only in case and must still block it, or two names could clash
    // on a file system that ignores case.
    dir.write(QStringLiteral("lower/scan 001.pdf"));
    EXPECT_EQ(SortPlan::make(facts("x.pdf"), { scans }, now, berlin)->fileName, QStringLiteral("Scan 002.pdf"));

    // Subfolders and hidden entries count as taken stems too.
    scans.destination = dir.makeFolder(QStringLiteral("folders"));
    dir.makeFolder(QStringLiteral("folders/Scan 001"));
    dir.write(QStringLiteral("folders/Scan 002"));
    EXPECT_EQ(SortPlan::make(facts("x.pdf"), { scans }, now, berlin)->fileName, QStringLiteral("Scan 003.pdf"));
    EXPECT_TRUE(SortPlan::isStemTaken(QStringLiteral("scan 001"), scans.destination));
    dir.write(QStringLiteral("folders/.hidden.txt"));
    // Only the last suffix is removed, so the stem of ".hidden.txt" is ".hidden", with its leading
    // dot.
    EXPECT_TRUE(SortPlan::isStemTaken(QStringLiteral(".hidden"), scans.destination));
    EXPECT_FALSE(SortPlan::isStemTaken(QStringLiteral("Scan 004"), scans.destination));

    // A caller's test replaces the listing and sees the plan's folder.
    QStringList asked;
    const SortPlan::StemTest callerTest = [&asked](const QString& stem, const QString& folder) {
        asked << folder;
        // Returning true means taken, so every stem but "Scan 005" is refused. On disk "Scan 003"
        // is free, so a result of 005 shows that the listing was not used.
        return stem != QLatin1String("Scan 005");
    };
    EXPECT_EQ(SortPlan::make(facts("x.pdf"), { scans }, now, berlin, callerTest)->fileName,
        QStringLiteral("Scan 005.pdf"));
    // One question for each number from 001 to 005. The stem test runs while the plan is being
    // made, so asked must outlive the call that fills it.
    EXPECT_EQ(asked.size(), 5);
    EXPECT_EQ(asked.first(), scans.destination);
}
