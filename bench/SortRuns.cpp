#include "bench/SortRuns.h"

#include "app/engine/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/NoDialogs.h"
#include "bench/SkipClock.h"
#include "engine/Condition.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>

namespace BenchDisk {

std::chrono::seconds sortLimit()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_LIMIT");
    return std::chrono::seconds(given > 0 ? given : 900);
}

RunSetup::RunSetup(const SortRun& run, bool paused)
{
    QDir().mkpath(downloads);
    store = std::move(Store::Context::open(storePath).value());
    settings = std::make_unique<Platform::Settings>(settingsPath);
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

RunSetup::~RunSetup() = default;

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
        RunSetup setup(run, true); // the planned sort alone, no scans of new files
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

bool timeDroppedFiles(benchmark::State& state, SkipClock& clock, Sort::SortEngine& engine, Store::Context& store,
                      const SortRun& run, const QString& downloads, Stopwatch& watch, int& files)
{
    if (!pumpUntil(clock, engine, [&engine] { return engine.isIdle(); }, kQuietLimit)) {
        state.SkipWithError("the engine did not settle after its start");
        return false;
    }
    const int before = engine.sortedFiles();
    files = run.drop(downloads);
    // Timed from the moment the watcher has the files: the scans, the size
    // check (its wait skipped), the plans, moves and records.
    if (!waitForNotice(engine, kQuietLimit)) {
        state.SkipWithError("the watcher did not notice the dropped files");
        return false;
    }
    state.ResumeTiming();
    watch.start();
    const bool sortedAll = pumpUntil(
        clock, engine, [&] { return engine.sortedFiles() - before >= files && engine.isIdle() && !store.hasChanges(); },
        sortLimit());
    watch.stop();
    state.PauseTiming();
    if (!sortedAll || engine.sortedFiles() - before != files) {
        std::fprintf(stderr, "%d of %d files sorted%s; History holds %s\n", engine.sortedFiles() - before, files,
                     sortedAll ? "" : " within the limit", qPrintable(historyTally(store)));
        state.SkipWithError("not every file was sorted");
        return false;
    }
    return true;
}

void runLiveSort(benchmark::State& state, const SortRun& live)
{
    describeScratch();
    int files = 0;
    Stopwatch watch;
    qint64 iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RunSetup setup(live, false);
        SkipClock clock;
        NoDialogs dialogs;
        {
            Shell::AppModel model(Shell::AppModel::Environment {
                *setup.store, *setup.settings, clock, dialogs, setup.dir.filePath(QStringLiteral("reports")) });
            // What the window and its commands read after every History change.
            QObject::connect(&model, &Shell::AppModel::historyGenerationChanged, &model, [&model] {
                (void)model.counts();
                (void)model.folders();
            });
            if (!timeDroppedFiles(state, clock, model.engine(), *setup.store, live, setup.downloads, watch, files))
                return;
            ++iterations;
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
