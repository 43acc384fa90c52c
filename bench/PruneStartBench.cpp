// A start with old History to prune, against a start with an empty History
// in the same run: the program as it ships (the objects main() makes, the
// window closed as after login) starts in a process of its own on a home
// whose History holds 0 or TW_BENCH_PRUNE (1,000,000) "moved" records, all
// older than the 365 days kept, made by one SQL insert into a store file the
// store's own code created. Per start it prints:
// - watching_s: seconds from exec until the program watches its folder;
// - pruned_s: seconds from exec until the pruning ended, and how many
//   records it deleted;
// - rss_rest_MB: resident memory once the pruning ended and the program is
//   quiet; rss_peak_MB: the most it held until then;
// - startup_cpu_s: the CPU of the whole process until it settled;
// - stall_max_ms: the longest the GUI thread did not answer from the views'
//   making until the pruning ended.
// The goals: watching within 1 s of the empty History's start, and a peak
// no more than 100 MB above the empty History's rest.
//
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

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

const QString kRunFlag = QStringLiteral("--prune-run");

int recordsArg()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_PRUNE");
    return given > 0 ? given : 1'000'000;
}

// ---- The program's process ------------------------------------------------

int runProgram(Ui::Program& program)
{
    Shell::AppModel& model = *program.app().model();
    Sort::SortEngine& engine = model.engine();
    double watching = -1;
    const auto lookAtWatchers = [&] {
        if (watching < 0 && !engine.watchers().empty())
            watching = BenchDisk::secondsSinceProcessStart();
    };
    lookAtWatchers();
    QObject::connect(&engine, &Sort::SortEngine::watchersChanged, &engine, lookAtWatchers);
    program.makeViews();
    program.showAtStart(true);
    lookAtWatchers();
    BenchDisk::StallMeter& stalls = BenchDisk::StallMeter::instance();
    stalls.install();
    stalls.reset();

    // Until the pruning has ended and the program is quiet, at most ten minutes.
    QElapsedTimer waited;
    waited.start();
    double pruned = model.isPruningHistory() ? -1 : BenchDisk::secondsSinceProcessStart();
    int prunedRecords = 0;
    QObject::connect(&model, &Shell::AppModel::historyPruned, &model, [&](int records) {
        pruned = BenchDisk::secondsSinceProcessStart();
        prunedRecords = records;
    });
    while ((pruned < 0 || watching < 0) && waited.elapsed() < 600'000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (pruned < 0 || watching < 0) {
        std::fprintf(stderr, "the program did not watch its folder and prune within ten minutes\n");
        return 1;
    }
    const double longestTurn = stalls.longestMs();
    const BenchDisk::Moment settled = BenchDisk::settle(engine, 1000ms);
    BenchDisk::say("watching_s", watching);
    BenchDisk::say("pruned_s", pruned);
    BenchDisk::say("pruned_records", prunedRecords);
    BenchDisk::say("startup_cpu_s", settled.cpu);
    BenchDisk::say("stall_max_ms", longestTurn);
    BenchDisk::say("rss_rest_MB", BenchDisk::statusMegabytes("VmRSS:"));
    BenchDisk::say("rss_peak_MB", BenchDisk::statusMegabytes("VmHWM:"));
    BenchDisk::say("records_left", double(model.container().count<Store::MoveRecord>()));
    return 0;
}

// ---- The benchmark's process ----------------------------------------------

// A home with Downloads watched by one rule and `records` moved records, one
// every second back from 400 days ago: every one of them past the 365 days kept.
bool makeHome(const QString& home, int records)
{
    const QString documents = home + QStringLiteral("/Documents");
    if (!BenchDisk::makeOneRuleHome(home, QStringLiteral("Invoices"), QStringLiteral("pdf"),
            documents + QStringLiteral("/Invoices")))
        return false;
    return records <= 0
        || BenchDisk::addMovedRecords(home, records, QDateTime::currentMSecsSinceEpoch() - qint64(400) * 86'400'000);
}

QMap<int, QMap<QString, double>>& results()
{
    static QMap<int, QMap<QString, double>> kept;
    return kept;
}

void BM_PruneStart(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int records = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString home = dir.filePath(QStringLiteral("home"));
        if (!makeHome(home, records)) {
            state.SkipWithError("could not make the store");
            return;
        }
        const auto figures = BenchDisk::timedRunSelf(state, { kRunFlag, home }, home);
        if (!figures)
            return;
        results().insert(records, *figures);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PruneStart)
    ->ArgName("records")
    ->Arg(0)
    ->Arg(recordsArg())
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void printSummary()
{
    if (!results().contains(0))
        return;
    std::fprintf(stderr, "\nA start with History to prune (load average now: %s)\n",
                 BenchDisk::loadAverages().constData());
    const QMap<QString, double> empty = results().value(0);
    for (auto it = results().cbegin(); it != results().cend(); ++it) {
        const auto f = [&it](const char* key) { return it->value(QString::fromLatin1(key)); };
        std::fprintf(stderr,
            "%d records to prune: watching after %.2f s (%+.2f s beside the empty History; goal <= 1), pruned "
            "%.0f by %.1f s (%.0f left); start-up CPU %.2f s; longest GUI stall %.1f ms; resident %.1f MB at rest, "
            "peak %.1f MB (%+.1f MB beside the empty History's rest; goal <= 100)\n",
            it.key(), f("watching_s"), f("watching_s") - empty.value(QStringLiteral("watching_s")),
            f("pruned_records"), f("pruned_s"), f("records_left"), f("startup_cpu_s"), f("stall_max_ms"),
            f("rss_rest_MB"),
            f("rss_peak_MB"), f("rss_peak_MB") - empty.value(QStringLiteral("rss_rest_MB")));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == kRunFlag)
        return BenchDisk::runShippedProgram(argc, argv, QStringLiteral(TIDEWREN_VERSION),
            [](Ui::Program& program, BenchDisk::SkipClock&) { return runProgram(program); });
    return BenchDisk::runBenchmarks(argc, argv, printSummary);
}
