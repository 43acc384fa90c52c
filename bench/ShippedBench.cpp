// The program as it ships, on a History of 100,000 records: the objects
// main() makes (the App with its store, model and engine, the notifier, the
// main window, the popover and its tray label) start in a process of their
// own, as after login with the window closed, or with the window open on the
// Folders page (where it opens, and what a start without a tray shows), on
// the Rules page or on the History page, and files are dropped into the
// watched Downloads folder on a disk. The "sorted" sound is at the program's
// default (on); notifications, updates and the public count are off. Beside
// the plain durable loop of the same run (see BenchDisk.h) it prints, per
// arrangement:
// - start-up: the CPU of the whole process until it settles, and the
//   resident memory then;
// - single new files, one at a time: the time from the drop until the file's
//   record is saved, beyond the engine's waits, and the CPU each costs until
//   the program is quiet again;
// - bursts of 1,000 and 10,000 files dropped at once: wall and CPU per file,
//   and the kernel's share of that CPU (the file system's calls, whose cost
//   grows with a folder's size for the plain loop too);
// - the longest the GUI thread did not answer while files were saved, and
//   while the window opened on its page, with the GUI thread's CPU in the
//   turn that opened it;
// - resident memory after the burst, and its peak; and once the program has
//   given back what it holds no more, before the burst and after it;
// - the size of the store's log on the disk after the burst and once settled.
//
// The engine's waits (a file must keep its size for two seconds) run on an
// injected clock that is the real one, except that whenever the engine has
// nothing to do before its next timer the benchmark moves the clock on to
// that timer at once (SkipClock): no run sleeps through a wait, and no
// figure includes one.
//
// TW_BENCH_DIR: where the scratch homes go (a disk, not a tmpfs).
// TW_BENCH_FILES: the burst sizes, one or a list (1000,50000), instead of
// 1,000 and 10,000; the CPU per file of each is given against the smallest's.
// TW_BENCH_RECORDS: the History size (100,000). TW_BENCH_SINGLES: single files (30).
// TW_BENCH_LIMIT: seconds a burst may take (900); a slower one reports the
// files it sorted by then, and its figures per file sorted.
// TW_BENCH_STALL_LOG: print each GUI-thread stall over 16 ms, as its start and
// end on the monotonic clock (to line up with `perf record -k mono`) and the
// GUI thread's CPU time in it.
// TW_BENCH_ARRANGEMENT: `closed`, `folders`, `rules` or `history` runs only
// that arrangement (beside the plain loop), instead of all four.
// TW_BENCH_REPEAT: runs each arrangement and burst size this many times (1).
// A 1,000-file burst lasts half a second, and its CPU per file moves by a
// fifth between quiet runs (a reload of the Unsorted surveys falls inside
// it or not, the disk's flushes cost more or less), so the CPU at 10,000
// files against 1,000 is given from the medians of the runs.
// TW_BENCH_MIX=1: each arrangement runs a second time on a mixed History of
// the same size, as a user's looks after a year: 5% of the records wait in
// Downloads with no rule for them (their files there and passed by; all of
// the last 30 days, as older ones are pruned), 5% were left in place over the
// year (a fifth of their files still there), 1% were undone and 0.5% failed;
// the rest moved (see makeHome). The files and rows that are not "moved" are
// what the start-up's looks at waiting and kept files cost.
//
// To profile the program itself on such a home: `tw_bench_shipped --make-home
// DIR` (mixed with TW_BENCH_MIX=1), then run tidewren with HOME=DIR,
// XDG_CONFIG_HOME=DIR/.config and XDG_DATA_HOME=DIR/.local/share. Make a
// mixed home where it is used: a copy gives its files in Downloads new file
// numbers, which its handled set does not hold, and the program takes them
// all for new files.

#include "app/Program.h"
#include "app/sort/SortEngine.h"
#include "app/shell/App.h"
#include "app/shell/AppModel.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/window/MainWindow.h"
#include "bench/BenchDisk.h"
#include "bench/ProgramMeasures.h"
#include "bench/ProgramRuns.h"
#include "bench/SkipClock.h"
#include "engine/Condition.h"
#include "engine/SorterFiles.h"
#include "platform/MemoryPressure.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString kRunFlag = QStringLiteral("--shipped-run");
const QString kMakeHomeFlag = QStringLiteral("--make-home");

using BenchDisk::Moment;
using BenchDisk::moment;
using BenchDisk::percentile;
using BenchDisk::processCpuSeconds;
using BenchDisk::say;
using BenchDisk::settle;
using BenchDisk::StallMeter;
using BenchDisk::statusMegabytes;
using BenchDisk::threadCpuSeconds;

// ---- The program's process ------------------------------------------------

void renameInto(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        std::fprintf(stderr, "could not drop %s\n", qPrintable(from));
}

// The arrangements: the window closed, or open on one of three pages.
struct Page {
    const char* name;
    const char* title;
    std::optional<Store::SidebarItem> item;
};
const Page kPages[] = {
    { "closed", "window closed", std::nullopt },
    { "folders", "Folders shown", Store::SidebarItem::folders },
    { "rules", "Rules shown", Store::SidebarItem::rules },
    { "history", "History shown", Store::SidebarItem::history },
};
constexpr int kPageCount = int(std::size(kPages));

int pageNamed(const QByteArray& name)
{
    for (int i = 0; i < kPageCount; ++i)
        if (name == kPages[i].name)
            return i;
    return -1;
}

// Resident memory once the program has given back what it holds no more:
// five seconds after work it hands free memory back, on a worker, and once
// more five seconds later, at rest. The wait
// runs an event loop in real time, as the program's own would, and reads
// resident memory once it stops falling.
struct Memory {
    double resident = 0;
    // What the allocator holds for live allocations: the part of resident
    // memory that the program itself keeps.
    double inUse = 0;
};

Memory givenBack()
{
    QEventLoop loop;
    QTimer::singleShot(12s, &loop, &QEventLoop::quit);
    loop.exec();
    double lowest = statusMegabytes("VmRSS:");
    double mark = lowest;
    for (int quiet = 0, i = 0; quiet < 5 && i < 50; ++i) {
        std::this_thread::sleep_for(200ms);
        QCoreApplication::processEvents();
        const double now = statusMegabytes("VmRSS:");
        quiet = now < mark - 0.25 ? 0 : quiet + 1;
        if (quiet == 0)
            mark = now;
        lowest = std::min(lowest, now);
    }
    const struct mallinfo2 heap = ::mallinfo2();
    return { lowest, double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0) };
}

// The run of one arrangement, with the program just started.
int runProgram(int page, int burst, int singles, const QString& home, Ui::Program& program,
               BenchDisk::SkipClock& clock)
{
    const QString downloads = home + QStringLiteral("/Downloads");
    const QString staging = home + QStringLiteral("/staging");
    const Moment modelMade = moment();
    const double modelMemory = statusMegabytes("VmRSS:");
    program.makeViews();
    const Moment viewsMade = moment();
    const double viewsMemory = statusMegabytes("VmRSS:");
    // As after login on a desktop with a tray: the window stays closed.
    program.showAtStart(true);
    Shell::AppModel& model = *program.app().model();
    Sort::SortEngine& engine = model.engine();
    Store::Context& store = model.container();

    const Moment started = settle(engine, 1000ms);
    say("startup_cpu_s", started.cpu);
    say("startup_gui_cpu_s", started.guiCpu);
    say("startup_settled_s", started.wall);
    say("rss_idle_MB", statusMegabytes("VmRSS:"));
    // Where start-up went: until the model ran, until the views were made.
    say("startup_model_cpu_s", modelMade.cpu);
    say("startup_views_cpu_s", viewsMade.cpu - modelMade.cpu);
    say("rss_model_MB", modelMemory);
    say("rss_views_MB", viewsMemory);

    StallMeter& stalls = StallMeter::instance();
    stalls.install();
    if (const std::optional<Store::SidebarItem> item = kPages[page].item) {
        // The window opened and its page chosen in one turn of the GUI
        // thread: that turn (the window and the page made), and the longest
        // of the turns after it until the program is quiet (the window's
        // first paint and, on History, the reading's end with the tree's
        // first layout of every row, the layout after it, the first paint of
        // the rows).
        const Moment before = moment();
        QElapsedTimer click;
        click.start();
        program.window()->present();
        model.setSidebar(*item);
        say("window_open_click_ms", double(click.nsecsElapsed()) / 1e6);
        say("window_open_click_gui_cpu_ms", 1000.0 * (moment().guiCpu - before.guiCpu));
        stalls.reset();
        const Moment shown = settle(engine, 1000ms);
        say("window_open_cpu_s", shown.cpu - before.cpu);
        say("window_open_stall_ms", stalls.longestMs());
        say("rss_shown_MB", statusMegabytes("VmRSS:"));
    }

    int saves = 0;
    QObject::connect(&store, &Store::Context::saved, [&saves] { ++saves; });
    const auto sortedAll = [&](int target) {
        return [&engine, &store, target] {
            return engine.sortedFiles() >= target && engine.isIdle() && !store.hasChanges();
        };
    };

    // Single new files, each dropped once the program is quiet.
    QList<double> latencies;
    double singleCpu = 0;
    double singleStall = 0;
    const QStringList singleFiles = BenchDisk::makeFiles(staging, singles, QStringLiteral("single"),
        QStringLiteral("pdf"), QByteArray(4096, 'x'));
    for (const QString& file : singleFiles) {
        const int target = engine.sortedFiles() + 1;
        stalls.reset();
        const Moment before = moment();
        QElapsedTimer latency;
        latency.start();
        renameInto(file, downloads + file.mid(file.lastIndexOf(QLatin1Char('/'))));
        if (!BenchDisk::pumpUntil(clock, engine, sortedAll(target), 120s)) {
            std::fprintf(stderr, "a single new file was not sorted within two minutes\n");
            return 1;
        }
        latencies.append(double(latency.nsecsElapsed()) / 1e6);
        const Moment after = settle(engine, 300ms);
        singleCpu += after.cpu - before.cpu;
        singleStall = std::max(singleStall, stalls.longestMs());
    }
    if (!latencies.isEmpty()) {
        say("single_p50_ms", percentile(latencies, 0.5));
        say("single_p95_ms", percentile(latencies, 0.95));
        say("single_max_ms", percentile(latencies, 1));
        say("single_cpu_ms", 1000.0 * singleCpu / double(latencies.size()));
        say("single_stall_max_ms", singleStall);
    }

    if (burst == 0)
        return 0;
    // The burst: made beside the folder, then moved in at once by a thread of
    // its own, whose CPU is not the program's.
    const QStringList burstFiles = BenchDisk::makeFiles(staging, burst, QStringLiteral("report"),
        QStringLiteral("pdf"), QByteArray(4096, 'x'));
    settle(engine, 1000ms);
    // Before the burst, as the program keeps itself between bursts: given
    // back what it can.
    const Memory resting = givenBack();
    const int target = engine.sortedFiles() + burst;
    const int savesBefore = saves;
    const qint64 skippedBefore = clock.skippedMs();
    stalls.reset();
    const Moment before = moment();
    QElapsedTimer wall;
    wall.start();
    double dropperCpu = 0;
    double dropperKernelCpu = 0;
    std::thread dropper([&] {
        for (const QString& file : burstFiles)
            renameInto(file, downloads + file.mid(file.lastIndexOf(QLatin1Char('/'))));
        dropperCpu = threadCpuSeconds();
        dropperKernelCpu = BenchDisk::threadKernelCpuSeconds();
    });
    // A run past the limit reports what it sorted by then, per file sorted.
    const int limit = qEnvironmentVariableIntValue("TW_BENCH_LIMIT");
    const bool complete
        = BenchDisk::pumpUntil(clock, engine, sortedAll(target), std::chrono::seconds(limit > 0 ? limit : 900));
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    // The store's write-ahead log on the disk, as the burst left it and once
    // the program settled.
    const auto logMegabytes = [&store] {
        return double(QFileInfo(store.filePath() + QStringLiteral("-wal")).size()) / (1024.0 * 1024.0);
    };
    say("log_after_MB", logMegabytes());
    dropper.join();
    const Moment after = complete ? settle(engine, 1000ms) : moment();
    const int sorted = burst - (target - engine.sortedFiles());
    if (sorted <= 0)
        return 1;
    say("burst_sorted", sorted);
    say("burst_complete", complete ? 1 : 0);
    say("burst_wall_us_per_file", 1e6 * wallSeconds / sorted);
    say("burst_cpu_us_per_file", 1e6 * (after.cpu - before.cpu - dropperCpu) / sorted);
    say("burst_kernel_cpu_us_per_file", 1e6 * (after.kernelCpu - before.kernelCpu - dropperKernelCpu) / sorted);
    say("burst_gui_cpu_us_per_file", 1e6 * (after.guiCpu - before.guiCpu) / sorted);
    say("burst_settled_s", after.wall - before.wall);
    say("burst_stall_max_ms", stalls.longestMs());
    say("burst_stalls_over_16ms", stalls.over16ms());
    say("burst_saves", saves - savesBefore);
    say("burst_waits_skipped_s", double(clock.skippedMs() - skippedBefore) / 1000.0);
    say("rss_after_MB", statusMegabytes("VmRSS:"));
    say("rss_peak_MB", statusMegabytes("VmHWM:"));
    const Memory given = givenBack();
    say("log_settled_MB", logMegabytes());
    say("rss_before_burst_MB", resting.resident);
    say("rss_given_back_MB", given.resident);
    say("heap_before_burst_MB", resting.inUse);
    say("heap_given_back_MB", given.inUse);
    say("records_loaded", double(store.loadedMoveRecords()));
    return 0;
}

// ---- The benchmark's process ----------------------------------------------

int recordsArg()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_RECORDS");
    return given > 0 ? given : 100'000;
}

int singlesArg()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_SINGLES");
    return given > 0 ? given : 30;
}

const QStringList kRules { QStringLiteral("Invoices"), QStringLiteral("Photos"), QStringLiteral("Screenshots"),
    QStringLiteral("Archives") };
const QStringList kExtensions { QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("png"),
    QStringLiteral("zip") };

int repeatArg()
{
    const int given = qEnvironmentVariableIntValue("TW_BENCH_REPEAT");
    return given > 0 ? given : 1;
}

bool mixArg()
{
    return qEnvironmentVariableIntValue("TW_BENCH_MIX") > 0;
}

// The records of a mixed History that are not "moved", by their place `i`
// among `records` (newest first): the waiting ones every other record of the
// newest tenth (29 days at one record every 250 s), the rest spread over the
// whole year. The waiting and kept files have no rule (text files), as the
// files a user keeps in Downloads mostly have; the undone and failed ones are
// gone from Downloads since. The SQL of makeHome() says the same: skipped at
// odd i below records / 10, left in place at i % 20 = 2, undone at
// i % 100 = 4, failed at i % 200 = 6.
bool waitsInMix(int i, int records) { return i % 2 == 1 && i < records / 10; }
bool leftAndThereInMix(int i) { return i % 100 == 2; }
constexpr int kMixFileSize = 1024;

QString mixFileName(int i, int records)
{
    return (waitsInMix(i, records) ? QStringLiteral("notes-") : QStringLiteral("kept-")) + QString::number(i)
        + QStringLiteral(".txt");
}

// A user's home as the program finds it after a year of use: Downloads
// watched with four rules (the dropped files are PDFs, for "Invoices"), and
// a History of `records` records made by one SQL insert into a store file
// the store's own code created. Settings keep the program from the network,
// the sound device and the notification server. In a mixed home the files
// of the waiting and kept records lie in Downloads, and the folder's handled
// set holds them, as the scans of the year before left it.
bool makeHome(const QString& home, int records, bool mixed)
{
    const QString downloads = home + QStringLiteral("/Downloads");
    const QString documents = home + QStringLiteral("/Documents");
    QDir().mkpath(downloads);
    QSet<quint64> handled;
    if (mixed) {
        const QByteArray bytes(kMixFileSize, 'x');
        for (int i = 0; i < records; ++i) {
            if (!waitsInMix(i, records) && !leftAndThereInMix(i))
                continue;
            QFile file(downloads + QLatin1Char('/') + mixFileName(i, records));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
        }
        for (const auto& entry : Engine::Sorter::scan(downloads))
            handled.insert(entry.id);
    }
    const QString storePath = home + QStringLiteral("/.local/share/Lumkett/Lumkett.store");
    {
        auto opened = Store::Context::open(storePath);
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error()));
            return false;
        }
        Store::Context& store = *opened.value();
        auto* folder = new Store::WatchedFolder(downloads);
        if (!handled.isEmpty())
            folder->setHandledData(Store::WatchedFolder::handledDataFrom(handled));
        store.insert(folder);
        for (int i = 0; i < kRules.size(); ++i) {
            auto* rule = new Store::Rule(kRules.at(i), folder,
                { Engine::Condition { Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals,
                    kExtensions.at(i) } },
                documents + QLatin1Char('/') + kRules.at(i));
            rule->setOrder(i);
            store.insert(rule);
        }
        if (!store.save())
            return false;
    }
    const QString connection = QStringLiteral("history-maker");
    bool made = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(storePath);
        if (db.open()) {
            // Newest first, one every 250 s (about 290 days for 100,000), every
            // third group of three a photo set. All moved, unless mixed: a
            // skipped record names a file still in Downloads, and the program
            // drops those whose file has gone.
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral(R"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < :count),
named AS (SELECT i, CASE i % 4 WHEN 0 THEN 'Invoices' WHEN 1 THEN 'Photos' WHEN 2 THEN 'Screenshots'
        ELSE 'Archives' END AS rule,
    'IMG_' || (i / 3) || '.' || CASE WHEN (i / 3) % 3 = 0 THEN (CASE i % 3 WHEN 0 THEN 'heic' WHEN 1 THEN 'jpg'
        ELSE 'arw' END) ELSE (CASE i % 4 WHEN 0 THEN 'pdf' WHEN 1 THEN 'jpg' WHEN 2 THEN 'png' ELSE 'zip' END) END
    AS name,
    CASE WHEN :mixed = 0 THEN 'moved' WHEN i % 2 = 1 AND i < :count / 10 THEN 'skipped'
        WHEN i % 20 = 2 THEN 'leftInPlace' WHEN i % 100 = 4 THEN 'undone' WHEN i % 200 = 6 THEN 'failed'
        ELSE 'moved' END AS status FROM n),
kept AS (SELECT i, status, CASE WHEN status IN ('skipped', 'leftInPlace') THEN
        (CASE status WHEN 'skipped' THEN 'notes-' ELSE 'kept-' END) || i || '.txt' ELSE name END AS name,
    CASE WHEN status IN ('skipped', 'leftInPlace') THEN '' ELSE rule END AS rule FROM named)
INSERT INTO "MoveRecord" ("fileName", "sourcePath", "destinationPath", "ruleName", "date", "statusRaw", "uuid",
    "setID", "seenSize", "skipReasonRaw", "note")
SELECT name, :downloads || '/' || name,
    CASE WHEN rule = '' THEN '' ELSE :documents || '/' || rule || '/' || name END, rule, :now - i * 250000, status,
    printf('%08x-0000-4000-8000-%012x', i, i),
    CASE WHEN (i / 3) % 3 = 0 AND rule <> '' THEN 'set-' || (i / 3) ELSE '' END,
    CASE WHEN rule = '' THEN :mixSize ELSE 4096 END,
    CASE WHEN rule = '' THEN 'noRule' WHEN status = 'failed' THEN 'moveFailed' ELSE '' END,
    CASE status WHEN 'failed' THEN 'The destination folder could not be written.' ELSE '' END
FROM kept)"));
            insert.bindValue(QStringLiteral(":count"), records);
            insert.bindValue(QStringLiteral(":mixed"), mixed ? 1 : 0);
            insert.bindValue(QStringLiteral(":mixSize"), kMixFileSize);
            insert.bindValue(QStringLiteral(":downloads"), downloads);
            insert.bindValue(QStringLiteral(":documents"), documents);
            insert.bindValue(QStringLiteral(":now"), QDateTime::currentMSecsSinceEpoch());
            made = insert.exec();
            if (!made)
                std::fprintf(stderr, "%s\n", qPrintable(insert.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(connection);

    Platform::Settings settings(home + QStringLiteral("/.config/Tidewren/settings.json"));
    BenchDisk::quietSettings(settings);
    // As the program ships: a sorted file plays its sound.
    settings.remove(QStringLiteral("sound.sorted"));
    return made;
}

struct Arrangement {
    int page;
    int files;
    bool mixed;
    QMap<QString, double> figures;
};

QList<Arrangement>& results()
{
    static QList<Arrangement> kept;
    return kept;
}

struct Baseline {
    double wallPerFile = 0;
    double cpuPerFile = 0;
    double kernelCpuPerFile = 0;
};

QMap<int, Baseline>& baselines()
{
    static QMap<int, Baseline> kept;
    return kept;
}

void BM_PlainDurableLoop(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int files = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QStringList sources = BenchDisk::makeFiles(dir.filePath(QStringLiteral("Downloads")), files,
            QStringLiteral("report"), QStringLiteral("pdf"), QByteArray(4096, 'x'));
        const QString sorted = dir.filePath(QStringLiteral("Sorted"));
        state.ResumeTiming();
        const double cpu = processCpuSeconds();
        const double kernelCpu = BenchDisk::processKernelCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const int moved = BenchDisk::plainDurableLoop(dir.path(), sources, [&sorted](const QString& source) {
            return sorted + source.mid(source.lastIndexOf(QLatin1Char('/')));
        });
        const Baseline baseline { double(wall.nsecsElapsed()) / 1e9 / files, (processCpuSeconds() - cpu) / files,
            (BenchDisk::processKernelCpuSeconds() - kernelCpu) / files };
        if (moved != files)
            state.SkipWithError("the plain loop did not move every file");
        baselines().insert(files, baseline);
        state.counters["wall_us_per_file"] = baseline.wallPerFile * 1e6;
        state.counters["cpu_us_per_file"] = baseline.cpuPerFile * 1e6;
        state.counters["kernel_cpu_us_per_file"] = baseline.kernelCpuPerFile * 1e6;
    }
}

void BM_Shipped(benchmark::State& state)
{
    BenchDisk::describeScratch();
    const int page = int(state.range(0));
    const int files = int(state.range(1));
    const bool mixed = state.range(2) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(BenchDisk::scratchTemplate());
        const QString home = dir.filePath(QStringLiteral("home"));
        if (!makeHome(home, recordsArg(), mixed)) {
            state.SkipWithError("could not make the store");
            return;
        }
        const auto figures = BenchDisk::timedRunSelf(state,
            { kRunFlag, QString::fromLatin1(kPages[page].name), QString::number(files), QString::number(singlesArg()),
                home },
            home);
        if (!figures)
            return;
        const Arrangement arrangement { page, files, mixed, *figures };
        const Baseline baseline = baselines().value(files);
        if (baseline.wallPerFile > 0)
            state.counters["vs_plain_loop"] = arrangement.figures.value(QStringLiteral("burst_wall_us_per_file"))
                / (baseline.wallPerFile * 1e6);
        results().append(arrangement);
        state.ResumeTiming();
    }
}

QList<int> burstSizes()
{
    QList<int> sizes;
    for (const QByteArray& size : qgetenv("TW_BENCH_FILES").split(','))
        if (const int files = size.trimmed().toInt(); files > 0 && !sizes.contains(files))
            sizes.append(files);
    return sizes.isEmpty() ? QList<int> { 1000, 10000 } : sizes;
}

int burstArgs(benchmark::internal::Benchmark* bench, bool baseline)
{
    const QList<int> sizes = burstSizes();
    const QByteArray only = qgetenv("TW_BENCH_ARRANGEMENT");
    QList<int> arrangements;
    for (int page = 0; page < kPageCount; ++page)
        if (only.isEmpty() || only == kPages[page].name)
            arrangements.append(page);
    const QList<int> homes = mixArg() ? QList<int> { 0, 1 } : QList<int> { 0 };
    bench->Repetitions(repeatArg());
    for (int size : sizes) {
        if (baseline)
            bench->Arg(size);
        else
            for (int shown : std::as_const(arrangements))
                for (int mixed : homes)
                    bench->Args({ shown, size, mixed });
    }
    return 0;
}

BENCHMARK(BM_PlainDurableLoop)
    ->Apply([](benchmark::internal::Benchmark* b) { burstArgs(b, true); })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_Shipped)
    ->ArgNames({ "page", "files", "mixed" })
    ->Apply([](benchmark::internal::Benchmark* b) { burstArgs(b, false); })
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The figures against their goals, after all runs.
void printSummary()
{
    if (results().isEmpty())
        return;
    std::fprintf(stderr, "\nThe shipped program, History of %d records (load average now: %s)\n", recordsArg(),
                 BenchDisk::loadAverages().constData());
    QMap<QString, QMap<int, QList<double>>> cpuPerFile;
    // The same without the kernel's share: the program's own code.
    QMap<QString, QMap<int, QList<double>>> ownCpuPerFile;
    for (const Arrangement& a : std::as_const(results())) {
        const auto f = [&a](const char* key) { return a.figures.value(QString::fromLatin1(key)); };
        const Baseline baseline = baselines().value(a.files);
        const QByteArray named = QByteArray(kPages[a.page].title) + (a.mixed ? ", mixed History" : "");
        const char* where = named.constData();
        cpuPerFile[QString::fromLatin1(named)][a.files].append(f("burst_cpu_us_per_file"));
        ownCpuPerFile[QString::fromLatin1(named)][a.files].append(
            f("burst_cpu_us_per_file") - f("burst_kernel_cpu_us_per_file"));
        std::fprintf(stderr,
            "%s, %d files: wall %.0f us/file = %.2fx the plain loop (%.0f us/file; goal <= 1.2x); "
            "CPU %.0f us/file (GUI thread %.0f; plain loop %.0f); longest GUI stall %.1f ms "
            "(goal <= 16), %.0f over 16 ms in %.0f saves\n",
            where, a.files, f("burst_wall_us_per_file"),
            baseline.wallPerFile > 0 ? f("burst_wall_us_per_file") / (baseline.wallPerFile * 1e6) : 0.0,
            baseline.wallPerFile * 1e6, f("burst_cpu_us_per_file"), f("burst_gui_cpu_us_per_file"),
            baseline.cpuPerFile * 1e6, f("burst_stall_max_ms"), f("burst_stalls_over_16ms"), f("burst_saves"));
        if (f("burst_complete") == 0)
            std::fprintf(stderr, "%s, %d files: only %.0f sorted within the limit; figures per file sorted\n", where,
                a.files, f("burst_sorted"));
        std::fprintf(stderr,
            "%s: start-up CPU %.2f s (goal <= 0.3; GUI thread %.2f s; %.2f s until the model ran, %.2f s making "
            "the views), settled after %.1f s; resident %.1f MB idle (goal <= 70 closed; %.1f MB with the model, "
            "%.1f MB with the views made), %.1f MB after the burst, peak %.1f MB; once given back %.1f MB before "
            "the burst and %.1f MB after it, %+.1f MB (goal <= 20; in use %.1f MB and %.1f MB)\n",
            where, f("startup_cpu_s"), f("startup_gui_cpu_s"), f("startup_model_cpu_s"), f("startup_views_cpu_s"),
            f("startup_settled_s"), f("rss_idle_MB"), f("rss_model_MB"), f("rss_views_MB"), f("rss_after_MB"),
            f("rss_peak_MB"), f("rss_before_burst_MB"), f("rss_given_back_MB"),
            f("rss_given_back_MB") - f("rss_before_burst_MB"), f("heap_before_burst_MB"), f("heap_given_back_MB"));
        std::fprintf(stderr, "%s: the store's log %.1f MB on the disk after the burst, %.1f MB once settled\n",
            where, f("log_after_MB"), f("log_settled_MB"));
        if (kPages[a.page].item)
            std::fprintf(stderr,
                "%s: opening it took %.2f s of CPU; the GUI thread's turn of the click %.1f ms (%.1f ms of its "
                "CPU), its longest turn after it %.1f ms; resident %.1f MB shown\n",
                where, f("window_open_cpu_s"), f("window_open_click_ms"), f("window_open_click_gui_cpu_ms"),
                f("window_open_stall_ms"),
                f("rss_shown_MB"));
        std::fprintf(stderr,
            "%s: single new files beyond the waits p50 %.1f ms, p95 %.1f ms (goal <= 20), max %.1f ms; "
            "%.1f ms of CPU each; longest GUI stall %.1f ms\n",
            where, f("single_p50_ms"), f("single_p95_ms"), f("single_max_ms"), f("single_cpu_ms"),
            f("single_stall_max_ms"));
    }
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        const qsizetype n = values.size();
        return n % 2 == 1 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
    };
    // Each size against the smallest of the run.
    QList<int> sizes = burstSizes();
    std::sort(sizes.begin(), sizes.end());
    const int base = sizes.first();
    for (auto it = cpuPerFile.cbegin(); it != cpuPerFile.cend(); ++it) {
        for (const int size : std::as_const(sizes)) {
            const QList<double> small = it->value(base);
            const QList<double> large = it->value(size);
            if (size == base || small.isEmpty() || large.isEmpty() || median(small) <= 0)
                continue;
            std::fprintf(stderr,
                "%s: CPU per file at %d files = %.2fx that at %d (goal <= %s; medians of %lld and %lld "
                "runs, %.0f and %.0f us/file, runs %.0f-%.0f and %.0f-%.0f)\n",
                qPrintable(it.key()), size, median(large) / median(small), base, size >= 50000 ? "1.1x" : "1.2x",
                qlonglong(large.size()), qlonglong(small.size()), median(large), median(small),
                *std::min_element(large.cbegin(), large.cend()), *std::max_element(large.cbegin(), large.cend()),
                *std::min_element(small.cbegin(), small.cend()), *std::max_element(small.cbegin(), small.cend()));
            // What the file system's calls cost grows with a folder's size for
            // the plain loop too: the program's own share, beside the loop's.
            const QList<double> ownSmall = ownCpuPerFile.value(it.key()).value(base);
            const QList<double> ownLarge = ownCpuPerFile.value(it.key()).value(size);
            const Baseline loopSmall = baselines().value(base);
            const Baseline loopLarge = baselines().value(size);
            if (ownSmall.isEmpty() || ownLarge.isEmpty() || median(ownSmall) <= 0 || loopSmall.cpuPerFile <= 0)
                continue;
            std::fprintf(stderr,
                "%s: without the kernel's share, CPU per file at %d files = %.2fx that at %d (medians %.0f and "
                "%.0f us/file); the plain loop's CPU per file %.2fx (%.0f and %.0f us/file, of it the kernel's "
                "%.0f and %.0f)\n",
                qPrintable(it.key()), size, median(ownLarge) / median(ownSmall), base, median(ownLarge),
                median(ownSmall), loopLarge.cpuPerFile / loopSmall.cpuPerFile, loopLarge.cpuPerFile * 1e6,
                loopSmall.cpuPerFile * 1e6, loopLarge.kernelCpuPerFile * 1e6, loopSmall.kernelCpuPerFile * 1e6);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && QString::fromLocal8Bit(argv[1]) == kRunFlag) {
        const int page = std::max(0, pageNamed(QByteArray(argv[2])));
        const int burst = QByteArray(argv[3]).toInt();
        const int singles = QByteArray(argv[4]).toInt();
        const QString home = QString::fromLocal8Bit(argv[5]);
        // As main() starts the program, from the same composition.
        Platform::keepHeapsTrimmed();
        return BenchDisk::runShippedProgram(argc, argv, QStringLiteral(TIDEWREN_VERSION),
            [&](Ui::Program& program, BenchDisk::SkipClock& clock) {
                return runProgram(page, burst, singles, home, program, clock);
            });
    }
    QCoreApplication app(argc, argv);
    if (argc == 3 && QString::fromLocal8Bit(argv[1]) == kMakeHomeFlag)
        return makeHome(QString::fromLocal8Bit(argv[2]), recordsArg(), mixArg()) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
