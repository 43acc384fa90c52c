#include "bench/SortRuns.h"

#include "app/engine/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/NoDialogs.h"
#include "engine/Condition.h"
#include "tests/support/FakeClock.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>

#include <cstdio>

namespace BenchDisk {

namespace {

void settle(int ms)
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Setup {
    QTemporaryDir dir { scratchTemplate() };
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    std::unique_ptr<Store::Context> store;
    std::unique_ptr<Platform::Settings> settings;
    Store::WatchedFolder* folder = nullptr;
    Store::Rule* rule = nullptr;

    Setup(const SortRun& run, bool paused)
    {
        QDir().mkpath(downloads);
        store = std::move(Store::Context::open(dir.filePath(QStringLiteral("data/Lumkett.store"))).value());
        settings = std::make_unique<Platform::Settings>(dir.filePath(QStringLiteral("settings.json")));
        folder = new Store::WatchedFolder(downloads);
        folder->setPaused(paused);
        store->insert(folder);
        rule = new Store::Rule(QStringLiteral("Sorted"), folder, dir.filePath(QStringLiteral("Sorted")));
        if (run.rulesBefore)
            run.rulesBefore(*folder, *store, dir.path());
        run.shapeRule(*rule);
        rule->setOrder(100);
        store->insert(rule);
        store->save();
    }
};

// How many records History holds of each status and reason: why a run fell short.
QString historyTally(Store::Context& store)
{
    QMap<QString, int> tally;
    for (const Store::MoveRecord* record : store.fetch<Store::MoveRecord>())
        ++tally[record->statusRaw() + QLatin1Char('/') + record->skipReasonRaw()];
    QStringList parts;
    for (auto it = tally.cbegin(); it != tally.cend(); ++it)
        parts.append(QString::number(it.value()) + QLatin1Char(' ') + it.key());
    return parts.isEmpty() ? QStringLiteral("no records") : parts.join(QStringLiteral(", "));
}

} // namespace

SortRun filesOfExtension(int count, const QString& stem, const QString& extension, const QByteArray& bytes,
    const QString& what)
{
    return { [extension](Store::Rule& rule) {
                rule.setConditionsData(Engine::encodeConditions({ Engine::Condition {
                    Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, extension } }));
            },
        [count, stem, extension, bytes](const QString& folder) {
            return static_cast<int>(makeFiles(folder, count, stem, extension, bytes).size());
        },
        what, QStringLiteral("the plain durable loop"), {} };
}

SortRun mixedFiles(int count, const QString& what)
{
    struct Kind {
        const char* rule;
        QStringList extensions;
    };
    static const QList<Kind> kinds {
        { "Documents", { QStringLiteral("pdf"), QStringLiteral("docx") } },
        { "Pictures", { QStringLiteral("jpg"), QStringLiteral("png") } },
        { "Notes", { QStringLiteral("txt"), QStringLiteral("md") } },
        { "Archives", { QStringLiteral("zip") } },
    };
    static const QStringList extensions { QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("txt"),
                                          QStringLiteral("zip"), QStringLiteral("docx"), QStringLiteral("png"),
                                          QStringLiteral("md"), QStringLiteral("csv") };
    SortRun run;
    run.rulesBefore = [](Store::WatchedFolder& folder, Store::Context& store, const QString& root) {
        int order = 0;
        for (const Kind& kind : kinds) {
            const QString name = QString::fromLatin1(kind.rule);
            auto* rule = new Store::Rule(name, &folder, root + QLatin1Char('/') + name);
            QList<Engine::Condition> conditions;
            for (const QString& extension : kind.extensions)
                conditions.append(Engine::Condition { Engine::Condition::Field::fileExtension,
                                                      Engine::Condition::Comparison::equals, extension });
            rule->setConditionsData(Engine::encodeConditions(conditions));
            rule->setMatchAll(false);
            rule->setOrder(order++);
            store.insert(rule);
        }
    };
    // What the rules above leave: the rest goes to "Sorted".
    run.shapeRule = [](Store::Rule& rule) {
        rule.setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::name, Engine::Condition::Comparison::contains, QStringLiteral("file") } }));
    };
    run.drop = [count](const QString& folder) {
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            const QString& extension = extensions.at(i % extensions.size());
            QFile file(folder + QStringLiteral("/file ") + QString::number(i) + QLatin1Char('.') + extension);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(1024 * (1 + (i * 37) % 64), char('a' + i % 26)));
        }
        return count;
    };
    run.what = what;
    run.baseline = QStringLiteral("the plain durable loop");
    return run;
}

void runPlannedSort(benchmark::State& state, const SortRun& run)
{
    describeScratch();
    int files = 0;
    Stopwatch watch;
    qint64 iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup(run, true); // the planned sort alone, no scans of new files
        files = run.drop(setup.downloads);
        Sort::SortEngine engine(*setup.store, Platform::Clock::system(), *setup.settings);
        state.ResumeTiming();
        watch.start();

        const Sort::FolderSurvey survey = QCoro::waitFor(Sort::SortEngine::survey(
            { setup.rule->spec() }, setup.downloads, false, {}, true, false, {}, true,
            QDateTime::currentDateTimeUtc()));
        const int sorted = QCoro::waitFor(engine.sortNow(survey.matched, setup.folder));

        watch.stop();
        ++iterations;
        state.PauseTiming();
        if (sorted != files || engine.sortedFiles() != files) {
            state.SkipWithError("the planned sort did not sort every file");
            return;
        }
        state.ResumeTiming();
    }
    if (files > 0 && iterations > 0) {
        reportRatio(state, run.baseline, run.what, watch.seconds() / double(files * iterations));
        reportCpu(state, run.what, watch, double(files * iterations));
    }
}

void runPlainLoop(benchmark::State& state, const SortRun& run)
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
        files = run.drop(downloads);
        QStringList sources;
        for (const QString& name : QDir(downloads).entryList(QDir::Files))
            sources.append(downloads + QLatin1Char('/') + name);
        const QString sorted = dir.filePath(QStringLiteral("Sorted"));
        state.ResumeTiming();
        watch.start();
        const int moved = plainDurableLoop(dir.path(), sources, [&sorted](const QString& source) {
            return sorted + source.mid(source.lastIndexOf(QLatin1Char('/')));
        });
        watch.stop();
        ++iterations;
        if (moved != files)
            state.SkipWithError("the plain loop did not move every file");
    }
    if (files > 0 && iterations > 0) {
        noteBaseline(state, run.baseline, watch.seconds() / double(files * iterations));
        reportCpu(state, run.baseline, watch, double(files * iterations));
    }
}

void runLiveSort(benchmark::State& state, const SortRun& live)
{
    describeScratch();
    int files = 0;
    Stopwatch watch;
    qint64 iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup(live, false);
        TestSupport::FakeClock clock(QDateTime::currentDateTimeUtc());
        NoDialogs dialogs;
        {
            Shell::AppModel model(Shell::AppModel::Environment {
                *setup.store, *setup.settings, clock, dialogs, setup.dir.filePath(QStringLiteral("reports")) });
            // What the window and its commands read after every History change.
            QObject::connect(&model, &Shell::AppModel::historyGenerationChanged, &model, [&model] {
                (void)model.counts();
                (void)model.folders();
            });
            Sort::SortEngine& engine = model.engine();
            waitFor([&] { return engine.isIdle(); });
            const int before = engine.sortedFiles();
            files = live.drop(setup.downloads);
            // Let inotify report the files; the batching waits for the clock.
            settle(200);
            state.ResumeTiming();
            watch.start();

            // The fake clock stood still while the files were dropped: it
            // first catches up with the real time they were written at, or
            // they would look written in its future and wait for ever.
            const qint64 behind = std::max<qint64>(0, clock.now().msecsTo(QDateTime::currentDateTimeUtc()));
            clock.advance(std::chrono::milliseconds(behind + 1000));
            waitFor([&] { return engine.isIdle(); });
            // Past the size check: the chain sorts everything.
            clock.advance(std::chrono::milliseconds(2000));
            waitFor([&] { return engine.isIdle(); });

            watch.stop();
            ++iterations;
            state.PauseTiming();
            if (engine.sortedFiles() - before != files) {
                std::fprintf(stderr, "%d of %d files sorted; History holds %s\n", engine.sortedFiles() - before,
                             files, qPrintable(historyTally(*setup.store)));
                state.SkipWithError("not every file was sorted");
                return;
            }
        }
        setup.store.reset();
        state.ResumeTiming();
    }
    if (files > 0 && iterations > 0) {
        reportRatio(state, live.baseline, live.what, watch.seconds() / double(files * iterations));
        reportCpu(state, live.what, watch, double(files * iterations));
    }
}

} // namespace BenchDisk
