// A planned sort of the files already in a folder, survey included, against a
// plain loop doing the same durable steps directly (see BenchDisk.h). Both
// sides run in one process on 10,000 small files (TW_BENCH_FILES) in scratch
// folders on a disk: notes for one rule, and a mix of kinds for several rules.
// Their ratio is the figure to watch, with the CPU per file on the GUI thread.

#include "bench/BenchDisk.h"
#include "bench/SortRuns.h"

#include <benchmark/benchmark.h>

namespace {

const int kFilesArg = BenchDisk::filesArg(10000);
BenchDisk::SortRun notes(int count)
{
    return BenchDisk::filesOfExtension(
        count, QStringLiteral("note"), QStringLiteral("txt"), QByteArray(512, 'n'), QStringLiteral("planned sort"));
}

void BM_PlainDurableLoop(benchmark::State& state)
{
    BenchDisk::runPlainLoop(state, notes(static_cast<int>(state.range(0))));
}

void BM_PlannedSort(benchmark::State& state)
{
    BenchDisk::runPlannedSort(state, notes(static_cast<int>(state.range(0))));
}

BenchDisk::SortRun mixed(int count)
{
    return BenchDisk::mixedFiles(count, QStringLiteral("planned sort of mixed files"));
}

void BM_PlainDurableLoopMixed(benchmark::State& state)
{
    BenchDisk::runPlainLoop(state, mixed(static_cast<int>(state.range(0))));
}

void BM_PlannedSortMixed(benchmark::State& state)
{
    BenchDisk::runPlannedSort(state, mixed(static_cast<int>(state.range(0))));
}

// A new download while a planned sort of the run's files, or a survey of
// them, is under way: its trip to its place, the engine's waits skipped.
void BM_NewFileDuringPlannedSort(benchmark::State& state)
{
    BenchDisk::runNewFileDuring(state, notes(static_cast<int>(state.range(0))), BenchDisk::LongWork::plannedSort);
}

void BM_NewFileDuringSurvey(benchmark::State& state)
{
    BenchDisk::runNewFileDuring(state, mixed(static_cast<int>(state.range(0))), BenchDisk::LongWork::survey);
}

BENCHMARK(BM_PlainDurableLoop)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlannedSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDurableLoopMixed)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlannedSortMixed)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewFileDuringPlannedSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewFileDuringSurvey)->Arg(kFilesArg / 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
