// What the sort engine costs per new file beyond its own waits: 10,000 small
// files (TW_BENCH_FILES) dropped into a watched folder, noticed, scanned,
// planned, moved and recorded with History observed as the window observes
// it, against a plain loop doing the same durable steps on the same number of
// files (see BenchDisk.h), in scratch folders on a disk; then the same for a
// mix of kinds under several rules.

#include "bench/BenchDisk.h"
#include "bench/SortRuns.h"

#include <benchmark/benchmark.h>

namespace {

const int kFilesArg = BenchDisk::filesArg(10000);

BenchDisk::SortRun reports(int count)
{
    return BenchDisk::filesOfExtension(count, QStringLiteral("report"), QStringLiteral("pdf"), QByteArray(4096, 'x'),
        QStringLiteral("new files through the live path"));
}

void BM_PlainDurableLoop(benchmark::State& state)
{
    BenchDisk::runPlainLoop(state, reports(static_cast<int>(state.range(0))));
}

void BM_EngineSortsNewFiles(benchmark::State& state)
{
    BenchDisk::runLiveSort(state, reports(static_cast<int>(state.range(0))));
}

BenchDisk::SortRun mixed(int count)
{
    return BenchDisk::mixedFiles(count, QStringLiteral("new mixed files through the live path"));
}

void BM_PlainDurableLoopMixed(benchmark::State& state)
{
    BenchDisk::runPlainLoop(state, mixed(static_cast<int>(state.range(0))));
}

void BM_EngineSortsMixedFiles(benchmark::State& state)
{
    BenchDisk::runLiveSort(state, mixed(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_PlainDurableLoop)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSortsNewFiles)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDurableLoopMixed)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSortsMixedFiles)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
