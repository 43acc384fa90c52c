// Name order against a plain case-insensitive compare: the collator's cost.
#include "engine/Text.h"

#include <benchmark/benchmark.h>

// Sorts the same 1,000 shuffled names with Engine::Text::sortNames() and with a plain stable sort,
// so the two times can be compared directly.
static QStringList sampleNames()
{
    QStringList names;
    // 7919 and 1000 share no factor, so each number from 0 to 999 comes up once: 0, 919, 838 and
    // so on.
    for (int i = 0; i < 1000; ++i)
        names << QStringLiteral("Scan %1 report.pdf").arg((i * 7919) % 1000);
    return names;
}

static void BM_SortNamesCollator(benchmark::State& state)
{
    const QStringList names = sampleNames();
    for (auto _ : state) {
        // A fresh unsorted copy, or later rounds would sort a sorted list.
        QStringList copy = names;
        Engine::Text::sortNames(copy);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortNamesCollator);

static void BM_SortNamesBaseline(benchmark::State& state)
{
    const QStringList names = sampleNames();
    for (auto _ : state) {
        QStringList copy = names;
        std::stable_sort(copy.begin(), copy.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortNamesBaseline);

BENCHMARK_MAIN();
