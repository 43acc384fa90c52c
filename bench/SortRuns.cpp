/*
 * Prepares scratch folders with a store and rules, drops files into them, and times how long they
 * take to be moved. A SortRun supplies what varies (rules, files, labels), and RunSetup turns it
 * into the folder and store of one iteration. The benchmark's timer is paused during preparation,
 * while a separate Stopwatch brackets the measured work and gives the reported averages. The
 * planned sort runs on the system clock; the live runs use a SkipClock, whose waits can be jumped
 * over. Engines and models refer to the setup's store, so they must be destroyed before it.
 */
#include "bench/SortRuns.h"

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/NoDialogs.h"
#include "bench/SkipClock.h"
#include "engine/Condition.h"
#include "engine/FolderWatcher.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace BenchDisk {

// An unset or non-numeric variable reads as 0 and so, like a negative value, gives the default of
// 900 seconds; 60 gives one minute. The limit is spent in real time, as pumpUntil() measures it,
// so skipped waits do not count towards it.
std::chrono::seconds sortLimit()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_LIMIT");
    return std::chrono::seconds(given > 0 ? given : 900);
}

// The folder record is inserted before the rules that refer to it, and one save at the end covers
// them all. The paused flag is set before that save, so an engine made afterwards finds the folder
// in its final state.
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
    // Set after shapeRule, so a run's own shaping cannot change it. The rules that mixedFiles()
    // adds have orders 0 to 3, so this one comes after them and gets the files they leave.
    rule->setOrder(100);
    store->insert(rule);
    store->save();
}

RunSetup::~RunSetup() = default;

// Counts records by status and skip reason, for the message printed when a live run falls short.
// The two are joined by a slash, so three moved records with an empty reason read "3 moved/". QMap
// keeps its keys sorted, which makes the text the same for the same records.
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

// Both lambdas copy what they need, because the SortRun is used after the arguments here are gone.
// The drop returns the number of files that makeFiles() lists, which later checks compare with the
// number sorted. No rulesBefore is given, so RunSetup makes a single rule.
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
    // Static, like the list below, so the lambdas can use it without a capture after mixedFiles()
    // has returned.
    static const QList<Kind> kinds {
        { "Documents", { QStringLiteral("pdf"), QStringLiteral("docx") } },
        { "Pictures", { QStringLiteral("jpg"), QStringLiteral("png") } },
        { "Notes", { QStringLiteral("txt"), QStringLiteral("md") } },
        { "Archives", { QStringLiteral("zip") } },
    };
    // Files take these in turn, so every eight files give two each for Documents, Pictures and
    // Notes, one for Archives, and one csv that no kind claims. The order interleaves the kinds,
    // so neighbouring files go to different rules.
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
            // One match is enough: a file has a single extension, so a rule asking for both pdf
            // and docx at once would match nothing.
            rule->setMatchAll(false);
            rule->setOrder(order++);
            store.insert(rule);
        }
    };
    // What the rules above leave: the rest goes to "Sorted".
    run.shapeRule = [](Store::Rule& rule) {
        // Every dropped name starts with "file ", so this condition alone would match them all. It
        // depends on the rule's later order to receive just the csv files.
        rule.setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::name, Engine::Condition::Comparison::contains, QStringLiteral("file") } }));
    };
    run.drop = [count](const QString& folder) {
        QDir().mkpath(folder);
        for (int i = 0; i < count; ++i) {
            const QString& extension = extensions.at(i % extensions.size());
            QFile file(folder + QStringLiteral("/file ") + QString::number(i) + QLatin1Char('.') + extension);
            // Sizes run from 1 to 64 KiB in a fixed pattern, the same on every run: file 0 has 1
            // KiB, file 1 has 38 KiB, and file 2 has 11 KiB, as 74 % 64 is 10.
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(1024 * (1 + (i * 37) % 64), char('a' + i % 26)));
        }
        return count;
    };
    run.what = what;
    run.baseline = QStringLiteral("the plain durable loop");
    return run;
}

// Turns the total time into seconds per file: 30 s for one iteration of 10,000 files is 0.003 s.
// The count comes from the last iteration and is applied to all, so each drop has to yield the
// same number. Zero files or iterations report nothing, which also avoids a division by zero.
void reportSorted(benchmark::State& state, const SortRun& run, const Stopwatch& watch, int files, qint64 iterations)
{
    if (files <= 0 || iterations <= 0)
        return;
    reportRatio(state, run.baseline, run.what, watch.seconds() / double(files * iterations));
    reportCpu(state, run.what, watch, double(files * iterations));
}

namespace {

// The folder's rules in their order, as Sort Now surveys with them: a survey
// with fewer rules plans other moves, and the sort reads every file again.
QList<Engine::RuleSpec> folderRules(const Store::WatchedFolder& folder)
{
    QList<Engine::RuleSpec> rules;
    for (const Store::Rule* rule : folder.sortedRules())
        rules.append(rule->spec());
    return rules;
}

} // namespace

// Measures a survey and the sort of its matches as one span, since the sort works from what the
// survey found. The engine is never started here; sortNow() is called on it directly.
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

        // waitFor() runs a nested event loop until the task ends, so the GUI thread keeps handling
        // events while this function waits.
        const Sort::FolderSurvey survey = QCoro::waitFor(Sort::SortEngine::survey(
            folderRules(*setup.folder), setup.downloads, false, {}, true, false, {}, true,
            QDateTime::currentDateTimeUtc()));
        const int sorted = QCoro::waitFor(engine.sortNow(survey.matched, setup.folder));

        watch.stop();
        ++iterations;
        state.PauseTiming();
        // The engine is new in each iteration, so its own count can be compared with the files
        // dropped without subtracting an earlier value.
        if (sorted != files || engine.sortedFiles() != files) {
            state.SkipWithError("the planned sort did not sort every file");
            return;
        }
        state.ResumeTiming();
    }
    reportSorted(state, run, watch, files, iterations);
}

// Gives the baseline that the other runs are compared with. The files come from the same drop as
// theirs, and listing them stays outside the measured time.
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
        // The part of the path from the last slash on is kept, slash included, so "Downloads/file
        // 3.zip" becomes "Sorted/file 3.zip" under the same scratch folder.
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

// Expects the benchmark's timer to be paused and leaves it paused on every return, so the caller
// resumes it. On success, files holds the number dropped and watch has gained this run's time; on
// false, the error is already set on state.
bool timeDroppedFiles(benchmark::State& state, SkipClock& clock, Sort::SortEngine& engine, Store::Context& store,
                      const SortRun& run, const QString& downloads, Stopwatch& watch, int& files)
{
    if (!pumpUntil(clock, engine, [&engine] { return engine.isIdle(); }, kQuietLimit)) {
        state.SkipWithError("the engine did not settle after its start");
        return false;
    }
    // Files sorted while the engine settled are left out of the count by subtracting this value.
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
    // All three conditions must hold together: enough files sorted, the engine idle, and nothing
    // unsaved in the store. The measured time therefore includes saving the last records.
    const bool sortedAll = pumpUntil(
        clock, engine, [&] { return engine.sortedFiles() - before >= files && engine.isIdle() && !store.hasChanges(); },
        sortLimit());
    watch.stop();
    state.PauseTiming();
    // The wait accepts a surplus, but this check does not: with 5 sorted before and 100 dropped, a
    // count of 105 passes and 106 fails.
    if (!sortedAll || engine.sortedFiles() - before != files) {
        std::fprintf(stderr, "%d of %d files sorted%s; History holds %s\n", engine.sortedFiles() - before, files,
                     sortedAll ? "" : " within the limit", qPrintable(historyTally(store)));
        state.SkipWithError("not every file was sorted");
        return false;
    }
    return true;
}

// Sorts through a whole AppModel, so the cost of refreshing its counts and folders after History
// changes is part of the result.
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
        // The inner block has already destroyed the model, which refers to this store. Releasing
        // the store while the timer is paused keeps that work out of the benchmark's own time.
        setup.store.reset();
        state.ResumeTiming();
    }
    reportSorted(state, live, watch, files, iterations);
}

namespace {

// Takes the task by value, so it lives in the coroutine's frame while the survey runs. The flag is
// written through a pointer at the very end, so it must stay valid until then.
QCoro::Task<> markWhenDone(QCoro::Task<Sort::FolderSurvey> surveying, bool* done)
{
    (void)co_await std::move(surveying);
    *done = true;
}

} // namespace

// Measures how long one new file in a second folder takes to be recorded while a planned sort or a
// survey works on the first. The result is a time per iteration, not per file, and stderr gets a
// line telling whether the long work was still running when the file landed.
void runNewFileDuring(benchmark::State& state, const SortRun& run, LongWork work)
{
    using namespace std::chrono_literals;
    describeScratch();
    Stopwatch watch;
    qint64 iterations = 0;
    int done = 0;
    int total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RunSetup setup(run, true); // the long work alone takes the run's files
        total = run.drop(setup.downloads);
        // The new file's folder, watched, with its own rule.
        const QString incoming = setup.dir.filePath(QStringLiteral("Incoming"));
        QDir().mkpath(incoming);
        auto* folder = new Store::WatchedFolder(incoming);
        setup.store->insert(folder);
        auto* rule = new Store::Rule(QStringLiteral("Papers"), folder, setup.dir.filePath(QStringLiteral("Papers")));
        rule->setConditionsData(Engine::encodeConditions({ Engine::Condition {
            Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals, QStringLiteral("pdf") } }));
        setup.store->insert(rule);
        setup.store->save();

        // Declared before the engine, which refers to it, so it is destroyed after it.
        SkipClock clock;
        Sort::SortEngine engine(*setup.store, clock, *setup.settings);
        engine.start();
        if (!pumpUntil(clock, engine, [&engine] { return engine.isIdle(); }, kQuietLimit)) {
            state.SkipWithError("the engine did not settle after its start");
            return;
        }
        std::optional<QCoro::Task<int>> sorting;
        bool surveyed = false;
        // Takes its time from the SkipClock, so the survey sees the same time as the engine, skips
        // included.
        const auto surveyOf = [&] {
            return Sort::SortEngine::survey(folderRules(*setup.folder), setup.downloads, false, {}, true, false, {}, true,
                                            clock.now());
        };
        if (work == LongWork::plannedSort) {
            const Sort::FolderSurvey survey = QCoro::waitFor(surveyOf());
            // The task is kept rather than awaited, so the sort goes on while the loops below pump
            // events. A sort that ends before its progress reaches 200 stops the benchmark with an
            // error, so the run needs enough files.
            sorting.emplace(engine.sortNow(survey.matched, setup.folder));
            // Well under way: its batches keep the chain and the workers busy.
            if (!pumpUntil(clock, engine, [&] { return engine.progress() && engine.progress()->done >= 200; },
                           kQuietLimit)) {
                state.SkipWithError("the planned sort did not get going");
                return;
            }
        } else {
            // Detached on purpose: it marks its end itself.
            markWhenDone(surveyOf(), &surveyed);
        }

        const QString path = incoming + QStringLiteral("/statement.pdf");
        {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(4096, 's'));
        }
        // Timed until History holds it as moved, which a user sees, not until
        // the worker's rename puts it in place; the store is asked only once
        // the file is there, as the long work keeps the GUI thread busy.
        const QString placed = setup.dir.filePath(QStringLiteral("Papers/statement.pdf"));
        double onDiskMs = -1;
        QElapsedTimer sinceNoticed;
        // The first call that sees the file in place notes the time in onDiskMs, and later calls
        // leave it alone because it is no longer negative. The stopwatch sinceNoticed must be
        // started before the first call. If the file never appears, the printed value stays -1.
        const auto moved = [&] {
            if (!QFile::exists(placed))
                return false;
            if (onDiskMs < 0)
                onDiskMs = double(sinceNoticed.nsecsElapsed()) / 1e6;
            return !setup.store
                        ->fetch<Store::MoveRecord>(Store::FetchDescriptor(
                            Store::Predicate::equals(QStringLiteral("destinationPath"), placed)
                                && Store::Predicate::equals(QStringLiteral("statusRaw"), QStringLiteral("moved")),
                            {}, 1))
                        .isEmpty();
        };
        // Timed from the moment the watcher has the file.
        const auto noticed = [&] {
            // Either sign will do: the watcher still holds the change, or the engine has already
            // opened a row for the file. Testing the watcher alone could miss a change that had
            // been passed on between two looks.
            const auto& watchers = engine.watchers();
            const auto it = watchers.find(incoming);
            return (it != watchers.end() && it->second->hasPendingChange()) || engine.openRow(path) != nullptr;
        };
        QElapsedTimer noticing;
        noticing.start();
        while (!noticed() && noticing.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        state.ResumeTiming();
        watch.start();
        sinceNoticed.start();
        // Every wait of the engine is skipped, the long work's own among them.
        QTimer guard;
        guard.start(20);
        QElapsedTimer waited;
        waited.start();
        // Unlike pumpUntil(), this loop skips without asking whether the engine is idle, as the
        // long work may keep it busy throughout. Only a timer due within 10 s is skipped to;
        // otherwise the loop blocks until an event, at the latest the guard's.
        while (!moved() && waited.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (moved())
                break;
            if (clock.skipToNext(10s))
                continue;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        watch.stop();
        state.PauseTiming();
        const bool landed = moved();
        // Progress is empty once a planned sort has ended, so the total stands in for it then; a
        // survey without progress counts as 0. The number is printed only if the work was still
        // running.
        done = engine.progress() ? engine.progress()->done : (work == LongWork::plannedSort ? total : 0);
        const bool stillRunning = work == LongWork::plannedSort ? engine.progress().has_value() : !surveyed;
        std::fprintf(stderr, "new file during a %s of %d files: %s after %.0f ms (in place after %.0f ms); the %s %s\n",
                     work == LongWork::plannedSort ? "planned sort" : "survey", total,
                     landed ? "recorded as moved" : "NOT recorded as moved", watch.seconds() * 1000.0, onDiskMs,
                     work == LongWork::plannedSort ? "planned sort" : "survey",
                     stillRunning ? qPrintable(QStringLiteral("was still running (%1 sets done)").arg(done))
                                  : "had ended");
        if (!landed) {
            state.SkipWithError("the new file was not sorted");
            return;
        }
        // The long work ends before the next run.
        if (sorting) {
            // A stop is requested first, so the next iteration need not wait for the remaining
            // files; the loop then runs until the engine shows no progress, for at most
            // kQuietLimit.
            engine.requestStop();
            (void)pumpUntil(clock, engine, [&] { return !engine.progress(); }, kQuietLimit);
        }
        if (work == LongWork::survey)
            (void)pumpUntil(clock, engine, [&] { return surveyed; }, kQuietLimit);
        ++iterations;
        state.ResumeTiming();
    }
    // The mean over all iterations: 0.9 s in total over two of them gives 450.
    if (iterations > 0)
        state.counters["new_file_ms"] = watch.seconds() * 1000.0 / double(iterations);
}

} // namespace BenchDisk
