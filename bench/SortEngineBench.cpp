// What the sort engine costs per new file beyond its own waits: 10,000 small
// files (TW_BENCH_FILES) dropped into a watched folder, noticed, scanned,
// planned, moved and recorded with History observed as the window observes
// it, against a plain loop doing the same durable steps on the same number of
// files (see BenchDisk.h), in scratch folders on a disk; then the same for a
// mix of kinds under several rules, by the engine alone and by the program as
// it ships (main window, popover and tray label made, the window closed).

#include "bench/BenchDisk.h"
#include "bench/ProgramRuns.h"
#include "bench/SortRuns.h"

#include <QApplication>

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

void BM_ProgramSortsMixedFiles(benchmark::State& state)
{
    BenchDisk::runProgramSort(state,
        BenchDisk::mixedFiles(static_cast<int>(state.range(0)),
            QStringLiteral("new mixed files through the live path, window made")));
}

BENCHMARK(BM_PlainDurableLoop)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSortsNewFiles)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDurableLoopMixed)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineSortsMixedFiles)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramSortsMixedFiles)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The program's views need a platform; no screen is needed to measure them.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto home = BenchDisk::useScratchHome();
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(window);
    Q_INIT_RESOURCE(theme);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
