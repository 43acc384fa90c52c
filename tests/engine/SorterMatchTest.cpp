/*
 * Checks how the rules in a list are tried on a file and how the outcome is put into words. Small
 * helpers build rules in memory, and file facts come from a bare name, so no files are needed.
 * firstMatch gives the rule that catches a file, and matchReason explains that rule or, when none
 * catches, the one that came closest. Both are given a fixed moment and calendar, so results do
 * not depend on the day or time zone of the run.
 */
#include "engine/Sorter.h"

#include <gtest/gtest.h>

using namespace Engine;
using Field = Condition::Field;
using Comparison = Condition::Comparison;

namespace {

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

const Calendar berlin = Calendar::gregorian(QTimeZone("Europe/Berlin"));
// Built from berlin, so it must stay below it: globals in one file are set up in the order they
// are written.
const QDateTime now = berlin.moment(2025, 6, 15, 12);

Condition ext(const char* value)
{
    return { Field::fileExtension, Comparison::equals, str(value) };
}

Condition nameHas(const char* value)
{
    return { Field::name, Comparison::contains, str(value) };
}

RuleSpec rule(const char* name, QList<Condition> conditions, bool matchAll = true, bool enabled = true)
{
    RuleSpec spec;
    spec.name = str(name);
    spec.conditions = std::move(conditions);
    spec.matchAll = matchAll;
    spec.isEnabled = enabled;
    return spec;
}

// Reduces the result to the rule's name. No value means that no rule caught the file.
std::optional<QString> firstName(const char* fileName, const QList<RuleSpec>& rules)
{
    const auto found = Sorter::firstMatch(FileFacts(str(fileName)), rules, now, berlin);
    return found ? std::optional<QString>(found->name) : std::nullopt;
}

std::optional<MatchReason> reason(const char* fileName, const QList<RuleSpec>& rules)
{
    return Sorter::matchReason(FileFacts(str(fileName)), rules, now, berlin);
}

TEST(FirstMatch, MatchAllAndMatchAny)
{
    const QList<RuleSpec> rules {
        rule("Invoices", { ext("pdf"), nameHas("invoice") }, true),
        rule("Pictures", { ext("jpg"), ext("png") }, false),
    };
    EXPECT_EQ(firstName("Invoice 3.pdf", rules), str("Invoices"));
    // Holds one of the two conditions, which is not enough when all must hold. Pictures below
    // needs only one of its two.
    EXPECT_FALSE(firstName("Manual.pdf", rules));
    EXPECT_EQ(firstName("cat.png", rules), str("Pictures"));
    EXPECT_EQ(firstName("cat.JPG", rules), str("Pictures"));
    EXPECT_FALSE(firstName("cat.gif", rules));
}

TEST(FirstMatch, ListOrderAloneDecides)
{
    const QList<RuleSpec> rules {
        rule("Any PDF", { ext("pdf") }),
        rule("Invoices", { ext("pdf"), nameHas("invoice") }),
    };
    // Both rules hold and the second is narrower, yet the first in the list is taken. The single
    // condition checked below belongs to that first rule.
    EXPECT_EQ(firstName("invoice.pdf", rules), str("Any PDF"));
    const auto found = Sorter::firstMatch(FileFacts(str("invoice.pdf")), rules, now, berlin);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->conditions.size(), 1);
}

TEST(FirstMatch, DisabledRulesRulesWithoutConditionsAndPartialDownloads)
{
    EXPECT_FALSE(firstName("a.pdf", { rule("Off", { ext("pdf") }, true, false) }));
    // By plain logic, "all conditions hold" is true for an empty list, and such a rule would catch
    // every file. It has to be refused separately.
    EXPECT_FALSE(firstName("a.pdf", { rule("Empty", {}) }));
    EXPECT_FALSE(firstName("a.pdf", {}));
    EXPECT_EQ(firstName("a.pdf", { rule("Off", { ext("pdf") }, true, false), rule("On", { ext("pdf") }) }), str("On"));
    // A disabled rule or one without conditions is not offered as the closest one either.
    EXPECT_FALSE(reason("a.pdf", { rule("Off", { ext("pdf") }, true, false), rule("Empty", {}) }));

    // Each name below contains an a, so this rule would catch all three if partial downloads were
    // not left out whatever the rules say.
    const QList<RuleSpec> catchAll { rule("Everything", { ext("crdownload"), ext("PART"), nameHas("a") }, false) };
    for (const char* name : { "a.crdownload", "a.CRDOWNLOAD", "a.part" }) {
        EXPECT_FALSE(firstName(name, catchAll)) << name;
        EXPECT_FALSE(reason(name, catchAll)) << name;
    }
}

TEST(FirstMatch, RuleTestItself)
{
    // The rule's own test also refuses disabled and empty rules, not only the search through the
    // list.
    EXPECT_TRUE(rule("R", { ext("pdf") }).matches(FileFacts(str("a.pdf")), now, berlin));
    EXPECT_FALSE(rule("R", {}).matches(FileFacts(str("a.pdf")), now, berlin));
    EXPECT_FALSE(rule("R", { ext("pdf") }, true, false).matches(FileFacts(str("a.pdf")), now, berlin));
}

TEST(FirstMatch, NameOnly)
{
    const Condition thisYear { Field::dateAdded, Comparison::isThisYear, QString() };
    const Condition other { Field::kind, Comparison::equals, str("other") };
    const QList<RuleSpec> rules {
        rule("Recent", { thisYear }),
        rule("Plain", { other }),
        rule("Bank", { { Field::source, Comparison::contains, str("bank") } }),
    };
    // With only a name to go by, there is no date added and no source, so Recent and Bank cannot
    // hold. README has no extension and counts as kind other.
    const auto found = Sorter::match(str("README"), rules);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, str("Plain"));
    EXPECT_FALSE(Sorter::match(str("statement.pdf"), rules));
}

TEST(MatchReason, TextOfTheCatchingRule)
{
    // When all conditions must hold, the first two are written out and the rest counted: five
    // conditions give two and "3 more". When any is enough, only the first that holds is named, so
    // "2024" is not mentioned in the last case although it holds too.
    const struct {
        const char* label;
        RuleSpec rule;
        const char* text;
    } cases[] = {
        { "oneCondition", rule("R", { ext("pdf") }), "Extension is pdf" },
        { "twoConditions", rule("R", { ext("pdf"), nameHas("inv") }), "Extension is pdf and Name contains inv" },
        { "threeConditions", rule("R", { ext("pdf"), nameHas("inv"), nameHas("2024") }),
            "Extension is pdf and Name contains inv and 1 more" },
        { "fiveConditions", rule("R", { ext("pdf"), nameHas("i"), nameHas("n"), nameHas("v"), nameHas("o") }),
            "Extension is pdf and Name contains i and 3 more" },
        { "anySecondHolds", rule("R", { ext("doc"), nameHas("inv"), nameHas("2024") }, false), "Name contains inv" },
    };
    for (const auto& c : cases) {
        const auto found = reason("invoice 2024.pdf", { c.rule });
        ASSERT_TRUE(found) << c.label;
        EXPECT_EQ(*found, (MatchReason { str("R"), true, str(c.text), true })) << c.label;
    }
}

TEST(MatchReason, ClosestRuleWhenNoneCatches)
{
    // The closest rule is the one with the largest share of conditions that hold. For "invoice
    // 2024.pdf", Half has 1 of 2 and ThreeQuarters has 3 of 4, so the latter wins and its first
    // failing condition is named. Equal shares keep the earlier rule. Off is passed over although
    // its condition would hold.
    const struct {
        const char* label;
        QList<RuleSpec> rules;
        // In these cases the last field is true when at least one condition held, even though the
        // rule did not catch the file.
        MatchReason expected;
    } cases[] = {
        { "anyOfThreeNoneHolds", { rule("Pictures", { ext("jpg"), ext("png"), ext("gif") }, false) },
            { str("Pictures"), false, str("None of its 3 conditions holds"), false } },
        { "anyOfOne", { rule("Pictures", { ext("jpg") }, false) },
            { str("Pictures"), false, str("Extension is not jpg"), false } },
        { "largerShareWins",
            { rule("Half", { ext("pdf"), nameHas("zzz") }),
                rule("ThreeQuarters", { ext("pdf"), nameHas("inv"), nameHas("zzz"), nameHas("2024") }) },
            { str("ThreeQuarters"), false, str("Name does not contain zzz"), true } },
        { "equalSharesEarlierStays", { rule("First", { ext("pdf"), nameHas("x1") }), rule("Second", { ext("pdf"), nameHas("x2") }) },
            { str("First"), false, str("Name does not contain x1"), true } },
        { "nothingHoldsFirstKept",
            { rule("Off", { ext("pdf") }, true, false), rule("A", { ext("doc") }), rule("B", { ext("txt") }) },
            { str("A"), false, str("Extension is not doc"), false } },
    };
    for (const auto& c : cases) {
        const auto found = reason("invoice 2024.pdf", c.rules);
        ASSERT_TRUE(found) << c.label;
        EXPECT_EQ(*found, c.expected) << c.label << ": " << found->ruleName.toStdString() << " / "
                                      << found->text.toStdString();
    }
}

TEST(RuleSpec, NeedsTextAndActions)
{
    RuleSpec spec = rule("R", { ext("pdf") });
    EXPECT_FALSE(spec.needsText());
    // A date taken from the document needs its text just as a condition on the text does. Once the
    // rule is disabled, neither asks for it.
    spec.dateSource = DateSource::document;
    EXPECT_TRUE(spec.needsText());
    spec = rule("R", { ext("pdf"), { Field::pdfText, Comparison::contains, str("iban") } });
    EXPECT_TRUE(spec.needsText());
    spec.isEnabled = false;
    EXPECT_FALSE(spec.needsText());

    EXPECT_EQ(allCases<RuleAction>(), (QList<RuleAction> { RuleAction::move, RuleAction::copy, RuleAction::keep }));
    EXPECT_EQ(label(RuleAction::keep), str("Keep in the same folder"));
    EXPECT_EQ(label(RuleAction::copy), str("Copy to"));
    // An unknown spelling gives no action instead of falling back to a default.
    EXPECT_FALSE(fromRaw<RuleAction>(str("Move")));
}

TEST(Sorter, ListPhrase)
{
    EXPECT_EQ(Sorter::listPhrase({ str("a") }), str("a"));
    EXPECT_EQ(Sorter::listPhrase({ str("a"), str("b") }), str("a and b"));
    // Two entries are written out and the other three counted, the same form as in the reasons
    // above.
    EXPECT_EQ(Sorter::listPhrase({ str("a"), str("b"), str("c"), str("d"), str("e") }), str("a and b and 3 more"));
}

} // namespace
