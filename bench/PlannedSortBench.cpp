// A planned sort of the files already in a folder, survey included, against a
// plain loop doing the same durable steps directly (see BenchDisk.h). Both
// sides run in one process on 10,000 small files (TW_BENCH_FILES) in scratch
// folders on a disk; their ratio is the figure to watch.

#include "app/engine/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "engine/Condition.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const int kFilesArg = BenchDisk::filesArg(10000);

QStringList makeNotes(const QString& folder, int count)
{
    return BenchDisk::makeFiles(folder, count, QStringLiteral("note"), QStringLiteral("txt"), QByteArray(512, 'n'));
}

void BM_PlannedSort(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    int sorted = 0;
    BenchDisk::Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        makeNotes(downloads, count);
        auto store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        Platform::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        auto* folder = new Store::WatchedFolder(downloads);
        folder->setPaused(true); // the planned sort alone, no scans of new files
        store->insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Notes"), folder, dir.filePath(QStringLiteral("Notes")));
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("txt") } }));
        store->insert(rule);
        store->save();
        Sort::SortEngine engine(*store, Platform::Clock::system(), settings);
        state.ResumeTiming();
        watch.start();

        int reports = 0;
        const Sort::FolderSurvey survey = QCoro::waitFor(Sort::SortEngine::survey(
            { rule->spec() }, downloads, false, {}, true, true, [&reports](Sort::SortProgress) { ++reports; }, true,
            QDateTime::currentDateTimeUtc()));
        sorted = QCoro::waitFor(engine.sortNow(survey.matched, folder));

        watch.stop();
        state.PauseTiming();
        if (sorted != count || engine.sortedFiles() != count || reports < 2)
            state.SkipWithError("the planned sort did not sort every file");
        state.ResumeTiming();
    }
    BenchDisk::reportRatio(state, QStringLiteral("the plain durable loop"), QStringLiteral("planned sort"),
                           watch.seconds() / count);
}

void BM_PlainDurableLoop(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int count = static_cast<int>(state.range(0));
    BenchDisk::Stopwatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString notes = dir.filePath(QStringLiteral("Notes"));
        const QStringList sources = makeNotes(dir.filePath(QStringLiteral("Downloads")), count);
        state.ResumeTiming();
        watch.start();
        const int moved = BenchDisk::plainDurableLoop(dir.path(), sources, [&notes](const QString& source) {
            return notes + source.mid(source.lastIndexOf(QLatin1Char('/')));
        });
        watch.stop();
        if (moved != count)
            state.SkipWithError("the plain loop did not move every file");
    }
    BenchDisk::noteBaseline(state, QStringLiteral("the plain durable loop"), watch.seconds() / count);
}

BENCHMARK(BM_PlainDurableLoop)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlannedSort)->Arg(kFilesArg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
