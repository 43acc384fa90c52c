// What the folder refresh costs the GUI thread: it runs at start-up, on every
// mount change and every minute while a destination is offline, and looks at
// every waiting row of History. A History of 100,000 records holds 10,000
// skipped rows (TW_BENCH_FILES) whose files are all still there, and 100 rows
// that wait for a volume that is not mounted. Measured: the GUI thread's CPU
// from the refresh until the engine is idle again (the call alone beside it),
// against a plain loop on the GUI thread that only looks whether each of
// those files exists.

#include "bench/BenchDisk.h"

#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/SorterFiles.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRecords = 100000;
constexpr int kOffline = 100;
const int kSkippedArg = BenchDisk::filesArg(10000);

struct History {
    QTemporaryDir dir { BenchDisk::scratchTemplate() };
    QStringList waiting;
    std::unique_ptr<Store::Context> store;
    std::unique_ptr<Platform::Settings> settings;
    TestSupport::FakeClock clock { QDateTime::currentDateTimeUtc() };
    std::unique_ptr<Sort::SortEngine> engine;

    explicit History(int skipped)
    {
        BenchDisk::describeScratch();
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        waiting = BenchDisk::makeFiles(downloads, skipped + kOffline, QStringLiteral("waiting"),
                                       QStringLiteral("bin"), QByteArray("x"));
        store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        // Paused: the refresh looks at the rows, no scan lists the folder.
        auto* folder = new Store::WatchedFolder(downloads);
        folder->setPaused(true);
        store->insert(folder);
        const QDateTime now = clock.now();
        for (int i = 0; i < kRecords; ++i) {
            Store::MoveRecord* record = nullptr;
            if (i < waiting.size()) {
                const QString& source = waiting.at(i);
                const bool offline = i >= skipped;
                record = new Store::MoveRecord(source.mid(downloads.size() + 1), source,
                    offline ? QStringLiteral("/mnt/tidewren-bench-no-volume/Out/%1").arg(i) : QString(), QString());
                record->setStatus(Store::MoveStatus::skipped);
                record->setSkipReason(offline ? Engine::SkipReason::destinationOffline : Engine::SkipReason::noRule);
            } else {
                const QString name = QStringLiteral("report %1.pdf").arg(i);
                record = new Store::MoveRecord(name, downloads + u'/' + name,
                    dir.filePath(QStringLiteral("Documents/")) + name, QStringLiteral("Reports"));
            }
            record->setDate(now.addSecs(-qint64(i)));
            store->insert(record);
        }
        if (!store->save())
            std::fprintf(stderr, "the History could not be written\n");
        settings = std::make_unique<Platform::Settings>(dir.filePath(QStringLiteral("settings.json")));
        engine = std::make_unique<Sort::SortEngine>(*store, clock, *settings);
    }

    // Made once per size; closed before the application object goes.
    static std::map<int, std::unique_ptr<History>>& made()
    {
        static std::map<int, std::unique_ptr<History>> histories;
        return histories;
    }
    static History& of(int skipped)
    {
        auto& found = made()[skipped];
        if (!found)
            found = std::make_unique<History>(skipped);
        return *found;
    }

    // Until the engine has nothing left running; the waits cost no CPU.
    void settle()
    {
        QTimer guard;
        guard.start(5);
        while (!engine->isIdle())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

double& existsLoopMs()
{
    static double ms = 0;
    return ms;
}

void BM_PlainExistsLoop(benchmark::State& state)
{
    History& history = History::of(static_cast<int>(state.range(0)));
    BenchDisk::Stopwatch watch;
    int found = 0;
    for (auto _ : state) {
        watch.start();
        for (const QString& path : std::as_const(history.waiting))
            found += Engine::Sorter::exists(path) ? 1 : 0;
        watch.stop();
    }
    benchmark::DoNotOptimize(found);
    const double gui = watch.guiCpuSeconds() / double(state.iterations()) * 1e3;
    state.counters["gui_cpu_ms"] = gui;
    existsLoopMs() = gui;
    std::fprintf(stderr, "plain loop over %lld files: %.1f ms of GUI-thread CPU\n",
                 static_cast<long long>(history.waiting.size()), gui);
}

void BM_RefreshFolders(benchmark::State& state)
{
    History& history = History::of(static_cast<int>(state.range(0)));
    history.engine->refreshFolders(); // the folder's status, once
    history.settle();
    BenchDisk::Stopwatch whole;
    BenchDisk::Stopwatch call;
    for (auto _ : state) {
        whole.start();
        call.start();
        history.engine->refreshFolders();
        call.stop();
        history.settle();
        whole.stop();
    }
    const double n = double(state.iterations());
    const double gui = whole.guiCpuSeconds() / n * 1e3;
    state.counters["gui_cpu_ms"] = gui;
    state.counters["call_gui_cpu_ms"] = call.guiCpuSeconds() / n * 1e3;
    state.counters["worker_cpu_ms"] = whole.workerCpuSeconds() / n * 1e3;
    state.counters["wall_ms"] = whole.seconds() / n * 1e3;
    if (existsLoopMs() > 0)
        state.counters["vs_exists_loop"] = gui / existsLoopMs();
    std::fprintf(stderr,
                 "refresh with %d waiting rows: %.1f ms GUI-thread CPU until idle (%.1f ms in the call), "
                 "%.1f ms on workers, %.1f ms wall; %.2fx the plain loop\n",
                 static_cast<int>(state.range(0)), gui, call.guiCpuSeconds() / n * 1e3,
                 whole.workerCpuSeconds() / n * 1e3, whole.seconds() / n * 1e3,
                 existsLoopMs() > 0 ? gui / existsLoopMs() : 0.0);
}

BENCHMARK(BM_PlainExistsLoop)->Arg(kSkippedArg)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshFolders)->Arg(kSkippedArg)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    History::made().clear();
    return 0;
}
