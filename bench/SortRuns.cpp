#include "bench/LiveSort.h"

#include "app/engine/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/shell/Dialogs.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "tests/support/FakeClock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace BenchDisk {

namespace {

class NoDialogs final : public Shell::Dialogs {
public:
    std::optional<QString> pickFolder(const QString&, const QString&, const std::optional<QString>&) override
    {
        return std::nullopt;
    }
    std::optional<QString> pickFile(const QString&, const QString&, const std::optional<QString>&) override
    {
        return std::nullopt;
    }
};

void settle(int ms)
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

void runLiveSort(benchmark::State& state, const LiveSort& live)
{
    describeScratch();
    int files = 0;
    Stopwatch watch;
    qint64 iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(scratchTemplate());
        const QString downloads = dir.filePath(QStringLiteral("Downloads"));
        QDir().mkpath(downloads);
        auto store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        Platform::Settings settings(dir.filePath(QStringLiteral("settings.json")));
        auto* folder = new Store::WatchedFolder(downloads);
        store->insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Sorted"), folder, dir.filePath(QStringLiteral("Sorted")));
        live.shapeRule(*rule);
        store->insert(rule);
        store->save();
        TestSupport::FakeClock clock(QDateTime::currentDateTimeUtc());
        NoDialogs dialogs;
        {
            Shell::AppModel model(
                Shell::AppModel::Environment { *store, settings, clock, dialogs, dir.filePath(QStringLiteral("reports")) });
            // What the window and its commands read after every History change.
            QObject::connect(&model, &Shell::AppModel::historyGenerationChanged, &model, [&model] {
                (void)model.counts();
                (void)model.folders();
            });
            Sort::SortEngine& engine = model.engine();
            waitFor([&] { return engine.isIdle(); });
            const int before = engine.sortedFiles();
            files = live.drop(downloads);
            // Let inotify report the files; the batching waits for the clock.
            settle(200);
            state.ResumeTiming();
            watch.start();

            clock.advance(std::chrono::milliseconds(1000));
            waitFor([&] { return engine.isIdle(); });
            // Past the size check: the chain sorts everything.
            clock.advance(std::chrono::milliseconds(2000));
            waitFor([&] { return engine.isIdle(); });

            watch.stop();
            ++iterations;
            state.PauseTiming();
            if (engine.sortedFiles() - before != files)
                state.SkipWithError("not every file was sorted");
        }
        store.reset();
        state.ResumeTiming();
    }
    if (files > 0 && iterations > 0)
        reportRatio(state, live.baseline, live.what, watch.seconds() / double(files * iterations));
}

} // namespace BenchDisk
