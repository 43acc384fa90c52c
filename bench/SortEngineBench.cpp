// What the sort engine costs per new file beyond its own waits: 10,000 small
// files (TW_BENCH_FILES) dropped into a watched folder, noticed, scanned,
// planned, moved and recorded with History observed as the window observes
// it, against a plain loop doing the same durable steps on the same number of
// files (see BenchDisk.h), in scratch folders on a disk.

#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/LiveSort.h"
#include "engine/Condition.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const int kFilesArg = BenchDisk::filesArg(10000);

QStringList dropReports(const QString& folder, int count)
{
    return BenchDisk::makeFiles(folder, count, QStringLiteral("report"), QStringLiteral("pdf"), QByteArray(4096, 'x'));
}

void BM_EngineSortsNewFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchDisk::runLiveSort(state, {
        [](Store::Rule& rule) {
            rule.setConditionsData(Engine::encodeConditions({ Engine::Condition { Engine::Condition::Field::fileExtension,
                Engine::Condition::Comparison::equals, QStringLiteral("pdf") } }));
        },
        [count](const QString& folder) { return static_cast<int>(dropReports(folder, count).size()); },
        QStringLiteral("new files through the live path"), QStringLiteral("the plain durable loop") });
}

void BM_PlainDurableLoop(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int count = static_cast<int>(state.range(0));
    BenchDisk::Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString sorted = dir.filePath(QStringLiteral("Sorted"));
        const QStringList sources = dropReports(dir.filePath(QStringLiteral("Downloads")), count);
        state.ResumeTiming();
        watch.start();
        const int moved = BenchDisk::plainDurableLoop(dir.path(), sources, [&sorted](const QString& source) {
            return sorted + source.mid(source.lastIndexOf(QLatin1Char('/')));
        });
        watch.stop();
        if (moved != count)
            state.SkipWithError("the plain loop did not move every file");
    }
    BenchDisk::noteBaseline(state, QStringLiteral("the plain durable loop"), watch.seconds() / count);
}

BENCHMARK(BM_PlainDurableLoop)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSortsNewFiles)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
