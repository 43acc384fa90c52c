// First match and plan for one file against a folder of 20 rules, the work done
// for every new file, beside a baseline of 20 bare extension comparisons.

#include "engine/Condition.h"
#include "engine/SortPlan.h"
#include "engine/Sorter.h"

#include <benchmark/benchmark.h>

using namespace Engine;

namespace {

// Shortens the rule lists below to one line per condition.
Condition condition(Condition::Field field, Condition::Comparison comparison, const QString& value)
{
    return Condition { field, comparison, value };
}

// Nineteen rules that miss the file (match-all ones with their kind holding), and a
// twentieth that catches it: the slowest path through first match.
QList<RuleSpec> folderRules()
{
    using F = Condition::Field;
    using C = Condition::Comparison;
    QList<RuleSpec> rules;
    for (int i = 0; i < 19; ++i) {
        RuleSpec rule;
        rule.name = QStringLiteral("Rule %1").arg(i);
        // Even numbers make ten match-all rules, odd ones nine that need just one condition. The
        // latter ask for "archive", since a kind that fits the sample would let them catch it.
        rule.matchAll = i % 2 == 0;
        rule.conditions = {
            condition(F::name, C::contains, QStringLiteral("statement-%1").arg(i)),
            condition(F::kind, C::equals, rule.matchAll ? QStringLiteral("PDF") : QStringLiteral("archive")),
            condition(F::source, C::contains, QStringLiteral("bank%1.example").arg(i)),
        };
        rule.destination = QStringLiteral("/home/u/Documents/Rule %1").arg(i);
        rules.append(rule);
    }
    RuleSpec catcher;
    catcher.name = QStringLiteral("Invoices");
    // Each value is found in sampleFacts(), though in another case for the name: "invoice" against
    // "Invoice-2024-0042.pdf".
    catcher.conditions = {
        condition(F::name, C::contains, QStringLiteral("invoice")),
        condition(F::kind, C::equals, QStringLiteral("pdf")),
        condition(F::source, C::contains, QStringLiteral("shop.example")),
    };
    catcher.destination = QStringLiteral("/home/u/Documents/Invoices");
    catcher.subfolder = SubfolderPattern::yearMonth;
    catcher.renamePattern = QStringLiteral("{date} {name}");
    catcher.tags = { QStringLiteral("Work") };
    rules.append(catcher);
    return rules;
}

FileFacts sampleFacts()
{
    FileFacts facts = FileFacts::fromName(QStringLiteral("Invoice-2024-0042.pdf"));
    facts.kind = FileKind::pdf;
    // Source of the "2024-03-07" that {date} puts into the planned name; 9:30 UTC is 10:30 in
    // Berlin, still the same day.
    facts.dateAdded = QDateTime(QDate(2024, 3, 7), QTime(9, 30), Qt::UTC);
    facts.sources = { QStringLiteral("https://shop.example/orders/42/invoice.pdf"), QStringLiteral("https://shop.example/") };
    return facts;
}

// A fixed "now" keeps the work the same whatever day the benchmark runs.
const QDateTime benchNow(QDate(2025, 6, 15), QTime(10, 0), Qt::UTC);

} // namespace

static void BM_BaselineExtensionCompare(benchmark::State& state)
{
    QStringList extensions;
    for (int i = 0; i < 20; ++i)
        extensions << QStringLiteral("ext%1").arg(i);
    // Puts the match at index 19, so indexOf compares all twenty entries, as first match has to
    // pass nineteen rules.
    extensions.last() = QStringLiteral("pdf");
    const FileFacts facts = sampleFacts();
    for (auto _ : state) {
        // Taking the extension from the name is part of the timed work: "Invoice-2024-0042.pdf"
        // gives "pdf".
        const QString extension = facts.name.mid(facts.name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
        benchmark::DoNotOptimize(extensions.indexOf(extension));
    }
}
BENCHMARK(BM_BaselineExtensionCompare);

static void BM_FirstMatch(benchmark::State& state)
{
    // Rules, facts and calendar are built before the loop, so only the matching is timed.
    const QList<RuleSpec> rules = folderRules();
    const FileFacts facts = sampleFacts();
    const Calendar calendar = Calendar::gregorian(QTimeZone("Europe/Berlin"));
    for (auto _ : state)
        benchmark::DoNotOptimize(Sorter::firstMatch(facts, rules, benchNow, calendar));
}
BENCHMARK(BM_FirstMatch);

static void BM_FirstMatchAndPlan(benchmark::State& state)
{
    const QList<RuleSpec> rules = folderRules();
    const FileFacts facts = sampleFacts();
    const Calendar calendar = Calendar::gregorian(QTimeZone("Europe/Berlin"));
    // Checked once, untimed. Only the last rule sets a rename pattern, so this name shows that the
    // plan came from it and that the nineteen before it missed. After SkipWithError the loop below
    // does not run, and no misleading time is reported.
    if (SortPlan::make(facts, rules, benchNow, calendar)->fileName != QLatin1String("2024-03-07 Invoice-2024-0042.pdf"))
        state.SkipWithError("the sample file is not planned by the last rule");
    for (auto _ : state)
        benchmark::DoNotOptimize(SortPlan::make(facts, rules, benchNow, calendar));
}
BENCHMARK(BM_FirstMatchAndPlan);

// Supplies the main function that runs the three benchmarks registered above.
BENCHMARK_MAIN();
