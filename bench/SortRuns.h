#pragma once

// The timed runs the sorting benchmarks share, each on a fresh store whose one
// watched folder ("Downloads") has one rule:
// - the live path as the running program sorts new files: a model (the
//   engine, with History observed as the window observes it); the files are
//   dropped, noticed by the watcher, scanned, planned, moved and recorded. The
//   engine's own waits (the watcher's batching, the size check) are skipped:
//   its clock moves on to its next timer whenever it is idle (SkipClock);
// - a planned sort of the files already in the folder, survey included;
// - the plain durable loop over the same files (the baseline).

#include "bench/BenchDisk.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

namespace Platform {
class Settings;
}

namespace Sort {
class SortEngine;
}

namespace Store {
class Context;
class Rule;
class WatchedFolder;
}

namespace BenchDisk {

struct SortRun {
    // Gives the rule its conditions and shape; its destination is "Sorted".
    std::function<void(Store::Rule&)> shapeRule;
    // Puts the files into the watched folder; the number of files.
    std::function<int(const QString& folder)> drop;
    // How the figure is printed, and the baseline it is compared with.
    QString what;
    QString baseline;
    // Rules tried before the one above, each with its own destination below
    // the scratch folder; none when empty.
    std::function<void(Store::WatchedFolder& folder, Store::Context& store, const QString& root)> rulesBefore;
};

// `count` files "<stem> N.<extension>" of `bytes`, and one rule that takes
// that extension; compared with the plain durable loop.
SortRun filesOfExtension(int count, const QString& stem, const QString& extension, const QByteArray& bytes,
    const QString& what);

// `count` files of several kinds (documents, pictures, notes, archives and
// others, sizes from 1 to 64 KB) and a rule for each kind, the last one
// taking what the others leave; compared with the plain durable loop.
SortRun mixedFiles(int count, const QString& what);

// A fresh scratch folder with the run's store, open and saved: one watched
// folder ("Downloads"), the run's rules, and the settings beside it.
struct RunSetup {
    RunSetup(const SortRun& run, bool paused);
    ~RunSetup();

    QTemporaryDir dir { scratchTemplate() };
    QString downloads = dir.filePath(QStringLiteral("Downloads"));
    QString storePath = dir.filePath(QStringLiteral("data/Lumkett.store"));
    QString settingsPath = dir.filePath(QStringLiteral("settings.json"));
    std::unique_ptr<Store::Context> store;
    std::unique_ptr<Platform::Settings> settings;
    Store::WatchedFolder* folder = nullptr;
    Store::Rule* rule = nullptr;
};

// How many records History holds of each status and reason: why a run fell short.
QString historyTally(Store::Context& store);

// How long the engine may take to settle, or to notice files: far beyond
// any run, so that only a fault reaches it.
inline constexpr std::chrono::seconds kQuietLimit { 120 };
// How long sorting a run's files may take: TW_BENCH_LIMIT seconds, else 900.
std::chrono::seconds sortLimit();

class SkipClock;

// One live iteration once the engine runs: lets it settle, drops the run's
// files into `downloads` and times them into `watch`, from the moment the
// watcher has them until every one is sorted and History holds them. False,
// after state.SkipWithError(), when a step fell short; `files` is how many
// were dropped.
bool timeDroppedFiles(benchmark::State& state, SkipClock& clock, Sort::SortEngine& engine, Store::Context& store,
                      const SortRun& run, const QString& downloads, Stopwatch& watch, int& files);

// Prints the time per file of `iterations` timed runs of `files` files each
// against the run's baseline, and the CPU per file; nothing when none ran.
void reportSorted(benchmark::State& state, const SortRun& run, const Stopwatch& watch, int files, qint64 iterations);

// One timed run per iteration; an error when not every file was sorted
// (within TW_BENCH_LIMIT seconds, else 900, for the live path).
void runLiveSort(benchmark::State& state, const SortRun& run);
void runPlannedSort(benchmark::State& state, const SortRun& run);
// One new file dropped into a second watched folder while long work runs
// on the folder of the run's files: a planned sort of them, or a survey of
// them. Times the new file from the moment the watcher has it until History
// holds it as moved, the engine's own waits skipped; prints how far the long
// work had come by then.
enum class LongWork { plannedSort, survey };
void runNewFileDuring(benchmark::State& state, const SortRun& run, LongWork work);
// The baseline under run.baseline: every file moved into "Sorted".
void runPlainLoop(benchmark::State& state, const SortRun& run);

} // namespace BenchDisk
