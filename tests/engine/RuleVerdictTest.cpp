/*
 * Checks the explanation that each rule gets for one file: off, missed, caught, or matching after
 * another rule had already caught it. Verdicts come back in the order of the rules, and the first
 * enabled rule that matches is the catcher whose name the later matches carry. One test compares
 * that catcher with Sorter::firstMatch, since the explanation and the real sorting must agree.
 * Rules and file facts come from the shared fixtures.
 */
#include "engine/RuleVerdict.h"
#include "engine/Sorter.h"
#include "tests/engine/DecideFixtures.h"

#include <gtest/gtest.h>

using namespace Engine;
using namespace DecideFixtures;

namespace Engine {

// GoogleTest finds this by the namespace of its argument, so it has to stand in Engine beside
// RuleVerdict. In the unnamed namespace below it would not be found, and a failed comparison would
// print without these fields.
void PrintTo(const RuleVerdict& verdict, std::ostream* out)
{
    *out << '{' << verdict.ruleName.toStdString() << ", " << int(verdict.kind.value) << ' '
         << verdict.kind.caughtBy.toStdString() << ", " << verdict.text.toStdString() << '}';
}

} // namespace Engine

namespace {

const Calendar berlin = Calendar::gregorian(QTimeZone("Europe/Berlin"));
const QDateTime now = berlin.moment(2025, 6, 15, 10, 0);
using Kind = RuleVerdict::Kind;

} // namespace

TEST(RuleVerdict, OneVerdictPerRuleInOrder)
{
    const RuleSpec pdf = rule("Pdf", { extensionIs("pdf") });
    const RuleSpec kind = rule("Kind", { kindIs("PDF") });
    const RuleSpec named = rule("Named", { nameContains("rep"), extensionIs("pdf") });
    const RuleSpec zip = rule("Zip", { extensionIs("zip") });
    // An enabled rule without conditions is reported as off. It does not catch everything.
    const RuleSpec noConditions = rule("Empty", {});
    // The first condition holds and the second fails, so the text has to name the second one.
    const RuleSpec secondFails = rule("Both", { extensionIs("pdf"), nameContains("invoice") });
    // The false lets a single matching condition suffice. When all fail there is no single
    // culprit, so the text gives their number.
    const RuleSpec anyOfThree = rule("Any", { extensionIs("zip"), nameContains("x"), kindIs("image") }, false);

    // The disabled Pdf rule near the front must not become the catcher. The enabled one at index 5
    // does, and Kind and Named behind it point to it.
    const QList<RuleVerdict> verdicts = RuleVerdict::verdicts(facts("report.pdf"),
        { disabled(zip), disabled(pdf), noConditions, secondFails, anyOfThree, pdf, kind, named, zip }, now, berlin);
    const QList<RuleVerdict> expected {
        { QStringLiteral("Zip"), Kind::off(), QStringLiteral("Off") },
        { QStringLiteral("Pdf"), Kind::off(), QStringLiteral("Off") },
        { QStringLiteral("Empty"), Kind::off(), QStringLiteral("Off") },
        { QStringLiteral("Both"), Kind::misses(), QStringLiteral("Name does not contain invoice") },
        { QStringLiteral("Any"), Kind::misses(), QStringLiteral("None of its 3 conditions holds") },
        { QStringLiteral("Pdf"), Kind::catches(), QStringLiteral("Extension is pdf") },
        { QStringLiteral("Kind"), Kind::alsoMatches(QStringLiteral("Pdf")), QStringLiteral("Kind is PDF") },
        { QStringLiteral("Named"), Kind::alsoMatches(QStringLiteral("Pdf")),
            QStringLiteral("Name contains rep and Extension is pdf") },
        { QStringLiteral("Zip"), Kind::misses(), QStringLiteral("Extension is not zip") },
    };
    EXPECT_EQ(verdicts, expected);

    // The catcher is always the rule first match returns.
    const QList<RuleSpec> rules { disabled(pdf), secondFails, kind, pdf };
    const auto first = Sorter::firstMatch(facts("report.pdf"), rules, now, berlin);
    const QList<RuleVerdict> again = RuleVerdict::verdicts(facts("report.pdf"), rules, now, berlin);
    // Stops the test before first is dereferenced below, which would be undefined for an empty
    // optional.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(again[2].kind, Kind::catches());
    EXPECT_EQ(again[2].ruleName, first->name);

    EXPECT_TRUE(RuleVerdict::verdicts(facts("report.pdf"), {}, now, berlin).isEmpty());
}

TEST(RuleVerdict, PartialDownloadMissesEveryEnabledRule)
{
    const QList<RuleVerdict> verdicts = RuleVerdict::verdicts(facts("report.pdf.crdownload"),
        { rule("Pdf", { extensionIs("pdf") }), disabled(rule("Off", { extensionIs("crdownload") })),
            rule("Partial", { extensionIs("crdownload") }) },
        now, berlin);
    ASSERT_EQ(verdicts.size(), 3);
    EXPECT_EQ(verdicts[0], (RuleVerdict { QStringLiteral("Pdf"), Kind::misses(), QStringLiteral("The file is still downloading") }));
    EXPECT_EQ(verdicts[1].kind, Kind::off());
    // Even a rule that asks for this very extension misses, because an unfinished download is
    // ruled out before its conditions count. The disabled rule still reads as off.
    EXPECT_EQ(verdicts[2].kind, Kind::misses());
}

TEST(RuleVerdict, RuleWithEmptyNameStillCountsAsCatcher)
{
    const QList<RuleVerdict> verdicts = RuleVerdict::verdicts(facts("a.pdf"),
        { rule("", { extensionIs("pdf") }), rule("Later", { extensionIs("pdf") }) }, now, berlin);
    ASSERT_EQ(verdicts.size(), 2);
    EXPECT_EQ(verdicts[0].kind, Kind::catches());
    EXPECT_EQ(verdicts[1].kind, Kind::alsoMatches(QString()));
    // The catcher's name is part of the comparison, so the checks on kind above also prove which
    // rule caught the file.
    EXPECT_NE(Kind::alsoMatches(QStringLiteral("A")), Kind::alsoMatches(QStringLiteral("B")));
}
