// The window's answer while a large photo's date is filled in and undone:
// the program as it ships (the objects main() makes, the window closed as
// after login) runs in a process of its own on a scratch home whose
// Downloads are watched by a Pictures rule for PNGs that fills in a missing
// date, with a History of TW_BENCH_RECORDS moved records (100,000). A PNG of noise whose name gives its date (TW_BENCH_MEGAPIXELS, 100:
// about 300 MB, as large as its pixels) is dropped into Downloads and dated;
// then its move is undone as History's Undo asks it, which puts the photo
// back from its backup and moves it back into Downloads. Per run it prints
// the longest turn of the GUI thread (the longest a click or a paint could
// wait) and the turns over 16 ms, during the fill, the baseline of the same
// run, and during the undo; and how long each took. The goal: no turn over
// 100 ms during the undo.
//
// The engine's own waits (a file must keep its size for two seconds) are
// skipped (SkipClock); no figure includes them.
// TW_BENCH_DIR: where the scratch homes go (a disk, not a tmpfs).

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "bench/BenchDisk.h"
#include "bench/ProgramMeasures.h"
#include "bench/ProgramRuns.h"
#include "bench/SkipClock.h"
#include "tests/engine/PhotoFixtures.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

const QString kRunFlag = QStringLiteral("--undo-run");
const QString kName = QStringLiteral("Screenshot_20230615-123456.png");

int megapixelsArg()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_MEGAPIXELS");
    return given > 0 ? given : 100;
}

int recordsArg()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_RECORDS");
    return given > 0 ? given : 100'000;
}

// ---- The program's process ------------------------------------------------

// The photo at `staged` is moved into Downloads.
int runProgram(const QString& staged, Ui::Program& program, BenchDisk::SkipClock& clock)
{
    program.makeViews();
    program.showAtStart(true);
    Shell::AppModel& model = *program.app().model();
    Sort::SortEngine& engine = model.engine();
    Store::Context& store = model.container();
    BenchDisk::settle(engine, 1000ms);
    BenchDisk::StallMeter& stalls = BenchDisk::StallMeter::instance();
    stalls.install();

    // The fill: the photo arrives in Downloads whole, moved in from beside it.
    const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
    stalls.reset();
    QElapsedTimer filling;
    filling.start();
    if (!QFile::rename(staged, downloads + QLatin1Char('/') + kName)) {
        std::fprintf(stderr, "could not drop the photo\n");
        return 1;
    }
    const bool dated = BenchDisk::pumpUntil(clock, engine, [&] {
        return engine.sortedFiles() >= 1 && engine.isIdle() && !store.hasChanges();
    }, 1800s);
    const double fillSeconds = double(filling.elapsed()) / 1000.0;
    // Until quiet: the turns that follow belong to it too, and the next
    // poll closes the turn that recorded it.
    BenchDisk::settle(engine, 1000ms);
    const double fillTurn = stalls.longestMs();
    const int fillOver16 = stalls.over16ms();
    Store::MoveRecord* record = nullptr;
    for (Store::MoveRecord* candidate : store.fetch<Store::MoveRecord>())
        if (candidate->fileName() == kName && candidate->status() == Store::MoveStatus::moved)
            record = candidate;
    if (!dated || !record || !record->dateFillDone()) {
        std::fprintf(stderr, "the photo was not dated within half an hour\n");
        return 1;
    }

    // The undo, asked in a turn of its own as History's Undo asks it.
    stalls.reset();
    QElapsedTimer undoing;
    undoing.start();
    bool underWay = false;
    QTimer::singleShot(0, &engine, [&] { underWay = engine.undo(record); });
    const bool undone = BenchDisk::pumpUntil(clock, engine, [&] {
        return record->status() == Store::MoveStatus::undone && engine.isIdle() && !store.hasChanges();
    }, 1800s);
    const double undoSeconds = double(undoing.elapsed()) / 1000.0;
    BenchDisk::settle(engine, 1000ms);
    const double undoTurn = stalls.longestMs();
    const int undoOver16 = stalls.over16ms();
    if (!underWay || !undone) {
        std::fprintf(stderr, "the undo did not end within half an hour: %s\n",
                     qPrintable(engine.undoProblems().value(record->id())));
        return 1;
    }
    BenchDisk::say("photo_MB", double(QFileInfo(downloads + QLatin1Char('/') + kName).size()) / 1e6);
    BenchDisk::say("fill_s", fillSeconds);
    BenchDisk::say("fill_turn_max_ms", fillTurn);
    BenchDisk::say("fill_turns_over_16ms", fillOver16);
    BenchDisk::say("undo_s", undoSeconds);
    BenchDisk::say("undo_turn_max_ms", undoTurn);
    BenchDisk::say("undo_turns_over_16ms", undoOver16);
    BenchDisk::say("undo_date_out",
                   record->note() == QStringLiteral("The photo is back as it was before the date was filled in.") ? 1 : 0);
    return 0;
}

// ---- The benchmark's process ----------------------------------------------

QList<QMap<QString, double>>& results()
{
    static QList<QMap<QString, double>> kept;
    return kept;
}

void BM_UndoOfADatedPhoto(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int megapixels = int(state.range(0));
    QTemporaryDir scratch(BenchDisk::scratchTemplate());
    const QString photo = scratch.filePath(kName);
    const int width = 10000;
    if (!PhotoFixtures::png(photo, { width, megapixels * 1'000'000 / width, PhotoFixtures::PngColour::rgb, 8, false,
                                     false, 0, true })) {
        state.SkipWithError("could not make the photo");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString home = scratch.filePath(QStringLiteral("home-%1").arg(results().size()));
        // Beside Downloads on its disk, to be moved in whole.
        const QString staged = home + QLatin1Char('/') + kName;
        // A History of a year's use: what the undo's records change is shown
        // among all of it.
        if (!BenchDisk::makePngDatingHome(home)
            || !BenchDisk::addMovedRecords(home, recordsArg(), QDateTime::currentMSecsSinceEpoch() - 60'000)
            || !QFile::copy(photo, staged)) {
            state.SkipWithError("could not make the home");
            return;
        }
        const auto figures = BenchDisk::timedRunSelf(state, { kRunFlag, staged }, home);
        if (!figures)
            return;
        results().append(*figures);
        QDir(home).removeRecursively();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_UndoOfADatedPhoto)
    ->ArgName("megapixels")
    ->Arg(megapixelsArg())
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void printSummary()
{
    for (const QMap<QString, double>& run : results()) {
        const auto f = [&run](const char* key) { return run.value(QString::fromLatin1(key)); };
        std::fprintf(stderr,
            "\nA %.0f MB PNG of noise (load average now: %s)\n"
            "fill: %.1f s, longest GUI turn %.1f ms, %.0f turns over 16 ms\n"
            "undo: %.1f s, longest GUI turn %.1f ms (goal <= 100), %.0f turns over 16 ms; date out: %s\n",
            f("photo_MB"), BenchDisk::loadAverages().constData(), f("fill_s"), f("fill_turn_max_ms"),
            f("fill_turns_over_16ms"), f("undo_s"), f("undo_turn_max_ms"), f("undo_turns_over_16ms"),
            f("undo_date_out") > 0 ? "yes" : "no");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == kRunFlag) {
        const QString staged = QString::fromLocal8Bit(argv[2]);
        return BenchDisk::runShippedProgram(argc, argv, QStringLiteral(TIDEWREN_VERSION),
            [&](Ui::Program& program, BenchDisk::SkipClock& clock) { return runProgram(staged, program, clock); });
    }
    return BenchDisk::runBenchmarks(argc, argv, printSummary);
}
