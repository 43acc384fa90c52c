#pragma once

// The live path through the program as it ships: the objects main() makes
// (store, model and engine, notifier, main window, popover and tray label,
// through Ui::Program), the window closed as after login, on a run's store
// (see SortRuns.h). GUI thread, under a QApplication.

#include <benchmark/benchmark.h>

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class Settings;
}

namespace Store {
class Rule;
}

namespace Ui {
class Program;
}

namespace BenchDisk {

class SkipClock;
struct SortRun;

// Keeps the program from the network, the sound device, the notification
// server and its first-run window.
void quietSettings(Platform::Settings& settings);

// Points HOME and the XDG folders at a scratch home that lives as long as
// the folder returned, so that the program's own caches and reports stay
// out of the real home. Call before the QApplication exists.
std::unique_ptr<QTemporaryDir> useScratchHome();

// The environment of a child process that runs the program on `home`: HOME
// and the XDG folders there, and the offscreen platform unless one is set.
QProcessEnvironment homeEnvironment(const QString& home);

// Runs this benchmark's own executable again with `arguments` on `home`, its
// errors passed through, and reads the figures it printed with say(); `ok`
// when it ended well.
struct SaidFigures {
    QMap<QString, double> figures;
    bool ok = false;
};
SaidFigures runSelf(const QStringList& arguments, const QString& home);

// runSelf() as the timed part of an iteration whose timing is paused before
// and after, each figure said made a counter of `state`; nothing, with the
// error on `state`, when the run failed.
std::optional<QMap<QString, double>> timedRunSelf(benchmark::State& state, const QStringList& arguments,
                                                  const QString& home);

// The benchmark's own process: under an application object, the benchmarks
// its command line asks for, then `summary`.
int runBenchmarks(int& argc, char** argv, const std::function<void()>& summary);

// The program as main() starts it, in the process runSelf() started: its
// resources loaded, the application object, the program's objects on a
// SkipClock, started; then `run` with them, whose result the process ends
// with. 1, the error on stderr, when the program did not start.
int runShippedProgram(int& argc, char** argv, const QString& version,
                      const std::function<int(Ui::Program&, SkipClock&)>& run);

// A home whose Downloads are watched by one rule, `name`, that files what
// has `extension` into `destination`, as `shape` leaves it; its settings
// quiet. False, the error on stderr, when the store could not be made.
bool makeOneRuleHome(const QString& home, const QString& name, const QString& extension, const QString& destination,
                     const std::function<void(Store::Rule&)>& shape = {});

// A home whose Downloads are watched by a Pictures rule for PNGs that files
// them by the date taken and fills in a missing one, as the starter rule does.
bool makePngDatingHome(const QString& home);

// `records` moved records of PDFs that "Invoices" filed into Documents, one a
// second back from `newestMs`, added to the home's store by one SQL insert
// (a History of a year's use without a year of sorting). False, the error on
// stderr, when they could not be.
bool addMovedRecords(const QString& home, int records, qint64 newestMs);

// One timed run per iteration, as runLiveSort(): the run's files dropped into
// the program's watched folder, timed from the moment its watcher has them
// until every file is sorted and saved; an error when not every file was
// sorted within TW_BENCH_LIMIT seconds (else 900).
void runProgramSort(benchmark::State& state, const SortRun& run);

} // namespace BenchDisk
